/*
 * Turns page hrefs into request addresses and typed names into file paths, and classifies file
 * names and responses. For an href that href_qualifica() accepts, resolver_link() trims, joins and
 * encodes in that order. sufixo_parcial(), e_parcial_de() and episodio_do_parcial() share one
 * suffix layout, so a change to it has to reach all three. Results depend on the arguments alone.
 */
#include "retrieval/regras_episodio.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace regras {
namespace {

bool espaco_ascii(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result is a view into the caller's text, which has to outlive it.
std::string_view aparar(std::string_view s) {
  while (!s.empty() && espaco_ascii(s.front())) s.remove_prefix(1);
  while (!s.empty() && espaco_ascii(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, whatever the locale, so UTF-8 sequences survive and the length stays
// the same.
std::string minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return r;
}

bool precisa_codificar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    // '%' is left out on purpose of this list: encoding it would turn an existing "%20" into
    // "%2520".
    case '"': case '<': case '>': case '`': case '{': case '}': case '|': case '^': case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool href_qualifica(std::string_view href) {
  // A search, not a test of the ending, so "a.MP3?x=1" qualifies too.
  return minusculas(aparar(href)).find(".mp3") != std::string::npos;
}

std::string codificar_url(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(url.size());
  // As unsigned char, a byte past 0x7F stays positive and c >> 4 is a valid index into `hex`; the
  // bytes C3 A9 become "%C3%A9".
  for (unsigned char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (precisa_codificar(c)) {
      saida += '%';
      saida += hex[c >> 4];
      saida += hex[c & 0xF];
    } else {
      saida += static_cast<char>(c);
    }
  }
  return saida;
}

std::string resolver_link(std::string_view href, std::string_view origem) {
  href = aparar(href);
  if (href.starts_with("http")) return codificar_url(href);
  // `origem` has to bring its own final slash where one is needed: one ending in "/a" joined with
  // "b.mp3" ends in "/ab.mp3".
  std::string junto(origem);
  junto += href;
  return codificar_url(junto);
}

QString nome_final(const QString& digitado) {
  QString nome = digitado.trimmed();
  // An ending in capitals is kept as typed. Text that is empty after trimming becomes ".mp3",
  // which e_nome_de_episodio() accepts.
  if (!nome.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive)) nome += QStringLiteral(".mp3");
  return nome;
}

// std::filesystem takes and gives UTF-8 through its char8_t forms on every system, converting to
// the system's own spelling itself (UTF-16 on Windows, the bytes as they are elsewhere), so one
// path serves both.
std::filesystem::path caminho_de(const QString& texto) {
  const QByteArray utf8 = texto.toUtf8();
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                             static_cast<std::size_t>(utf8.size())));
}

QString texto_de(const std::filesystem::path& caminho) {
  const std::u8string utf8 = caminho.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                           static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path juntar_caminho(const QString& pasta, const QString& nome) {
  // The / operator adds a separator only where `pasta` lacks one, and an empty `pasta` leaves
  // `nome` alone.
  return caminho_de(pasta) / caminho_de(nome);
}

std::string sufixo_parcial(std::uint32_t aleatorio) {
  char texto[16];
  // Zero padding fixes the width that e_parcial_de() counts on: 255 gives ".000000ff.part".
  std::snprintf(texto, sizeof texto, "%08x", static_cast<unsigned>(aleatorio));
  return std::string(".") + texto + ".part";
}

bool e_parcial_de(std::string_view arquivo, std::string_view nome) {
  constexpr std::size_t sufixo = 1 + 8 + 5;  // ".xxxxxxxx.part"
  // The exact size makes the fixed positions below valid: in the 14 characters left, the dot is at
  // 0, the digits at 1 to 8 and ".part" starts at 9.
  if (arquivo.size() != nome.size() + sufixo || arquivo.substr(0, nome.size()) != nome) return false;
  const std::string_view resto = arquivo.substr(nome.size());
  if (resto.front() != '.' || resto.substr(9) != ".part") return false;
  return std::all_of(resto.begin() + 1, resto.begin() + 9,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool e_nome_de_episodio(std::string_view nome) {
  constexpr std::string_view extensao = ".mp3";
  return nome.size() >= extensao.size() && minusculas(nome.substr(nome.size() - extensao.size())) == extensao;
}

std::optional<std::string_view> episodio_do_parcial(std::string_view arquivo) {
  constexpr std::size_t sufixo = 1 + 8 + 5;
  // Without this test the unsigned subtraction below would wrap around for a short name.
  if (arquivo.size() < sufixo) return std::nullopt;
  // From the 19 characters of "a.mp3.0000002a.part" the first 5 remain, "a.mp3". The result is a
  // view into `arquivo`.
  const std::string_view nome = arquivo.substr(0, arquivo.size() - sufixo);
  if (!e_nome_de_episodio(nome) || !e_parcial_de(arquivo, nome)) return std::nullopt;
  return nome;
}

bool e_pagina(std::string_view content_type) {
  const std::string tipo = minusculas(aparar(content_type.substr(0, content_type.find(';'))));
  return tipo == "text/html" || tipo == "application/xhtml+xml";
}

namespace {

// The first characters of `b` as ASCII, a byte-order mark decoded and dropped; a character past
// ASCII ends it, as '\x80'.
std::string texto_inicial(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  const bool le = b.starts_with("\xFF\xFE"), be = b.starts_with("\xFE\xFF");
  // Without a UTF-16 mark the bytes are copied unchanged, those past ASCII included.
  if (!le && !be) return std::string(b);
  std::string texto;
  for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
    const unsigned char baixo = b[le ? i : i + 1], alto = b[le ? i + 1 : i];
    if (alto != 0 || baixo >= 0x80) {
      texto += '\x80';
      break;
    }
    texto += static_cast<char>(baixo);
  }
  return texto;
}

bool letra_ou_digito(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool e_documento_de_texto(std::string_view inicio) {
  // The limit counts bytes before decoding, so UTF-16 text gives at most 2047 characters.
  const std::string texto = texto_inicial(inicio.substr(0, inicio_examinado));
  std::string_view t = texto;
  const auto pular_espaco = [&t] {
    while (!t.empty() && espaco_ascii(t.front())) t.remove_prefix(1);
  };
  pular_espaco();
  if (t.empty()) return false;
  const char abre = t.front();
  if (abre == '{' || abre == '[') {
    t.remove_prefix(1);
    pular_espaco();
    if (t.empty()) return true;  // a document cut short
    // A bracket alone proves little: "[1" looks like JSON, while "[x" or "{a" does not and is let
    // through.
    const std::string_view segue = abre == '{' ? "\"}" : "{[]\"-0123456789tfn";
    return segue.find(t.front()) != std::string_view::npos;
  }
  if (abre != '<') return false;
  const std::string marca = minusculas(t.substr(0, 16));
  // Tested apart from the names below because a comment may run straight into a letter, as in
  // "<!--x", which the whole-name check would turn down.
  if (marca.starts_with("<!--")) return true;
  for (const std::string_view nome : {"<!doctype", "<?xml", "<html", "<head", "<body", "<title",
                                      "<meta", "<script", "<style", "<error"}) {
    // The name whole: "<html>" or "<html lang=...>", not "<htmlx".
    if (marca.starts_with(nome) && (marca.size() == nome.size() || !letra_ou_digito(marca[nome.size()])))
      return true;
  }
  return false;
}

bool deve_pular(bool arquivo_existe, bool auto_mode, bool botao_habilitado) {
  return arquivo_existe && auto_mode && botao_habilitado;
}

std::optional<std::uint64_t> ler_tamanho(const std::optional<std::string>& valor) {
  if (!valor) return 0;
  const std::string_view texto = aparar(*valor);
  if (texto.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  // Everything must be consumed: "12, 12" stops at the comma and has no reading.
  if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return n;
}

double fracao(std::uint64_t recebidos, std::uint64_t total) {
  // Zero stands for an unknown length and gives an empty bar; with a known one, 150 bytes of 100
  // still give 1.0.
  if (total == 0) return 0.0;
  return std::min(1.0, static_cast<double>(recebidos) / static_cast<double>(total));
}

}  // namespace regras
