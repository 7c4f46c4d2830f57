#pragma once
// The companion: the engine's watchdog without a window, for a PC nobody watches. It drives the
// same engine as the window from its working folder as the window does: "config_path.txt" read
// there again before every cycle, so a folder chosen later in the window takes effect. The page
// address and the file name are the window's start values. It hears the engine's events and
// says each as one line with the time, through the front end's `Saida` (standard output, the
// history, the tray); docs/comportamento.md has the lines and the warnings.

#include "companheiro/estado_vigia.h"
#include "companheiro/resumo_falhas.h"
#include "companheiro/situacao_salva.h"
#include "retrieval/configuracoes.h"
#include "retrieval/eventos.h"
#include "retrieval/motor.h"

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

class Companheiro : private Ouvinte {
 public:
  // A line's weight, as syslog and systemd's journal number them. Routine lines (a cycle
  // beginning, one more of the same failure) are `depuracao`: standard output keeps them, the
  // journal files them under debug, the Windows history leaves them out.
  enum class Prioridade { erro = 3, aviso = 4, nota = 5, info = 6, depuracao = 7 };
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
  // The time before the tooltip's line.
  static QString hora_da_dica(const QDateTime& quando);
  // A failure's reason in the operator's words, as its line gives it after the status. A reason
  // that may be this computer's clock says the date the clock shows, `hoje`.
  static QString em_palavras(MotivoFalha motivo, const QDate& hoje = QDate::currentDate());
  // The line a job's outcome gives; nothing for the episode left in place, or without a folder
  // (whose line comes before the cycle).
  static std::optional<QString> frase(const Desfecho& desfecho,
                                      const QDate& hoje = QDate::currentDate());

  // The time of the lines and of the watch's state; tests run a day of cycles on a clock of
  // their own.
  using Relogio = std::function<QDateTime()>;

  // `arquivo_estado`: where the state for the monitoring's check goes (situacao_salva.h).
  Companheiro(Configuracoes cfg, Saida saida, Relogio relogio = &QDateTime::currentDateTime,
              QString arquivo_estado = QString::fromLatin1(SituacaoSalva::arquivo));
  ~Companheiro() override;  // encerrar()

  // The loop on its own thread, cycles `intervalo_vigilante` apart, until encerrar(); its start
  // and, at encerrar(), its end are lines of their own.
  void vigiar();
  // One cycle on the calling thread: 0 when the episode was saved or left alone, 1 on a
  // failure, a page without an MP3 link, or when parar() ended the cycle first; 2 without a
  // folder.
  int uma_vez();

  // From any thread, a signal handler's thread included: every wait and transfer ends at once,
  // and a partial stays for the next start.
  void parar() { motor_.parar(); }
  // Stops and waits for the loop to end. Safe to call more than once.
  void encerrar();

 private:
  // Before each cycle: its values, the saved folder read again; without one, the line that asks
  // for it. Nothing once stopping.
  std::optional<PedidoTrabalho> preparar();
  // One line out, with the time, under mutex_; `na_dica`: the tooltip's line from now on.
  void emitir(const QString& texto, Prioridade prioridade, bool notificar = false,
              bool na_dica = true);
  Situacao situacao() const;
  // The episode now in the folder and its date, from the folder's record (the same for every
  // copy of the program) or else from its file; nothing when there is none.
  std::optional<EstadoVigia::Episodio> episodio_na_pasta() const;

  bool ciclo_iniciado(const QDateTime& quando) override;
  bool progresso(const Progresso& progresso) override;
  void terminou(Origem origem, const Desfecho& desfecho) override;

  // A job's end, in its parts, under mutex_: a failure's line (and a run's count or end), with
  // its words returned; a save's line; the state for the monitoring.
  std::optional<QString> dizer_falha(const Desfecho& desfecho, const QDateTime& agora);
  void dizer_salvo(const desfecho::Salvo& salvo, const QDateTime& agora);
  void guardar_fim_do_ciclo(const Desfecho& desfecho, const QDateTime& agora);
  // The state after the watch's latest step, for the monitoring, under mutex_.
  void guardar_situacao();

  const Saida saida_;
  const Relogio relogio_;
  const QString arquivo_estado_;
  SituacaoSalva situacao_salva_;
  std::mutex mutex_;
  std::optional<Desfecho> ultimo_;  // the outcome of the last job since uma_vez() began
  EstadoVigia estado_;
  ResumoFalhas resumo_;
  bool vigiando_ = false;  // vigiar() was called, and its end not told yet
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
