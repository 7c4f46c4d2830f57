#pragma once
// The program's one window. It holds every widget and all state for the whole run; the
// download (retrieval/processar_ebc.cpp) and the watchdog (retrieval/vigilante.cpp) are its
// members too, running on worker threads and reaching the widgets through `ponte`.

#include "retrieval/configuracoes.h"
#include "app/ponte_ui.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Interruptor;

class LirovaDekEBC : public QMainWindow {
  Q_OBJECT

 public:
  explicit LirovaDekEBC(Configuracoes configuracoes = {});
  ~LirovaDekEBC() override;

  // The window's state, as the fetch job and the watchdog read it.
  QString config_file;
  std::atomic<bool> auto_mode{false};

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

  // Run on worker threads.
  void processar_ebc();
  void loop_vigilante();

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

  // The fetch job proper; `terminar` and `falhar` report its outcome on the UI thread.
  void executar_job(const std::stop_token& parar,
                    const std::function<void(const char*, const QString&)>& terminar,
                    const std::function<void()>& falhar);
  // Streams the episode at `link` into `caminho`, replacing what is there only when whole.
  enum class Resultado { salvo, falha, cancelado };
  Resultado baixar_para(const std::string& link, const std::filesystem::path& caminho);
  void iniciar_trabalhador(std::function<void()> corpo);

  const Configuracoes cfg;
  QString pasta_selecionada;
  mutable std::mutex pasta_mutex;

  // Fired when the window closes: every wait and transfer of every worker ends.
  std::stop_source encerramento;
  PonteUi ponte;

  // Two jobs never write one file at once; the skip rule is decided under the same guard.
  std::mutex transferencia_mutex;
  std::condition_variable_any transferencia_livre;
  bool transferindo = false;

  // Manual jobs, one thread each; finished ones are joined at the next start.
  struct Trabalhador {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> terminou;
  };
  std::mutex trabalhadores_mutex;
  std::list<Trabalhador> trabalhadores;

  // The single watchdog loop.
  mutable std::mutex vigilante_mutex;
  std::condition_variable_any vigilante_acordar;
  bool vigilante_ativo = false;     // a loop is running and has not yet decided to end
  bool vigilante_reiniciar = false;  // switched on again while the loop was still running
  std::jthread vigilante;
};
