#pragma once
// The fetch job: read the download page, take the first MP3 link, save the episode in the chosen
// folder. One run takes its values when it starts, tells what happens to its `Ouvinte`, and lets
// no failure escape.

#include "retrieval/configuracoes.h"
#include "retrieval/eventos.h"
#include "retrieval/pagina_lembrada.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

// One transfer at a time, whoever started it: two jobs never write one file at once, and the
// skip rule is decided under the same guard.
namespace http {
class Sessao;
}

class GuardaTransferencia {
 public:
  // Waits until no other job holds the guard, then takes it; false when `parar` fired first.
  bool entrar(const std::stop_token& parar);
  void sair();

 private:
  std::mutex mutex_;
  std::condition_variable_any livre_;
  bool ocupada_ = false;
};

class TarefaEbc {
 public:
  TarefaEbc(const Configuracoes& cfg, Ouvinte& ouvinte, const std::atomic<bool>& auto_mode,
            GuardaTransferencia& guarda, MemoriaPagina& memoria);

  // One whole job, on the calling thread. When `parar` fires (the front end is closing) every
  // wait and transfer ends at once and the job is abandoned without a word.
  void processar(const std::stop_token& parar, const PedidoTrabalho& pedido);

  // A press has started a job, and no job has ended since with an outcome that gives the press
  // back (anything but leaving the episode in place). While it holds, no watchdog cycle skips.
  void marcar_manual() { manual_em_curso_ = true; }
  bool manual_em_curso() const { return manual_em_curso_; }

  // Called each time a job is about to apply the skip rule, on the job's thread: where tests
  // act as another copy of the program would between a job's look and its decision.
  std::function<void()> ao_decidir_pulo;

 private:
  void executar(const std::stop_token& parar, const PedidoTrabalho& pedido);
  // Whether this job leaves the episode at `caminho` alone (the skip rule), and why.
  std::optional<desfecho::Mantido> pular(const std::filesystem::path& caminho,
                                         const std::string& link, Origem origem);
  // The job's one outcome.
  void terminar(Origem origem, const Desfecho& desfecho);

  const Configuracoes& cfg_;
  Ouvinte& ouvinte_;
  const std::atomic<bool>& auto_mode_;
  std::atomic<bool> manual_em_curso_{false};
  GuardaTransferencia& guarda_;
  MemoriaPagina& memoria_;
};
