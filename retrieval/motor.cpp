/*
 * Runs fetch jobs on worker threads, on the watchdog's loop or on the caller's own thread. They
 * share one `tarefa_` and one stop source, so a single request reaches them all.
 */
#include "retrieval/motor.h"

void Trabalhadores::iniciar(std::function<void()> corpo) {
  std::lock_guard trava(mutex_);
  // Erasing an entry joins its thread; the flag is set after `corpo` returns, so that join is
  // brief.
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

Motor::Motor(Configuracoes cfg, Tela& tela, Vigilante::Preparo preparo)
    : cfg_(std::move(cfg)),
      tarefa_(cfg_, tela, pasta_selecionada, auto_mode, guarda_, memoria_pagina_),
      vigilante_(tela, auto_mode, cfg_.intervalo_vigilante,
                 [this](const std::stop_token& parar) { tarefa_.processar(parar); },
                 encerramento_.get_token(), std::move(preparo)) {}

Motor::~Motor() { encerrar(); }

void Motor::iniciar_trabalho() {
  trabalhadores_.iniciar(
      [this] { tarefa_.processar(encerramento_.get_token(), TarefaEbc::Origem::manual); });
}

void Motor::processar_ebc() { tarefa_.processar(encerramento_.get_token()); }

void Motor::encerrar() {
  // Must come before the joins: they wait for jobs that end early only on this token.
  encerramento_.request_stop();
  trabalhadores_.encerrar();
  vigilante_.aguardar_fim();
}
