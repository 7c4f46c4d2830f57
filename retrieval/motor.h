#pragma once
// The engine below the front ends: the settings, the destination folder, the watchdog flag, the
// fetch job, the manual workers and the watchdog loop, and their shutdown. It is given each job's
// values and tells its `Ouvinte` what happens, so it runs (and is tested) without a window.

#include "retrieval/configuracoes.h"
#include "retrieval/eventos.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/processar_ebc.h"
#include "retrieval/vigilante.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// Manual jobs, one thread each. Threads that have ended are joined at the next start, so a
// program left running for months does not pile them up.
class Trabalhadores {
 public:
  ~Trabalhadores() { encerrar(); }
  void iniciar(std::function<void()> corpo);
  void encerrar();  // joins them all; whoever calls this has made them stop

 private:
  struct Trabalhador {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> terminou;
  };
  std::mutex mutex_;
  std::list<Trabalhador> lista_;
};

class Motor {
 public:
  // `preparo`: asked before each watchdog cycle for its values (see Vigilante::Preparo).
  Motor(Configuracoes cfg, Ouvinte& ouvinte, Vigilante::Preparo preparo);
  ~Motor();  // encerrar()

  const Configuracoes& configuracoes() const { return cfg_; }

  // The watchdog switch's state, written on the UI thread, read by the job's skip rule.
  std::atomic<bool> auto_mode{false};
  PastaSelecionada pasta_selecionada;

  // A press: one new worker thread runs one job and ends. Until a job ends with an outcome that
  // gives the press back, no watchdog cycle skips (TarefaEbc::manual_em_curso).
  void iniciar_trabalho(PedidoTrabalho pedido);
  // One job on the calling thread.
  void processar_ebc(const PedidoTrabalho& pedido);
  bool manual_em_curso() const { return tarefa_.manual_em_curso(); }
  // See TarefaEbc::ao_decidir_pulo; set before any job runs.
  void ao_decidir_pulo(std::function<void()> f) { tarefa_.ao_decidir_pulo = std::move(f); }

  Vigilante& vigilante() { return vigilante_; }
  const Vigilante& vigilante() const { return vigilante_; }
  void loop_vigilante() { vigilante_.laco(); }

  // Fires when the window closes; every wait of every worker ends on it.
  std::stop_token parada() const { return encerramento_.get_token(); }
  void parar() { encerramento_.request_stop(); }
  // Stops every worker and waits for each to end. Safe to call more than once.
  void encerrar();

 private:
  const Configuracoes cfg_;
  std::stop_source encerramento_;
  GuardaTransferencia guarda_;
  // The page's last full answer, shared by every job of this engine's life.
  MemoriaPagina memoria_pagina_;
  TarefaEbc tarefa_;
  Trabalhadores trabalhadores_;
  Vigilante vigilante_;
};
