/*
 * Saves and reads back a tab-separated text record that ties an episode file, known by its size
 * and modification time, to the link it came from. ler() gathers the entries and medir() measures
 * the file on disk; e_de_ontem(), e_da_pagina() and gravar() take the results of both, while
 * publicado() runs the two steps itself. Reading is all or nothing: one bad line discards the
 * whole record. Nothing is kept between calls, so an answer is only as fresh as the measurement
 * passed in.
 */
#include "retrieval/registro_episodio.h"

#include "retrieval/arquivo_inteiro.h"
#include "retrieval/regras_nome.h"

#include <QFile>

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace registro_episodio {

namespace {

// The record beside the episode, and the older versions' record per working folder.
constexpr std::string_view cabecalho = "lirovadek-episodio 1";
// The line layout differs too, so ler_todos() compares the first line whole and neither kind of
// record can be read as the other.
constexpr std::string_view cabecalho_antigo = "lirovadek-registro 1";

// '%' and the three bytes that would break a line or a field become %XX.
std::string escapar(std::string_view campo) {
  std::string saida;
  saida.reserve(campo.size());
  for (char c : campo) {
    switch (c) {
      // '%' itself has to be escaped, or a link that already holds "%09" would come back from
      // desescapar() with a tab in it.
      case '%': saida += "%25"; break;
      case '\t': saida += "%09"; break;
      case '\n': saida += "%0A"; break;
      case '\r': saida += "%0D"; break;
      default: saida += c;
    }
  }
  return saida;
}

// Undoes escapar() and accepts only the four codes it writes; "%0a" or "%41" makes the field
// unreadable instead of passing through.
std::optional<std::string> desescapar(std::string_view campo) {
  std::string saida;
  saida.reserve(campo.size());
  for (std::size_t i = 0; i < campo.size(); ++i) {
    if (campo[i] != '%') {
      saida += campo[i];
      continue;
    }
    // Near the end substr() gives fewer than two characters, so a cut "%2" matches no code and is
    // refused without reading past the field.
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

// The whole field must be the number: from_chars() takes no leading space or '+', and "12x" fails
// because it stops before the end. An unsigned N refuses '-' as well.
template <class N>
std::optional<N> numero(std::string_view texto) {
  N valor{};
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty()) return std::nullopt;
  return valor;
}

std::string linha_de(const RegistroEpisodio& r) {
  std::string linha =
      escapar(r.link) + '\t' + std::to_string(r.tamanho) + '\t' + std::to_string(r.modificado);
  // An unknown date leaves the fourth field out, and entrada_do_lado() reads a line of three
  // fields back as date 0.
  if (r.publicado > 0) linha += '\t' + std::to_string(r.publicado);
  return linha + '\n';
}

// Empty fields are kept, so "a\t" gives two and an empty line gives one; the readers depend on the
// exact count. The views point into `linha`.
std::vector<std::string_view> campos_de(std::string_view linha) {
  std::vector<std::string_view> campos;
  for (std::size_t inicio = 0;;) {
    const std::size_t tab = linha.find('\t', inicio);
    campos.push_back(linha.substr(inicio, tab == std::string_view::npos ? tab : tab - inicio));
    if (tab == std::string_view::npos) break;
    inicio = tab + 1;
  }
  return campos;
}

// A line of the record beside the episode.
std::optional<RegistroEpisodio> entrada_do_lado(std::string_view linha,
                                                const std::filesystem::path& caminho) {
  const auto campos = campos_de(linha);
  if (campos.size() != 3 && campos.size() != 4) return std::nullopt;
  const auto link = desescapar(campos[0]);
  const auto tamanho = numero<std::uintmax_t>(campos[1]);
  const auto modificado = numero<std::int64_t>(campos[2]);
  const auto publicado =
      campos.size() == 4 ? numero<std::int64_t>(campos[3]) : std::optional<std::int64_t>(0);
  // A negative date is refused, but a negative `modificado` passes: the file clock's ticks may lie
  // before its epoch.
  if (!link || !tamanho || !modificado || !publicado || *publicado < 0) return std::nullopt;
  return RegistroEpisodio{caminho, *link, *tamanho, *modificado, *publicado};
}

// A line of an older version's record: the path first.
std::optional<RegistroEpisodio> entrada_antiga(std::string_view linha) {
  const auto campos = campos_de(linha);
  if (campos.size() != 4) return std::nullopt;
  const auto caminho = desescapar(campos[0]);
  const auto link = desescapar(campos[1]);
  const auto tamanho = numero<std::uintmax_t>(campos[2]);
  const auto modificado = numero<std::int64_t>(campos[3]);
  if (!caminho || !link || !tamanho || !modificado) return std::nullopt;
  // `publicado` keeps its default of 0, as this layout has no field for it.
  return RegistroEpisodio{regras::caminho_de(QString::fromStdString(*caminho)), *link, *tamanho,
                          *modificado};
}

// Every entry of a record whose first line is `primeira`, each line read by `entrada`; nothing
// when the file is missing, unreadable or damaged anywhere.
template <class Entrada>
std::optional<std::vector<RegistroEpisodio>> ler_todos(const QString& arquivo,
                                                       std::string_view primeira,
                                                       Entrada entrada) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Far more than any record holds: a file that big is not one.
  const QByteArray bytes = f.read(1024 * 1024);
  // When the file holds more than was asked for, atEnd() is false here, so it is refused and not
  // parsed in part.
  if (f.error() != QFileDevice::NoError || !f.atEnd()) return std::nullopt;
  const std::string_view texto(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // This also guarantees that find() below succeeds for each line, so `fim` is never npos.
  if (texto.empty() || texto.back() != '\n') return std::nullopt;  // cut short
  std::vector<RegistroEpisodio> entradas;
  bool cabecalho_lido = false;
  for (std::size_t inicio = 0; inicio < texto.size();) {
    const std::size_t fim = texto.find('\n', inicio);
    const std::string_view linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (!cabecalho_lido) {
      if (linha != primeira) return std::nullopt;
      cabecalho_lido = true;
      continue;
    }
    auto lida = entrada(linha);
    // An unreadable line, an empty one included, voids the entries already gathered.
    if (!lida) return std::nullopt;
    entradas.push_back(std::move(*lida));
  }
  return entradas;
}

// Path and link are not compared, so a caller whose entries may belong to several paths checks
// `caminho` itself.
bool mesmo_arquivo(const RegistroEpisodio& a, const RegistroEpisodio& b) {
  return a.tamanho == b.tamanho && a.modificado == b.modificado;
}

}  // namespace

// `link` is only carried into the result, not checked against the file, and `publicado` stays 0.
// The error_code overloads turn a failure into an empty result, not an exception.
std::optional<RegistroEpisodio> medir(const std::filesystem::path& caminho, std::string link) {
  std::error_code erro;
  const auto tamanho = std::filesystem::file_size(caminho, erro);
  if (erro) return std::nullopt;
  const auto modificado = std::filesystem::last_write_time(caminho, erro);
  if (erro) return std::nullopt;
  return RegistroEpisodio{caminho, std::move(link), tamanho,
                          static_cast<std::int64_t>(modificado.time_since_epoch().count())};
}

std::filesystem::path arquivo_de(const std::filesystem::path& episodio) {
  std::filesystem::path arquivo = episodio;
  // += extends the file name itself; /= would make ".registro" a child of the episode's path.
  arquivo += ".registro";
  return arquivo;
}

std::vector<RegistroEpisodio> ler(const std::filesystem::path& caminho, const QString& antigo) {
  // A readable record here ends the search even if it has no entries; `antigo` is consulted only
  // when this one is missing or damaged.
  if (auto proprio = ler_todos(regras::texto_de(arquivo_de(caminho)), cabecalho,
                               [&](std::string_view l) { return entrada_do_lado(l, caminho); }))
    return std::move(*proprio);
  std::vector<RegistroEpisodio> achados;
  if (antigo.isEmpty()) return achados;
  if (const auto todos = ler_todos(antigo, cabecalho_antigo, entrada_antiga))
    for (const auto& e : *todos)
      if (e.caminho == caminho) achados.push_back(e);
  return achados;
}

bool gravar(const RegistroEpisodio& novo, const std::vector<RegistroEpisodio>& anteriores,
            const std::optional<RegistroEpisodio>& no_lugar) {
  std::string texto = std::string(cabecalho) + '\n' + linha_de(novo);
  // Keeps the file now in place recognisable until the new one replaces it. With `no_lugar` at
  // size 900, time 5, `novo` at 1000, 8 and earlier entries 700, 2 and 900, 5, the record gets
  // 1000, 8 and then 900, 5. If `novo` has the same size and time as the old file, only its own
  // entry is written, so one file never has two links.
  if (no_lugar)
    for (const auto& e : anteriores)
      if (mesmo_arquivo(e, *no_lugar) && !mesmo_arquivo(e, novo)) {
        texto += linha_de(e);
        // Stopping at one match limits the record to two entries, however often it is rewritten.
        break;
      }

  // Other copies read the record at every cycle: a refused replacement is tried again.
  return arquivo_inteiro::gravar(regras::texto_de(arquivo_de(novo.caminho)), texto, 5);
}

bool e_de_ontem(const std::vector<RegistroEpisodio>& registrados,
                const std::optional<RegistroEpisodio>& no_disco, const std::string& link) {
  if (!no_disco) return false;
  // The first entry with this path, size and time decides. No match gives false here and in
  // e_da_pagina(), so false from both means the record does not know the file.
  for (const auto& r : registrados)
    if (r.caminho == no_disco->caminho && mesmo_arquivo(r, *no_disco)) return r.link != link;
  return false;
}

std::optional<std::int64_t> publicado(const std::filesystem::path& caminho, const QString& antigo) {
  // The link plays no part in mesmo_arquivo(), so an empty one will do.
  const auto no_disco = medir(caminho, {});
  if (!no_disco) return std::nullopt;
  // An entry without a date does not end the search; a later one for the same file may have it.
  for (const auto& r : ler(caminho, antigo))
    if (mesmo_arquivo(r, *no_disco) && r.publicado > 0) return r.publicado;
  return std::nullopt;
}

bool e_da_pagina(const std::vector<RegistroEpisodio>& registrados,
                 const std::optional<RegistroEpisodio>& no_disco, const std::string& link) {
  if (!no_disco) return false;
  for (const auto& r : registrados)
    if (r.caminho == no_disco->caminho && mesmo_arquivo(r, *no_disco)) return r.link == link;
  return false;
}

}  // namespace registro_episodio
