// libFuzzer target: the companion's command line (companheiro/opcoes.h), as a person, a
// scheduler or a shortcut may write it.
//
// The input is the arguments, separated by NUL bytes (the one byte no argument holds), decoded
// as the system decodes a command line. Whatever they are, an interval read is a whole number of
// seconds from 1 to 86400. When every argument has one of the documented shapes ("--uma-vez",
// "-h", "--help", "--intervalo N", "--intervalo=N", "--estado", "--pasta-de-trabalho P",
// "--pasta-de-trabalho=P", or a word without a leading '-'), the reading
// is what those shapes say by a reading of their own: a word, an unknown value, an interval given
// twice or a missing one is a usage error. And a command line written from options drawn from the
// input (in any order, either spelling) reads back as those options.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] opcoes`, seeds in tests/fuzz/opcoes/.

#include "companheiro/opcoes.h"
#include "fuzz/apoio_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::chrono::seconds padrao{120};

bool iguais(const opcoes::Opcoes& a, const opcoes::Opcoes& b) {
  return a.uma_vez == b.uma_vez && a.ajuda == b.ajuda && a.intervalo == b.intervalo &&
         a.estado == b.estado && a.pasta_de_trabalho == b.pasta_de_trabalho;
}

std::optional<std::chrono::seconds> segundos(const QString& texto) {
  if (texto.isEmpty() || texto.size() > 5) return std::nullopt;
  int n = 0;
  for (const QChar c : texto) {
    if (c.unicode() < '0' || c.unicode() > '9') return std::nullopt;
    n = n * 10 + (c.unicode() - '0');
  }
  if (n < 1 || n > 86400) return std::nullopt;
  return std::chrono::seconds(n);
}

// The documented shapes: nothing when an argument has another (the parser's own business), else
// the reading they give (nullopt inside: a usage error).
std::optional<std::optional<opcoes::Opcoes>> pelas_formas(const QStringList& args) {
  opcoes::Opcoes o;
  bool erro = false;
  int intervalos = 0, pastas = 0;
  std::optional<std::chrono::seconds> valor;
  const QString prefixo = QStringLiteral("--intervalo=");
  const QString prefixo_pasta = QStringLiteral("--pasta-de-trabalho=");
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QStringLiteral("--uma-vez")) {
      o.uma_vez = true;
    } else if (a == QStringLiteral("-h") || a == QStringLiteral("--help")) {
      o.ajuda = true;
    } else if (a == QStringLiteral("--intervalo")) {
      if (++i == args.size()) {
        erro = true;
        break;
      }
      ++intervalos;
      valor = segundos(args[i]);
    } else if (a.startsWith(prefixo)) {
      ++intervalos;
      valor = segundos(a.mid(prefixo.size()));
    } else if (a == QStringLiteral("--estado")) {
      o.estado = true;
    } else if (a == QStringLiteral("--pasta-de-trabalho")) {
      if (++i == args.size()) {
        erro = true;
        break;
      }
      ++pastas;
      o.pasta_de_trabalho = args[i];
    } else if (a.startsWith(prefixo_pasta)) {
      ++pastas;
      o.pasta_de_trabalho = a.mid(prefixo_pasta.size());
    } else if (!a.startsWith(u'-')) {
      erro = true;  // a word: no positional argument is taken
    } else {
      return std::nullopt;
    }
  }
  if (erro || intervalos > 1 || (intervalos == 1 && !valor)) return std::optional<opcoes::Opcoes>();
  // The monitoring's check runs no watch, and only it reads another working folder.
  if (o.estado && (o.uma_vez || intervalos > 0)) return std::optional<opcoes::Opcoes>();
  if (pastas > 0 && (!o.estado || pastas > 1 || o.pasta_de_trabalho.isEmpty()))
    return std::optional<opcoes::Opcoes>();
  if (valor) o.intervalo = *valor;
  return std::optional(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  QStringList args;
  if (!entrada.empty())
    for (std::size_t inicio = 0;;) {
      const std::size_t fim = entrada.find('\0', inicio);
      const std::string_view a = entrada.substr(inicio, fim - inicio);
      args << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
      if (fim == std::string_view::npos) break;
      inicio = fim + 1;
    }

  const auto lidas = opcoes::ler(args);
  if (lidas)
    EXIGIR(lidas->intervalo >= std::chrono::seconds(1) &&
           lidas->intervalo <= std::chrono::seconds(86400));
  if (lidas && lidas->intervalo != padrao)
    EXIGIR(std::any_of(args.begin(), args.end(),
                       [](const QString& a) { return a.contains(QStringLiteral("intervalo")); }));
  if (const auto esperadas = pelas_formas(args)) {
    EXIGIR(lidas.has_value() == esperadas->has_value());
    if (lidas) EXIGIR(iguais(*lidas, **esperadas));
  }

  // Options drawn from the input, written in any order and either spelling.
  const std::uint64_t h = fuzz::mistura(entrada);
  opcoes::Opcoes feitas;
  feitas.uma_vez = h & 1;
  feitas.ajuda = (h >> 1) & 1;
  const bool com_intervalo = (h >> 2) & 1;
  if (com_intervalo) feitas.intervalo = std::chrono::seconds(1 + (h >> 8) % 86400);
  std::vector<QStringList> partes;
  if (feitas.uma_vez)
    for (std::uint64_t n = 0; n <= ((h >> 3) & 1); ++n)
      partes.push_back({QStringLiteral("--uma-vez")});
  if (feitas.ajuda)
    partes.push_back({(h >> 4) & 1 ? QStringLiteral("-h") : QStringLiteral("--help")});
  if (com_intervalo) {
    const QString n = QString::number(feitas.intervalo.count());
    partes.push_back((h >> 5) & 1 ? QStringList{QStringLiteral("--intervalo=") + n}
                                  : QStringList{QStringLiteral("--intervalo"), n});
  }
  std::shuffle(partes.begin(), partes.end(), std::mt19937_64(h));
  QStringList escritas;
  for (const auto& p : partes) escritas << p;
  const auto relidas = opcoes::ler(escritas);
  EXIGIR(relidas && iguais(*relidas, feitas));
  return 0;
}
