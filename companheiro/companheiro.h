#pragma once
// The companion: the engine's watchdog without a window, for a PC nobody watches. It drives the
// same engine as the window (`Motor`: the job, its rules, the record file and the partials) from
// its working folder as the window does: "config_path.txt" read there, again before every cycle,
// so a folder chosen later in the window takes effect; "episodios_salvos.txt" written there. The
// page address and the file name are the window's start values.
//
// Its side of `Tela` has no widget: the address and the name are fixed, there is no download
// button (never a manual job, so the skip rule of a watchdog cycle holds), and each status goes
// out as one line with the time, through the front end's `Saida` (standard output, the tray's
// tooltip).

#include "retrieval/configuracoes.h"
#include "retrieval/motor.h"
#include "retrieval/tela.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

class Companheiro : private Tela {
 public:
  // Called on whichever thread shows a status (the watchdog's, or the caller of uma_vez()), one
  // call at a time, under the companion's lock. `sem_pasta` is set on the line that asks for a folder.
  using Saida = std::function<void(const QString& linha, bool sem_pasta)>;

  Companheiro(Configuracoes cfg, Saida saida);
  ~Companheiro() override;  // encerrar()

  // The loop on its own thread, cycles `intervalo_vigilante` apart, until encerrar().
  void vigiar();
  // One cycle on the calling thread: 0 when the episode was saved or left alone, 1 on a
  // failure (or when parar() ended the cycle first), 2 without a folder.
  int uma_vez();

  // From any thread, a signal handler's thread included: every wait and transfer ends at once,
  // and a partial stays for the next start.
  void parar() { motor_.parar(); }
  // Stops and waits for the loop to end. Safe to call more than once.
  void encerrar() { motor_.encerrar(); }

 private:
  // Before each cycle: the saved folder read again; without one, the line that asks for it.
  bool preparar();
  // One line out, with the time; `falha` marks the cycle as failed.
  void mostrar(const QString& texto, bool sem_pasta, bool falha);

  std::optional<QString> ler_endereco() override;
  std::optional<QString> ler_nome_arquivo() override;
  std::optional<bool> botao_habilitado() override;
  bool mostrar_status(const QString& texto, const char* cor) override;
  bool mostrar_progresso(int milesimos) override;
  std::optional<int> passos_progresso() override;
  bool habilitar_botao() override;

  const Saida saida_;
  std::mutex mutex_;
  bool falhou_ = false;  // a failure was shown since the last uma_vez() began
  // Last, so that its threads are joined before anything above goes.
  Motor motor_;
};

// One companion per working folder: an exclusive lock on a small file there, held for the
// whole run and released by the system when the process ends, however it ends.
class TravaPasta {
 public:
  // The lock's file, beside "config_path.txt".
  static constexpr char arquivo[] = "lirovadek-vigilante.trava";

  explicit TravaPasta(const std::filesystem::path& caminho = arquivo);
  ~TravaPasta();
  TravaPasta(const TravaPasta&) = delete;
  TravaPasta& operator=(const TravaPasta&) = delete;

  // Another live process holds the lock. A folder where the file cannot be made at all (read
  // only) is not taken for that: the companion then runs without the lock.
  bool ocupada() const { return ocupada_; }

 private:
  std::FILE* arquivo_ = nullptr;
  bool ocupada_ = false;
};
