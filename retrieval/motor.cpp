/*
 * Runs each started job on a thread of its own and watchdog cycles through the same job object,
 * with one stop source that shutdown fires before it waits for them.
 */
#include "retrieval/motor.h"

void Trabalhadores::iniciar(std::function<void()> corpo) {
  std::lock_guard trava(mutex_);
  // Erasing an entry joins its thread; the flag is set after the job's body returns, so this join
  // hardly waits, and jobs still running stay listed.
  lista_.remove_if([](const Trabalhador& t) { return t.terminou->load(); });
  auto terminou = std::make_shared<std::atomic<bool>>(false);
  lista_.push_back({std::jthread([corpo = std::move(corpo), terminou] {
                      corpo();
                      terminou->store(true);
                    }),
                    terminou});
}

void Trabalhadores::encerrar() {
  std::lock_guard trava(mutex_);
  lista_.clear();  // each jthread joins as it goes
}

Motor::Motor(Configuracoes cfg, Ouvinte& ouvinte, Vigilante::Preparo preparo)
    : cfg_(std::move(cfg)),
      tarefa_(cfg_, ouvinte, auto_mode, guarda_, memoria_pagina_),
      vigilante_(ouvinte, auto_mode, cfg_.intervalo_vigilante,
                 [this](const std::stop_token& parar, const PedidoTrabalho& pedido) {
                   tarefa_.processar(parar, pedido);
                 },
                 encerramento_.get_token(), std::move(preparo)) {}

Motor::~Motor() { encerrar(); }

void Motor::iniciar_trabalho(PedidoTrabalho pedido) {
  // Marked on the caller's thread, before the worker exists, so a watchdog cycle that decides in
  // between already sees the press.
  if (pedido.origem == Origem::botao) tarefa_.marcar_manual();
  trabalhadores_.iniciar([this, pedido = std::move(pedido)] {
    tarefa_.processar(encerramento_.get_token(), pedido);
  });
}

void Motor::processar_ebc(const PedidoTrabalho& pedido) {
  tarefa_.processar(encerramento_.get_token(), pedido);
}

void Motor::encerrar() {
  // The stop goes first: the waits below would otherwise last until each job ran its full course.
  encerramento_.request_stop();
  trabalhadores_.encerrar();
  vigilante_.aguardar_fim();
}
