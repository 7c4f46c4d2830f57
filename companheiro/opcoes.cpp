#include "companheiro/opcoes.h"

namespace opcoes {

const char uso[] = "uso: lirovadek-vigilante [--uma-vez] [--intervalo SEGUNDOS]";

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
  Opcoes o;
  for (qsizetype i = 0; i < argumentos.size(); ++i) {
    const QString& a = argumentos[i];
    if (a == u"--uma-vez") {
      o.uma_vez = true;
    } else if (a == u"--help" || a == u"-h") {
      o.ajuda = true;
    } else if (a == u"--intervalo" || a.startsWith(u"--intervalo=")) {
      QString valor;
      if (a == u"--intervalo") {
        if (++i == argumentos.size()) return std::nullopt;
        valor = argumentos[i];
      } else {
        valor = a.mid(qsizetype(sizeof "--intervalo=") - 1);
      }
      const auto s = segundos(valor);
      if (!s) return std::nullopt;
      o.intervalo = *s;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace opcoes
