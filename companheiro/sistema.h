#pragma once
// What the companion does its own way on each system: where its lines go, and what ends it.
// companheiro/main.cpp holds the rest; the build takes one of sistema_linux.cpp (standard output,
// the journal's priorities, signals) and sistema_windows.cpp (the icon in the notification area,
// the history, the hidden window that others end it through).

#include "companheiro/companheiro.h"

#include <memory>

class QString;

// The whole run, from the command line to the exit code (main.cpp). main() itself is each
// system's, beside the rest of its part: on Windows it follows Qt Gui's headers, which make it
// the qMain that Qt's entry point (WinMain) calls with the command line as Windows splits it, as
// for the window program.
int executar_vigilante(int argc, char* argv[]);

// The exit codes (docs/comportamento.md says when each comes).
struct Codigo {
  static constexpr int ok = 0, falha = 1, uso = 2, outra_copia = 3;
};

class Sistema {
 public:
  // First thing after curl, before any thread: Qt's application object, which is handed no
  // option of the command line, only the program's name (argv[0]).
  explicit Sistema(char* argv[]);
  ~Sistema();
  Sistema(const Sistema&) = delete;
  Sistema& operator=(const Sistema&) = delete;

  // The usage: asked for (--help) on standard output, or after a bad command line, with `erro`,
  // on standard error.
  void mostrar_uso(const QString& texto, bool erro);
  // Why this copy ends at once: another companion holds the working folder.
  void avisar_outra_copia(const QString& texto);
  // --estado's one line, on standard output, for the monitoring that ran it.
  void responder_estado(const QString& linha);
  // Where the companion's lines and its state go; once, before the companion is made.
  Companheiro::Saida saida();
  // Runs the companion until an end is asked for, or, with `uma_vez`, until its one cycle is over
  // (an end asked for meanwhile stops the cycle), and stops it. The exit code: the cycle's with
  // `uma_vez`, else Codigo::ok.
  int executar(Companheiro& companheiro, bool uma_vez);

 private:
  struct Partes;
  std::unique_ptr<Partes> partes_;
};
