#pragma once
// The program's one window. It holds every widget and binds them to the engine (`Motor`): the
// fetch job and the watchdog run there, on worker threads. The window gives each job its values
// and hears its events (`Ouvinte`), turning them into its status line, bar and button on the UI
// thread (`ponte`).

#include "app/ponte_ui.h"
#include "app/ritmo_barra.h"
#include "retrieval/configuracoes.h"
#include "retrieval/eventos.h"
#include "retrieval/motor.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Interruptor;

class LirovaDekEBC : public QMainWindow, private Ouvinte {
  Q_OBJECT

  // First, since the members below refer to it.
  Motor motor;

 public:
  explicit LirovaDekEBC(Configuracoes configuracoes = {});
  ~LirovaDekEBC() override;

  // The window's state, as the fetch job and the watchdog read it.
  QString config_file;
  std::atomic<bool>& auto_mode;

  // The folder chooser. Tests put an answer of their own here; the program keeps the system's.
  std::function<QString(QWidget* pai)> seletor_pasta;

  // Widgets, created by setup_ui and owned by the window.
  QFrame* main_container = nullptr;
  QFrame* col_left = nullptr;
  QFrame* logo_area = nullptr;
  QFrame* letras_f = nullptr;
  QFrame* dek_tag = nullptr;
  QLabel* link_site = nullptr;
  Interruptor* switch_auto = nullptr;
  QFrame* col_mid = nullptr;
  QLineEdit* entry_url = nullptr;
  QFrame* row_c = nullptr;
  QFrame* f_nome = nullptr;
  QLineEdit* entry_nome_arquivo = nullptr;
  QFrame* f_pasta = nullptr;
  QPushButton* btn_path = nullptr;
  QLabel* status_label = nullptr;
  QProgressBar* progress_bar = nullptr;
  QFrame* col_right = nullptr;
  QPushButton* btn_baixar = nullptr;

  QString pasta() const;  // pasta_selecionada, read under its guard
  bool vigilante_em_execucao() const;  // a watchdog loop is running

  void escolher_pasta();
  void iniciar_download();
  void toggle_auto();

  // Run on worker threads: one fetch job with the window's values as a watchdog cycle takes
  // them, and the watchdog loop.
  void processar_ebc();
  void loop_vigilante() { motor.loop_vigilante(); }

 protected:
  void closeEvent(QCloseEvent* evento) override;
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  void setup_ui();
  void montar_coluna_esquerda();
  void montar_coluna_meio();
  void montar_coluna_direita();
  void abrir_site();
  void definir_status(const QString& texto, const char* cor);

  // A job's values from the entries and the folder; nothing when the window is closing. Read on
  // the UI thread from a worker.
  std::optional<PedidoTrabalho> pedido(Origem origem);
  // The engine's events, heard on a worker thread and carried out on the UI thread.
  bool ciclo_iniciado(const QDateTime& quando) override;
  bool progresso(const Progresso& progresso) override;
  void terminou(Origem origem, const Desfecho& desfecho) override;
  bool habilitar_botao();

  // Which progress reports reach the bar: one transfer at a time (the engine's guard), the
  // first report of a body sets it up with the bar's width.
  std::mutex mutex_barra;
  std::optional<RitmoBarra> ritmo;
  Progresso ultimo_progresso;

  // Where the keyboard focus was before the download button was disabled, and where Qt moved it
  // then (off the disabled button, onto the next control): it goes back when the job ends,
  // unless the user has moved it meanwhile.
  QPointer<QWidget> foco_antes_do_trabalho;
  QPointer<QWidget> foco_durante_o_trabalho;
  void devolver_foco();

  const Configuracoes& cfg;
  PonteUi ponte;
};
