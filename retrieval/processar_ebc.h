#pragma once
// The fetch job: read the download page, take the first MP3 link, save the episode in the chosen
// folder. One run reports only through the window (`Tela`) and lets no failure escape.

#include "retrieval/configuracoes.h"
#include "retrieval/pagina_lembrada.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/tela.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <filesystem>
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
  TarefaEbc(const Configuracoes& cfg, Tela& tela, const PastaSelecionada& pasta,
            const std::atomic<bool>& auto_mode, GuardaTransferencia& guarda,
            MemoriaPagina& memoria);

  // Who started a job. The skip rule reads the download button as the sign of a manual run, but
  // a watchdog job that ends enables the button while a manual one may still be waiting for its
  // turn; the manual job then knows it is one, and never skips.
  enum class Origem { vigilante, manual };

  // One whole job, on the calling thread. When `parar` fires (the window is closing) every wait
  // and transfer ends at once and the job is abandoned without a word on the screen.
  void processar(const std::stop_token& parar, Origem origem = Origem::vigilante);

 private:
  void executar(const std::stop_token& parar, Origem origem);
  // Whether this job leaves the episode at `caminho` alone (the skip rule); nothing when the
  // window is closing.
  std::optional<bool> pular(const std::filesystem::path& caminho, const std::string& link,
                            Origem origem);
  // The job's last word: a status (when `cor` is set) and the button enabled again.
  void terminar(const char* cor, const QString& status);
  // The failure status, its reason told first.
  void falhar(MotivoFalha motivo);

  const Configuracoes& cfg_;
  Tela& tela_;
  const PastaSelecionada& pasta_;
  const std::atomic<bool>& auto_mode_;
  GuardaTransferencia& guarda_;
  MemoriaPagina& memoria_;
};
