#pragma once
// The companion's command line. The window reads none; these are for people, schedulers and
// tests.

#include <QStringList>

#include <chrono>
#include <optional>

namespace opcoes {

struct Opcoes {
  bool uma_vez = false;           // --uma-vez: one cycle, then the exit code tells its outcome
  std::chrono::seconds intervalo{120};  // --intervalo SEGUNDOS (or --intervalo=SEGUNDOS)
  bool ajuda = false;             // --help / -h
};

// The arguments after the program's name; nothing when they are not understood (an unknown
// option, an extra word, an interval that is not a whole number of seconds from 1 to 86400).
std::optional<Opcoes> ler(const QStringList& argumentos);

// The one-line usage, printed on a bad command line (exit code 2) and for --help.
extern const char uso[];

}  // namespace opcoes
