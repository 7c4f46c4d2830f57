#pragma once
// The companion's command line. The window reads none; these are for people, schedulers and
// tests.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace opcoes {

struct Opcoes {
  bool uma_vez = false;           // --uma-vez: one cycle, then the exit code tells its outcome
  std::chrono::seconds intervalo{120};  // --intervalo SEGUNDOS (or --intervalo=SEGUNDOS)
  bool ajuda = false;             // --help / -h
  // --estado: the monitoring's check (verificacao.h) instead of a watch; with it only,
  // --pasta-de-trabalho PASTA names the companion's working folder to read (default: the
  // current one).
  bool estado = false;
  QString pasta_de_trabalho;
};

// The arguments after the program's name; nothing when they are not understood (an unknown
// option, an extra word, an interval that is not a whole number of seconds from 1 to 86400,
// --estado with a watch's options, --pasta-de-trabalho without --estado or empty).
std::optional<Opcoes> ler(const QStringList& argumentos);

// The one-line usage, printed on a bad command line (exit code 2) and for --help.
extern const char uso[];

}  // namespace opcoes
