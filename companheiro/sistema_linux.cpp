// The companion on Linux: a console program without Qt Gui, for a systemd user unit. Each line
// goes to standard output, flushed at once; under systemd it begins with its priority for the
// journal. SIGTERM, SIGINT and SIGHUP end it at once. No history file: standard output goes
// somewhere that keeps it (docs/comportamento.md says more).

#include "companheiro/sistema.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

namespace {

using Prioridade = Companheiro::Prioridade;

// Whether the file is the stream that systemd connected to its journal: JOURNAL_STREAM names its
// device and inode. Looked at, not asked for on the command line, so a unit of the station's own
// gets the prefixes too, and a terminal, a pipe or a file never sees them, also when the variable
// was inherited by a program whose output went elsewhere.
bool no_diario(std::FILE* arquivo) {
  const int descritor = fileno(arquivo);
  const char* valor = std::getenv("JOURNAL_STREAM");
  unsigned long long dispositivo = 0, inode = 0;
  if (!valor || std::sscanf(valor, "%llu:%llu", &dispositivo, &inode) != 2) return false;
  struct stat estado {};
  return ::fstat(descritor, &estado) == 0 && estado.st_dev == dispositivo &&
         estado.st_ino == inode;
}

// Standard output or standard error: one line at a time, flushed at once. In the journal each
// line begins with its priority ("<3>" an error … "<6>" the rest), which systemd's
// SyslogLevelPrefix=, on by default, files the line under and strips.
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

// The signals that end the companion. They, and SIGUSR1, which the cycle of --uma-vez sends its
// own process when it is over, are blocked in every thread (set before the first one starts) and
// taken by sigwait() on the main thread, so no handler runs amid the engine's work.
sigset_t sinais_de_fim() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGHUP);
  return s;
}

sigset_t bloquear_sinais() {
  sigset_t esperados = sinais_de_fim();
  sigaddset(&esperados, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &esperados, nullptr);
  return esperados;
}

}  // namespace

struct Sistema::Partes {
  explicit Partes(char* argv[]) : aplicacao(argc_qt, argv) {}

  // Declared first, so that the signals are blocked before Qt's application object is made.
  const sigset_t esperados = bloquear_sinais();
  const sigset_t fim = sinais_de_fim();
  int argc_qt = 1;  // Qt's own options are not taken from the command line either
  QCoreApplication aplicacao;
  const Destino saida{stdout}, erros{stderr};

  // Waits for a signal: true for one that ends the companion, false for the cycle's SIGUSR1.
  bool esperar_fim() const {
    int sinal = 0;
    sigwait(&esperados, &sinal);
    return sigismember(&fim, sinal) == 1;
  }
};

Sistema::Sistema(char* argv[]) : partes_(std::make_unique<Partes>(argv)) {}

Sistema::~Sistema() = default;

void Sistema::mostrar_uso(const QString& texto, bool erro) {
  if (erro)
    partes_->erros.escrever(texto, Prioridade::erro);
  else
    partes_->saida.escrever(texto, Prioridade::info);
}

void Sistema::responder_estado(const QString& linha) {
  partes_->saida.escrever(linha, Prioridade::info);
}

void Sistema::avisar_outra_copia(const QString& texto) {
  partes_->erros.escrever(texto, Prioridade::aviso);
}

Companheiro::Saida Sistema::saida() {
  return [&saida = partes_->saida](const std::optional<Companheiro::Linha>& linha,
                                   const Companheiro::Situacao&) {
    if (linha)
      saida.escrever(Companheiro::hora(linha->quando) + u' ' + linha->texto, linha->prioridade);
  };
}

int Sistema::executar(Companheiro& companheiro, bool uma_vez) {
  if (!uma_vez) {
    companheiro.vigiar();
    while (!partes_->esperar_fim()) {
    }
    companheiro.encerrar();
    return Codigo::ok;
  }

  std::atomic<int> codigo{-1};
  const pthread_t principal = pthread_self();
  std::jthread ciclo([&] {
    codigo = companheiro.uma_vez();
    pthread_kill(principal, SIGUSR1);
  });
  while (codigo < 0) {
    if (partes_->esperar_fim()) {
      companheiro.parar();
      break;
    }
  }
  ciclo.join();
  return codigo;
}

int main(int argc, char* argv[]) { return executar_vigilante(argc, argv); }
