#pragma once
// The companion: the engine's watchdog without a window, for a PC nobody watches. It drives the
// same engine as the window (`Motor`: the job, its rules, the record file and the partials) from
// its working folder as the window does: "config_path.txt" read there, again before every cycle,
// so a folder chosen later in the window takes effect. The page address and the file name are
// the window's start values.
//
// Its side of `Tela` has no widget: the address and the name are fixed, there is no download
// button (never a manual job, so the skip rule of a watchdog cycle holds), and each status goes
// out as one line with the time, through the front end's `Saida` (standard output, the history,
// the tray). A failure's line says why after the status text, in a few words for the operator
// ("Status: Erro de Conexão — página inacessível"); a page without an MP3 link, which the window
// passes over in silence, gets a line of its own. How the watch goes (estado_vigia.h) follows
// every line and every cycle's end, and a change of it comes out as a line of its own, which the
// tray also shows as a notification.

#include "companheiro/estado_vigia.h"
#include "retrieval/configuracoes.h"
#include "retrieval/motor.h"
#include "retrieval/tela.h"

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

class Companheiro : private Tela {
 public:
  // A line's weight, as syslog and systemd's journal number them.
  enum class Prioridade { erro = 3, aviso = 4, nota = 5, info = 6 };
  struct Linha {
    QDateTime quando;
    QString texto;  // without the time
    Prioridade prioridade = Prioridade::info;
    bool notificar = false;  // also the tray's notification: a change of state, the folder missing
  };
  // The tray's state after a line, or after a cycle that ended without one.
  struct Situacao {
    Marca marca = Marca::nenhuma;
    QString dica;
  };
  // Called on whichever thread shows a status (the watchdog's, or the caller of uma_vez()), one
  // call at a time, under the companion's lock: a line and the state after it, or the state alone
  // when a cycle ended without a word (the episode in place, left alone).
  using Saida = std::function<void(const std::optional<Linha>& linha, const Situacao& situacao)>;

  // The lines' times as they go to standard output, where the journal adds the date.
  static QString hora(const QDateTime& quando);
  // A failure's reason in the operator's words, as its line gives it after the status. A reason
  // that may be this computer's clock says the date the clock shows, `hoje`.
  static QString em_palavras(MotivoFalha motivo, const QDate& hoje = QDate::currentDate());

  Companheiro(Configuracoes cfg, Saida saida);
  ~Companheiro() override;  // encerrar()

  // The loop on its own thread, cycles `intervalo_vigilante` apart, until encerrar().
  void vigiar();
  // One cycle on the calling thread: 0 when the episode was saved or left alone, 1 on a
  // failure, a page without an MP3 link, or when parar() ended the cycle first; 2 without a
  // folder.
  int uma_vez();

  // From any thread, a signal handler's thread included: every wait and transfer ends at once,
  // and a partial stays for the next start.
  void parar() { motor_.parar(); }
  // Stops and waits for the loop to end. Safe to call more than once.
  void encerrar() { motor_.encerrar(); }

 private:
  // Before each cycle: the saved folder read again; without one, the line that asks for it.
  bool preparar();
  // One line out, with the time, under mutex_; `na_dica`: the tooltip's line from now on.
  void emitir(const QString& texto, Prioridade prioridade, bool notificar = false,
              bool na_dica = true);
  Situacao situacao() const;
  bool episodio_na_pasta(QDateTime& salvo_em) const;

  std::optional<QString> ler_endereco() override;
  std::optional<QString> ler_nome_arquivo() override;
  std::optional<bool> botao_habilitado() override;
  bool mostrar_status(const QString& texto, const char* cor) override;
  bool mostrar_progresso(int milesimos) override;
  std::optional<int> passos_progresso() override;
  bool habilitar_botao() override;
  void explicar(MotivoFalha motivo) override;
  void fim_do_ciclo() override;

  const Saida saida_;
  std::mutex mutex_;
  bool falhou_ = false;  // a failure was shown since the last uma_vez() began
  std::optional<MotivoFalha> motivo_;     // told for the failure about to be shown
  std::optional<QString> falha_do_ciclo_;  // the words of this cycle's failure, if it had one
  EstadoVigia estado_;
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
