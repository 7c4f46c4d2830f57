/*
 * Keeps a text record of saved episodes and tells from it whether the file on disk is an older
 * one. A lookup parses the whole file and then picks the entry with the wanted path; a write does
 * the same read, rebuilds the text with that path's line replaced and swaps the file in one step.
 * Parsing is all or nothing: one bad line makes the whole file count as having no record. Stored
 * entries and measurements of the disk share one struct, so they compare field by field.
 */
#include "retrieval/registro_episodio.h"

#include "retrieval/regras_episodio.h"

#include <QFile>
#include <QSaveFile>

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace registro_episodio {

namespace {

constexpr std::string_view cabecalho = "lirovadek-registro 1";

// '%' and the three bytes that would break a line or a field become %XX.
std::string escapar(std::string_view campo) {
  std::string saida;
  saida.reserve(campo.size());
  for (char c : campo) {
    switch (c) {
      case '%': saida += "%25"; break;
      case '\t': saida += "%09"; break;
      case '\n': saida += "%0A"; break;
      case '\r': saida += "%0D"; break;
      default: saida += c;
    }
  }
  return saida;
}

// Undoes escapar(), accepting only the four codes it writes: "a%09b" gives a, tab, b, while "%41"
// or a lone "%" makes the field unreadable.
std::optional<std::string> desescapar(std::string_view campo) {
  std::string saida;
  saida.reserve(campo.size());
  for (std::size_t i = 0; i < campo.size(); ++i) {
    if (campo[i] != '%') {
      saida += campo[i];
      continue;
    }
    // At the end of the field this is shorter than two characters, so it matches no code and the
    // field is refused.
    const std::string_view codigo = campo.substr(i + 1, 2);
    if (codigo == "25") saida += '%';
    else if (codigo == "09") saida += '\t';
    else if (codigo == "0A") saida += '\n';
    else if (codigo == "0D") saida += '\r';
    else return std::nullopt;
    i += 2;
  }
  return saida;
}

// The whole text must be the number: trailing characters, an empty field or a value too large for
// N give nothing.
template <class N>
std::optional<N> numero(std::string_view texto) {
  N valor{};
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty()) return std::nullopt;
  return valor;
}

std::string linha_de(const RegistroEpisodio& r) {
  const QByteArray caminho = regras::texto_de(r.caminho).toUtf8();
  return escapar(std::string_view(caminho.constData(), static_cast<std::size_t>(caminho.size()))) +
         '\t' + escapar(r.link) + '\t' + std::to_string(r.tamanho) + '\t' +
         std::to_string(r.modificado) + '\n';
}

// Splitting on raw tabs is sound because escapar() turned those inside a field into %09; a line
// with more or fewer than four fields is refused.
std::optional<RegistroEpisodio> entrada_de(std::string_view linha) {
  std::vector<std::string_view> campos;
  for (std::size_t inicio = 0;;) {
    const std::size_t tab = linha.find('\t', inicio);
    campos.push_back(linha.substr(inicio, tab == std::string_view::npos ? tab : tab - inicio));
    if (tab == std::string_view::npos) break;
    inicio = tab + 1;
  }
  if (campos.size() != 4) return std::nullopt;
  const auto caminho = desescapar(campos[0]);
  const auto link = desescapar(campos[1]);
  const auto tamanho = numero<std::uintmax_t>(campos[2]);
  const auto modificado = numero<std::int64_t>(campos[3]);
  if (!caminho || !link || !tamanho || !modificado) return std::nullopt;
  return RegistroEpisodio{regras::caminho_de(QString::fromStdString(*caminho)), *link, *tamanho,
                          *modificado};
}

// Every entry of the file, or nothing when it is missing, unreadable or damaged anywhere.
std::optional<std::vector<RegistroEpisodio>> ler_todos(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  const std::string_view texto(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (texto.empty() || texto.back() != '\n') return std::nullopt;  // cut short
  std::vector<RegistroEpisodio> entradas;
  bool primeira = true;
  for (std::size_t inicio = 0; inicio < texto.size();) {
    // Always found, since the text is known to end in a line break.
    const std::size_t fim = texto.find('\n', inicio);
    const std::string_view linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (primeira) {
      // The match is exact, so a file with another version number in its header, or with CRLF line
      // ends, is not read.
      if (linha != cabecalho) return std::nullopt;
      primeira = false;
      continue;
    }
    auto entrada = entrada_de(linha);
    if (!entrada) return std::nullopt;
    entradas.push_back(std::move(*entrada));
  }
  return entradas;
}

}  // namespace

// Uses the error_code forms, so a file that is absent or vanishes between the two calls gives
// nothing instead of an exception.
std::optional<RegistroEpisodio> medir(const std::filesystem::path& caminho, std::string link) {
  std::error_code erro;
  const auto tamanho = std::filesystem::file_size(caminho, erro);
  if (erro) return std::nullopt;
  const auto modificado = std::filesystem::last_write_time(caminho, erro);
  if (erro) return std::nullopt;
  return RegistroEpisodio{caminho, std::move(link), tamanho,
                          static_cast<std::int64_t>(modificado.time_since_epoch().count())};
}

std::optional<RegistroEpisodio> ler(const QString& arquivo, const std::filesystem::path& caminho) {
  const auto entradas = ler_todos(arquivo);
  if (!entradas) return std::nullopt;
  for (const auto& e : *entradas)
    if (e.caminho == caminho) return e;
  return std::nullopt;
}

bool gravar(const QString& arquivo, const RegistroEpisodio& entrada) {
  std::string texto = std::string(cabecalho) + '\n';
  // Entries of other paths keep their order and this path's old line is left out, so the path ends
  // up with one line, the last.
  if (const auto anteriores = ler_todos(arquivo))
    for (const auto& e : *anteriores)
      if (e.caminho != entrada.caminho) texto += linha_de(e);
  texto += linha_de(entrada);

  // The bytes go to a temporary file that replaces the old one only at commit(); leaving before
  // that keeps the old record.
  QSaveFile f(arquivo);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(texto.data(), static_cast<qint64>(texto.size())) != static_cast<qint64>(texto.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

// The link inside the measurement is not compared. With a record of link A, 100 bytes, time 5 and
// a disk file of 100 bytes, time 5, link B gives true and link A false; a file with another time
// gives false.
bool e_de_ontem(const std::optional<RegistroEpisodio>& registrado,
                const std::optional<RegistroEpisodio>& no_disco, const std::string& link) {
  return registrado && no_disco && registrado->caminho == no_disco->caminho &&
         registrado->tamanho == no_disco->tamanho &&
         registrado->modificado == no_disco->modificado && registrado->link != link;
}

}  // namespace registro_episodio
