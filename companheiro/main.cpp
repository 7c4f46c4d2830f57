// lirovadek-vigilante: the companion's entry point on each system.
//
// Linux: a console program without Qt Gui, for a systemd user unit. Each line goes to standard
// output, flushed at once for the journal. Under systemd (standard output or error being the
// stream that JOURNAL_STREAM names) each line begins with its priority, "<3>" for an error,
// "<4>" a warning, "<5>" a notice, "<6>" the rest: systemd's SyslogLevelPrefix=, on by default,
// files the line under it and strips the prefix, so `journalctl -p warning` lists the failures
// alone. Detected, not asked for on the command line, so a unit of the station's own gets it too;
// and a terminal, a pipe or a file never sees the prefix, also when the variable was inherited
// by a program whose output went elsewhere. SIGTERM, SIGINT (Ctrl+C) and SIGHUP end it at once,
// keeping a partial for the next start. No history file: wherever it runs, standard output goes
// somewhere that keeps it (the journal, with its dates, priorities and rotation of its own; cron's
// mail; the terminal), and a second copy in the home folder would be one more file to bound.
//
// Windows: a GUI-subsystem program without a window, shown by its icon in the notification area
// (companheiro/bandeja.h). A GUI program's standard output goes nowhere unless the one who
// started it redirected it, so each line also goes to the history in the working folder
// (companheiro/historico.h), with its date, and so does why a second copy ends. It also makes one
// hidden top-level window of the fixed class "LirovaDekVigilante", never shown, through which
// others end it: WM_CLOSE ends it cleanly (the uninstaller finds it with
// FindWindowW(L"LirovaDekVigilante", nullptr) and sends that), and so does the session ending
// (WM_QUERYENDSESSION / WM_ENDSESSION), which only top-level windows hear.
//
// Exit codes: 0 the episode saved or left alone (--uma-vez), or an end that was asked for;
// 1 a failed cycle or a page without an MP3 link (--uma-vez); 2 no folder chosen (--uma-vez), or
// a bad command line; 3 another companion already runs in this working folder.

#include "companheiro/companheiro.h"
#include "companheiro/opcoes.h"
#include "companheiro/verificacao.h"
#include "retrieval/configuracoes.h"
#include "retrieval/recursos.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include "companheiro/bandeja.h"
#include "companheiro/historico.h"

#include <QApplication>
#include <QDir>
#include <QMetaObject>

#include <windows.h>
#else
#include <QCoreApplication>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#endif

namespace {

enum Codigo { ok = 0, falha = 1, uso = 2, outra_copia = 3 };

Configuracoes configuracoes(const opcoes::Opcoes& o) {
  Configuracoes cfg;
  cfg.intervalo_vigilante = o.intervalo;
#ifdef LIROVADEK_VIGILANTE_TESTE
  // Only the tests' build of the companion (tests/CMakeLists.txt) has this: the local server's
  // host and its certificate, where the shipped program has the broadcaster's site and the
  // system's store. The window's tests set the same two fields in code.
  if (const char* host = std::getenv("LIROVADEK_TESTE_HOST")) cfg.host_radio = host;
  if (const char* ca = std::getenv("LIROVADEK_TESTE_CA")) cfg.arquivo_ca = ca;
#endif
  return cfg;
}

using Prioridade = Companheiro::Prioridade;

// Whether the file is the stream that systemd connected to its journal (see the top).
bool no_diario([[maybe_unused]] std::FILE* arquivo) {
#ifdef _WIN32
  return false;
#else
  const int descritor = fileno(arquivo);
  const char* valor = std::getenv("JOURNAL_STREAM");
  unsigned long long dispositivo = 0, inode = 0;
  if (!valor || std::sscanf(valor, "%llu:%llu", &dispositivo, &inode) != 2) return false;
  struct stat estado {};
  return ::fstat(descritor, &estado) == 0 && estado.st_dev == dispositivo &&
         estado.st_ino == inode;
#endif
}

// Standard output or standard error: one line at a time, flushed at once.
class Destino {
 public:
  explicit Destino(std::FILE* arquivo) : arquivo_(arquivo), diario_(no_diario(arquivo)) {}
  void escrever(const QString& linha, Prioridade prioridade) const {
    QByteArray bytes = linha.toUtf8() + '\n';
    if (diario_) bytes.prepend("<" + QByteArray::number(static_cast<int>(prioridade)) + ">");
    std::fputs(bytes.constData(), arquivo_);
    std::fflush(arquivo_);
  }

 private:
  std::FILE* const arquivo_;
  const bool diario_;
};

std::optional<opcoes::Opcoes> ler_opcoes(int argc, char* argv[]) {
  QStringList argumentos;
  for (int i = 1; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);
  return opcoes::ler(argumentos);
}

// --estado: the monitoring's one line on standard output, and its code as the exit code.
int verificar_estado(const opcoes::Opcoes& o, const Destino& saida) {
  const Configuracoes cfg = configuracoes(o);
  const QString trabalho = o.pasta_de_trabalho.isEmpty() ? QDir::currentPath() : o.pasta_de_trabalho;
  const auto resultado =
      verificacao::julgar(verificacao::ler(trabalho, cfg.nome_arquivo, cfg.arquivo_pasta));
  saida.escrever(resultado.linha, Prioridade::info);
  return static_cast<int>(resultado.codigo);
}

const char* const texto_outra_copia =
    "O LirovaDek Vigilante já está em execução nesta pasta; esta cópia termina.";

#ifdef _WIN32

Companheiro* companheiro_ativo = nullptr;

// See the top of this file.
constexpr wchar_t classe_janela_oculta[] = L"LirovaDekVigilante";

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

int executar(int argc, char* argv[]) {
  int argc_qt = 1;  // Qt's own options are not taken from the command line either
  QApplication aplicacao(argc_qt, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  const Destino saida(stdout), erros(stderr);  // seen when started with them redirected
  const auto o = ler_opcoes(argc, argv);
  if (!o || o->ajuda) {
    (o ? saida : erros).escrever(QString::fromUtf8(opcoes::uso), o ? Prioridade::info : Prioridade::erro);
    return o ? ok : uso;
  }
  if (o->estado) {
    // A GUI program's standard output is only what its starter handed it: a monitoring agent
    // hands a pipe; a console's prompt hands nothing, and the line goes to that console.
    if (!::GetStdHandle(STD_OUTPUT_HANDLE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
      std::freopen("CONOUT$", "w", stdout);
    return verificar_estado(*o, Destino(stdout));
  }
  // In the working folder, beside config_path.txt and the lock of one companion per folder: the
  // folder the shortcuts start it in. Not QStandardPaths' data folder, which is one per user,
  // where a companion that a scheduler starts in a folder of its own keeps its history there.
  Historico historico(QDir::currentPath());
  const TravaPasta trava;
  if (trava.ocupada()) {
    const QString texto = QString::fromUtf8(texto_outra_copia);
    erros.escrever(texto, Prioridade::aviso);
    historico.escrever(QDateTime::currentDateTime(), texto);
    return outra_copia;
  }

  Bandeja bandeja(recursos::pasta_recursos(), QStringLiteral("lirovadek-sync.exe"),
                  historico.caminho());
  QObject::connect(&bandeja, &Bandeja::sair, &aplicacao, &QCoreApplication::quit);
  Companheiro companheiro(
      configuracoes(*o),
      [&](const std::optional<Companheiro::Linha>& linha, const Companheiro::Situacao& situacao) {
        QString notificacao;
        if (linha) {
          saida.escrever(Companheiro::hora(linha->quando) + u' ' + linha->texto,
                         linha->prioridade);
          // What changed, not every cycle: routine lines stay out. A notification's own words are
          // a line of the history too: the night operator reads there what the icon said.
          if (linha->prioridade != Prioridade::depuracao)
            historico.escrever(linha->quando, linha->texto);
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
      });
  companheiro_ativo = &companheiro;
  const HWND oculta = criar_janela_oculta();

  // --uma-vez: the cycle on a thread of its own, so that the icon and the hidden window answer
  // while it runs; its end ends the event loop.
  std::atomic<int> codigo_ciclo{falha};
  std::jthread uma_vez;
  if (o->uma_vez) {
    uma_vez = std::jthread([&] {
      codigo_ciclo = companheiro.uma_vez();
      QMetaObject::invokeMethod(&aplicacao, [] { QCoreApplication::quit(); },
                                Qt::QueuedConnection);
    });
  } else {
    companheiro.vigiar();
  }
  aplicacao.exec();
  companheiro.encerrar();
  if (uma_vez.joinable()) uma_vez.join();
  companheiro_ativo = nullptr;
  if (oculta) ::DestroyWindow(oculta);
  return o->uma_vez ? codigo_ciclo.load() : ok;
}

#else

// The signals that end the companion, and the one the cycle of --uma-vez sends its own process
// when it is over. All of them are blocked in every thread (set before the first one starts) and
// taken by sigwait() on the main thread, so no handler runs amid the engine's work.
sigset_t sinais_de_fim() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGHUP);
  return s;
}

int executar(int argc, char* argv[]) {
  sigset_t esperados = sinais_de_fim();
  sigaddset(&esperados, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &esperados, nullptr);

  int argc_qt = 1;
  QCoreApplication aplicacao(argc_qt, argv);

  const Destino saida(stdout), erros(stderr);
  const auto o = ler_opcoes(argc, argv);
  if (!o || o->ajuda) {
    (o ? saida : erros).escrever(QString::fromUtf8(opcoes::uso), o ? Prioridade::info : Prioridade::erro);
    return o ? ok : uso;
  }
  if (o->estado) return verificar_estado(*o, saida);
  const TravaPasta trava;
  if (trava.ocupada()) {
    erros.escrever(QString::fromUtf8(texto_outra_copia), Prioridade::aviso);
    return outra_copia;
  }

  Companheiro companheiro(
      configuracoes(*o),
      [&saida](const std::optional<Companheiro::Linha>& linha, const Companheiro::Situacao&) {
        if (linha)
          saida.escrever(Companheiro::hora(linha->quando) + u' ' + linha->texto,
                         linha->prioridade);
      });
  const sigset_t fim = sinais_de_fim();
  const auto esperar_fim = [&] {
    int sinal = 0;
    sigwait(&esperados, &sinal);
    return sigismember(&fim, sinal) == 1;
  };

  if (!o->uma_vez) {
    companheiro.vigiar();
    while (!esperar_fim()) {
    }
    companheiro.encerrar();
    return ok;
  }

  std::atomic<int> codigo{-1};
  const pthread_t principal = pthread_self();
  std::jthread ciclo([&] {
    codigo = companheiro.uma_vez();
    pthread_kill(principal, SIGUSR1);
  });
  while (codigo < 0) {
    if (esperar_fim()) {
      companheiro.parar();
      break;
    }
  }
  ciclo.join();
  return codigo;
}

#endif

}  // namespace

int main(int argc, char* argv[]) {
  // Before any thread: curl sets up its global state once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int codigo = executar(argc, argv);
  curl_global_cleanup();
  return codigo;
}
