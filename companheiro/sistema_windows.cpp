// The companion on Windows: a GUI-subsystem program without a window, shown by its icon in the
// notification area (companheiro/bandeja.h). Its standard output goes nowhere unless whoever
// started it redirected it, so each line also goes to the history in the working folder
// (companheiro/historico.h). One hidden top-level window of the class "LirovaDekVigilante" is
// how others end it: WM_CLOSE, or the session ending (docs/windows.md).

#include "companheiro/sistema.h"

#include "companheiro/bandeja.h"
#include "companheiro/historico.h"
#include "retrieval/recursos.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include <windows.h>

namespace {

using Prioridade = Companheiro::Prioridade;

// Standard output or standard error, seen when the companion was started with them redirected:
// one line at a time, flushed at once.
void escrever(std::FILE* arquivo, const QString& linha) {
  std::fputs((linha.toUtf8() + '\n').constData(), arquivo);
  std::fflush(arquivo);
}

Companheiro* companheiro_ativo = nullptr;

constexpr wchar_t classe_janela_oculta[] = L"LirovaDekVigilante";

// WM_CLOSE ends the companion cleanly (the uninstaller finds the window with
// FindWindowW(L"LirovaDekVigilante", nullptr) and sends it), and so does the session ending
// (WM_QUERYENDSESSION / WM_ENDSESSION), which only top-level windows hear.
LRESULT CALLBACK procedimento_oculta(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  switch (mensagem) {
    case WM_CLOSE:
      if (companheiro_ativo) companheiro_ativo->parar();
      QCoreApplication::quit();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: the engine stops here and now.
      if (w && companheiro_ativo) companheiro_ativo->encerrar();
      if (w) QCoreApplication::quit();
      return 0;
    default:
      return ::DefWindowProcW(janela, mensagem, w, l);
  }
}

HWND criar_janela_oculta() {
  WNDCLASSW classe{};
  classe.lpfnWndProc = procedimento_oculta;
  classe.hInstance = ::GetModuleHandleW(nullptr);
  classe.lpszClassName = classe_janela_oculta;
  if (!::RegisterClassW(&classe)) return nullptr;
  return ::CreateWindowExW(0, classe_janela_oculta, L"LirovaDek Vigilante", WS_OVERLAPPED, 0, 0,
                           0, 0, nullptr, nullptr, classe.hInstance, nullptr);
}

}  // namespace

struct Sistema::Partes {
  explicit Partes(char* argv[]) : aplicacao(argc_qt, argv) {
    QApplication::setQuitOnLastWindowClosed(false);
  }

  int argc_qt = 1;  // Qt's own options are not taken from the command line either
  QApplication aplicacao;
  // In the working folder, beside config_path.txt and the lock of one companion per folder: the
  // folder the shortcuts start it in. Not QStandardPaths' data folder, which is one per user,
  // where a companion that a scheduler starts in a folder of its own keeps its history there.
  Historico historico{QDir::currentPath()};
  std::optional<Bandeja> bandeja;  // once the companion is sure to run
};

Sistema::Sistema(char* argv[]) : partes_(std::make_unique<Partes>(argv)) {}

Sistema::~Sistema() = default;

void Sistema::mostrar_uso(const QString& texto, bool erro) {
  escrever(erro ? stderr : stdout, texto);
}

void Sistema::responder_estado(const QString& linha) {
  // A GUI program's standard output is only what its starter handed it: a monitoring agent
  // hands a pipe; a console's prompt hands nothing, and the line goes to that console.
  if (!::GetStdHandle(STD_OUTPUT_HANDLE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
    std::freopen("CONOUT$", "w", stdout);
  escrever(stdout, linha);
}

void Sistema::avisar_outra_copia(const QString& texto) {
  escrever(stderr, texto);
  partes_->historico.escrever(QDateTime::currentDateTime(), texto);
}

Companheiro::Saida Sistema::saida() {
  Bandeja& bandeja =
      partes_->bandeja.emplace(recursos::pasta_recursos(), QStringLiteral("lirovadek-sync.exe"),
                               partes_->historico.caminho());
  QObject::connect(&bandeja, &Bandeja::sair, &partes_->aplicacao, &QCoreApplication::quit);
  return [&bandeja, &historico = partes_->historico](
             const std::optional<Companheiro::Linha>& linha,
             const Companheiro::Situacao& situacao) {
    QString notificacao;
    if (linha) {
      escrever(stdout, Companheiro::hora(linha->quando) + u' ' + linha->texto);
      // What changed, not every cycle: routine lines stay out. A notification's own words are
      // a line of the history too: the night operator reads there what the icon said.
      if (linha->prioridade != Prioridade::depuracao) historico.escrever(linha->quando, linha->texto);
      if (linha->notificar) notificacao = linha->texto;
    }
    const auto tipo = linha && linha->prioridade <= Prioridade::aviso
                          ? QSystemTrayIcon::Warning
                          : QSystemTrayIcon::Information;
    QMetaObject::invokeMethod(
        &bandeja,
        [&bandeja, situacao, notificacao, tipo] {
          bandeja.mostrar(situacao.marca, situacao.dica);
          if (!notificacao.isEmpty()) bandeja.notificar(notificacao, tipo);
        },
        Qt::QueuedConnection);
  };
}

int Sistema::executar(Companheiro& companheiro, bool uma_vez) {
  companheiro_ativo = &companheiro;
  const HWND oculta = criar_janela_oculta();

  // --uma-vez: the cycle on a thread of its own, so that the icon and the hidden window answer
  // while it runs; its end ends the event loop.
  std::atomic<int> codigo_ciclo{Codigo::falha};
  std::jthread ciclo;
  if (uma_vez) {
    ciclo = std::jthread([&] {
      codigo_ciclo = companheiro.uma_vez();
      QMetaObject::invokeMethod(&partes_->aplicacao, [] { QCoreApplication::quit(); },
                                Qt::QueuedConnection);
    });
  } else {
    companheiro.vigiar();
  }
  partes_->aplicacao.exec();
  companheiro.encerrar();
  if (ciclo.joinable()) ciclo.join();
  companheiro_ativo = nullptr;
  if (oculta) ::DestroyWindow(oculta);
  return uma_vez ? codigo_ciclo.load() : Codigo::ok;
}

// qMain, by <QApplication> (see sistema.h).
int main(int argc, char* argv[]) { return executar_vigilante(argc, argv); }
