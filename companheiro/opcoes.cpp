#include "companheiro/opcoes.h"

#include <QCommandLineParser>

namespace opcoes {

const char uso[] =
    "uso: lirovadek-vigilante [--uma-vez] [--intervalo SEGUNDOS]\n"
    "     lirovadek-vigilante --estado [--pasta-de-trabalho PASTA]";

namespace {

// A day at most: a longer cycle would not keep the day's episode anyway.
constexpr int maximo_segundos = 24 * 60 * 60;

std::optional<std::chrono::seconds> segundos(const QString& texto) {
  // Digits only: toInt() alone takes a sign and surrounding blanks.
  if (texto.isEmpty() || texto.size() > 5) return std::nullopt;
  for (const QChar c : texto)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int valor = texto.toInt();
  if (valor < 1 || valor > maximo_segundos) return std::nullopt;
  return std::chrono::seconds(valor);
}

}  // namespace

std::optional<Opcoes> ler(const QStringList& argumentos) {
  // Qt's parser for the options' shapes (--intervalo N and --intervalo=N, a missing value, an
  // unknown option); its process() and its help are not used: they end the program themselves,
  // and on Windows show the help in a message box where the companion has no console.
  QCommandLineParser leitor;
  const QCommandLineOption uma_vez(QStringLiteral("uma-vez"));
  const QCommandLineOption intervalo(QStringLiteral("intervalo"), {}, QStringLiteral("SEGUNDOS"));
  const QCommandLineOption ajuda(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption estado(QStringLiteral("estado"));
  const QCommandLineOption trabalho(QStringLiteral("pasta-de-trabalho"), {}, QStringLiteral("PASTA"));
  leitor.addOptions({uma_vez, intervalo, ajuda, estado, trabalho});
  // The parser takes the program's name first.
  if (!leitor.parse(QStringList{QStringLiteral("lirovadek-vigilante")} + argumentos) ||
      !leitor.positionalArguments().isEmpty())
    return std::nullopt;
  Opcoes o;
  o.uma_vez = leitor.isSet(uma_vez);
  o.ajuda = leitor.isSet(ajuda);
  o.estado = leitor.isSet(estado);
  if (o.estado && (o.uma_vez || leitor.isSet(intervalo))) return std::nullopt;
  if (leitor.isSet(trabalho)) {
    const QStringList valores = leitor.values(trabalho);
    if (!o.estado || valores.size() != 1 || valores.front().isEmpty()) return std::nullopt;
    o.pasta_de_trabalho = valores.front();
  }
  if (leitor.isSet(intervalo)) {
    // Given twice, the parser keeps both: the same answer as any other doubt, a usage error.
    const QStringList valores = leitor.values(intervalo);
    const auto s = valores.size() == 1 ? segundos(valores.front()) : std::nullopt;
    if (!s) return std::nullopt;
    o.intervalo = *s;
  }
  return o;
}

}  // namespace opcoes
