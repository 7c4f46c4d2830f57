/*
 * Finds which encoding a page declares and turns its bytes into UTF-8. previa_meta runs Previa
 * over the raw bytes until a meta tag names an encoding, and codificacao_do_rotulo maps the name
 * through a table. Decoding then takes one of two ways: decodificar_valor converts a whole value
 * in an encoding that keeps ASCII bytes as they are, while Utf16 converts a stream piece by piece,
 * carrying its state between calls. Malformed input becomes replacement characters instead of an
 * error.
 */
#include "retrieval/decodificacao_pagina.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "retrieval/caracteres_html.h"

namespace html {

namespace {

struct Rotulo {
  std::string_view nome;
  Codificacao codificacao;
};
// Must be sorted by name in byte order and in lower case: codificacao_do_rotulo does a binary
// search here with a lowered name.
constexpr Rotulo rotulos[] = {
#define LIROVADEK_ROTULOS
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_ROTULOS
};

// Indexed by the byte less 0x80, as are the two tables below: byte 0xE7 is entry 0x67. ASCII bytes
// have no entry.
constexpr std::uint16_t tabela_windows1252[128] = {
#define LIROVADEK_TABELA_WINDOWS1252
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_WINDOWS1252
};
constexpr std::uint16_t tabela_iso8859_2[128] = {
#define LIROVADEK_TABELA_ISO8859_2
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_ISO8859_2
};
constexpr std::uint16_t tabela_iso8859_15[128] = {
#define LIROVADEK_TABELA_ISO8859_15
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_ISO8859_15
};

// Decodes a run of bytes of 0x80 and above (never split between two runs: an ASCII byte or the
// end of a value ends an incomplete UTF-8 sequence as it would in the whole stream).
void decodificar_bytes(std::string_view bytes, Codificacao codificacao, std::string& saida) {
  // Any encoding without a table here falls through to the UTF-8 branch.
  const std::uint16_t* tabela = codificacao == Codificacao::iso8859_2     ? tabela_iso8859_2
                                : codificacao == Codificacao::iso8859_15  ? tabela_iso8859_15
                                : codificacao == Codificacao::windows1252 ? tabela_windows1252
                                                                          : nullptr;
  if (tabela) {
    for (unsigned char b : bytes) por_utf8(saida, tabela[b - 0x80]);
    return;
  }
  // UTF-8, each maximal invalid subpart one replacement character.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t tamanho = 0;
    // Bounds for the second byte only. The lead bytes E0 and F0 narrow them to refuse overlong
    // forms, ED to refuse surrogates, and F4 to refuse values above 10FFFF. Later bytes may be
    // anything from 80 to BF.
    unsigned char menor = 0x80, maior = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      tamanho = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      tamanho = 3;
      if (c == 0xE0) menor = 0xA0;
      if (c == 0xED) maior = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      tamanho = 4;
      if (c == 0xF0) menor = 0x90;
      if (c == 0xF4) maior = 0x8F;
    }
    // Counts the bytes that fit so far. A lead byte that can start nothing (a stray 80, C0, F5)
    // leaves it at 0.
    std::size_t bons = tamanho ? 1 : 0;
    while (bons < tamanho && i + bons < bytes.size()) {
      const auto d = static_cast<unsigned char>(bytes[i + bons]);
      if (bons == 1 ? (d < menor || d > maior) : (d < 0x80 || d > 0xBF)) break;
      ++bons;
    }
    if (tamanho && bons == tamanho) {
      saida.append(bytes.substr(i, tamanho));
      i += tamanho;
    } else {
      saida += substituto;
      // Skips just the bytes that fitted, and at least one so that the loop advances. F0 9F 98 cut
      // short gives one replacement; E0 80 80 gives three, as 80 is below E0's bound of A0 and
      // each 80 then fails alone.
      i += std::max<std::size_t>(bons, 1);
    }
  }
}

// The prescan's loop ends only by finding an encoding or by running out of bytes (Acabou).
class Previa {
 public:
  explicit Previa(std::string_view bytes) : b_(bytes) {}

  // Thrown by em() on a read past the end, from whatever depth the scan has reached, and caught in
  // previa_meta. A meta tag cut off before its '>' therefore declares nothing.
  struct Acabou {};

  // Each branch leaves p_ on the last byte it has dealt with, usually the closing '>', because the
  // loop's own ++p_ steps past it.
  Codificacao varrer() {
    for (;; ++p_) {
      if (em(p_) != '<') continue;
      const int c1 = em(p_ + 1);
      if (c1 == '!' && em(p_ + 2) == '-' && em(p_ + 3) == '-') {
        const std::size_t fim = b_.find("-->", p_ + 4);
        if (fim == std::string_view::npos) throw Acabou{};
        p_ = fim + 2;
      } else if (minuscula(c1) == 'm' && minuscula(em(p_ + 2)) == 'e' &&
                 minuscula(em(p_ + 3)) == 't' && minuscula(em(p_ + 4)) == 'a' &&
                 (espaco(em(p_ + 5)) || em(p_ + 5) == '/')) {
        // Passes "<meta" and the space or slash after it, so that meta() starts at the attributes.
        p_ += 6;
        if (std::optional<Codificacao> achada = meta()) return *achada;
      } else if (letra(c1) || (c1 == '/' && letra(em(p_ + 2)))) {
        while (!espaco(em(p_)) && em(p_) != '>') ++p_;
        // Another tag's attributes are read and thrown away rather than skipped to the next '>',
        // so that a '>' or a "<meta" inside a quoted value is not taken for markup.
        std::string nome, valor;
        while (atributo(nome, valor)) {
        }
      } else if (c1 == '!' || c1 == '/' || c1 == '?') {
        const std::size_t fim = b_.find('>', p_ + 1);
        if (fim == std::string_view::npos) throw Acabou{};
        p_ = fim;
      }
    }
  }

 private:
  int em(std::size_t p) const {
    if (p >= b_.size()) throw Acabou{};
    return static_cast<unsigned char>(b_[p]);
  }

  // The attributes of a <meta>, and whether they declare an encoding decoded here.
  std::optional<Codificacao> meta() {
    // The first attribute of a name wins; repeats are ignored.
    std::vector<std::string> vistos;
    bool pragma = false;
    enum { nulo, falhou, achado } estado_charset = nulo;
    // Where the encoding came from: -1 nowhere, 0 a charset attribute, 1 a content attribute,
    // which counts only together with http-equiv="content-type". The two may come in either order,
    // hence the check after the loop.
    int precisa_pragma = -1;
    Codificacao charset = Codificacao::utf8;
    std::string nome, valor;
    while (atributo(nome, valor)) {
      if (std::find(vistos.begin(), vistos.end(), nome) != vistos.end()) continue;
      vistos.push_back(nome);
      if (nome == "http-equiv") {
        if (valor == "content-type") pragma = true;
      } else if (nome == "content") {
        // A charset attribute already seen, even one with an unknown label, keeps content from
        // being used. One that comes later replaces what content gave.
        if (estado_charset == nulo) {
          if (std::optional<Codificacao> c = do_content(valor)) {
            charset = *c;
            estado_charset = achado;
            precisa_pragma = 1;
          }
        }
      } else if (nome == "charset") {
        const std::optional<Codificacao> c = rotulo(valor);
        estado_charset = c ? achado : falhou;
        if (c) charset = *c;
        precisa_pragma = 0;
      }
    }
    if (precisa_pragma < 0 || (precisa_pragma == 1 && !pragma) || estado_charset != achado)
      return std::nullopt;
    // The prescan could read this tag as ASCII bytes, so the page cannot really be UTF-16.
    if (charset == Codificacao::utf16le || charset == Codificacao::utf16be)
      return Codificacao::utf8;
    return charset;
  }

  static std::optional<Codificacao> rotulo(std::string_view valor) {
    if (ascii::aparar(valor) == "x-user-defined") return Codificacao::windows1252;  // as the prescan maps it
    return codificacao_do_rotulo(valor);
  }

  // "Extracting a character encoding from a meta element", on a value already in lower case.
  static std::optional<Codificacao> do_content(std::string_view s) {
    std::size_t p = 0;
    for (;;) {
      const std::size_t achado = s.find("charset", p);
      if (achado == std::string_view::npos) return std::nullopt;
      p = achado + 7;
      while (p < s.size() && espaco(static_cast<unsigned char>(s[p]))) ++p;
      // A "charset" without '=' is passed over and the search goes on after it. From "text/html;
      // charset=iso-8859-1; x" the label taken is "iso-8859-1".
      if (p >= s.size() || s[p] != '=') continue;
      ++p;
      while (p < s.size() && espaco(static_cast<unsigned char>(s[p]))) ++p;
      if (p >= s.size()) return std::nullopt;
      if (s[p] == '"' || s[p] == '\'') {
        const std::size_t fim = s.find(s[p], p + 1);
        if (fim == std::string_view::npos) return std::nullopt;
        return rotulo(s.substr(p + 1, fim - p - 1));
      }
      const std::size_t fim = s.find_first_of("\t\n\f\r ;", p);
      return rotulo(s.substr(p, fim == std::string_view::npos ? std::string_view::npos : fim - p));
    }
  }

  // "Get an attribute": false when there is none (at a '>').
  bool atributo(std::string& nome, std::string& valor) {
    while (espaco(em(p_)) || em(p_) == '/') ++p_;
    if (em(p_) == '>') return false;
    nome.clear();
    valor.clear();
    for (;; ++p_) {
      const int c = em(p_);
      // An '=' ends the name only when there is one; a leading '=' becomes part of the name.
      if (c == '=' && !nome.empty()) {
        ++p_;
        return valor_do_atributo(valor);
      }
      if (espaco(c)) break;
      // The '/' or '>' is left unread: the next call skips the slash, or returns false at the '>'.
      if (c == '/' || c == '>') return true;
      nome += minuscula(c);
    }
    while (espaco(em(p_))) ++p_;
    if (em(p_) != '=') return true;
    ++p_;
    return valor_do_atributo(valor);
  }

  // Appends the value in lower case, which the comparisons in meta() and do_content() rely on. An
  // unquoted value ends at a space or '>', not at a slash, and that '>' stays for the next
  // atributo() call.
  bool valor_do_atributo(std::string& valor) {
    while (espaco(em(p_))) ++p_;
    const int c = em(p_);
    if (c == '"' || c == '\'') {
      for (++p_; em(p_) != c; ++p_) valor += minuscula(em(p_));
      ++p_;
      return true;
    }
    if (c == '>') return true;
    for (; !espaco(em(p_)) && em(p_) != '>'; ++p_) valor += minuscula(em(p_));
    return true;
  }

  std::string_view b_;
  std::size_t p_ = 0;
};

}  // namespace

// Nothing found is an ordinary result, for the caller to choose another encoding.
std::optional<Codificacao> previa_meta(std::string_view bytes) {
  try {
    return Previa(bytes).varrer();
  } catch (const Previa::Acabou&) {
    return std::nullopt;
  }
}

std::optional<Codificacao> codificacao_do_rotulo(std::string_view rotulo) {
  rotulo = ascii::aparar(rotulo);
  // A name over 32 bytes is refused before it is copied, so no longer label in the table could
  // ever be found.
  if (rotulo.empty() || rotulo.size() > 32) return std::nullopt;
  const std::string minusculo = ascii::minusculas(rotulo);
  const auto* fim = std::end(rotulos);
  const auto* r =
      std::lower_bound(std::begin(rotulos), fim, minusculo,
                       [](const Rotulo& a, const std::string& b) { return a.nome < b; });
  if (r == fim || r->nome != minusculo) return std::nullopt;
  return r->codificacao;
}

std::string decodificar_valor(std::string_view bruto, Codificacao codificacao) {
  std::string saida;
  saida.reserve(bruto.size());
  std::size_t i = 0;
  while (i < bruto.size()) {
    const auto b = static_cast<unsigned char>(bruto[i]);
    // A zero byte is a mark, not text: it is dropped, and the character after it is copied as it
    // stands, without decoding.
    if (b == 0) {
      const std::size_t n =
          std::min(tamanho_utf8(static_cast<unsigned char>(bruto[i + 1])), bruto.size() - i - 1);
      saida.append(bruto.substr(i + 1, n));
      i += 1 + n;
    } else if (b < 0x80) {
      saida += static_cast<char>(b);
      ++i;
    } else {
      std::size_t fim = i;
      while (fim < bruto.size() && static_cast<unsigned char>(bruto[fim]) >= 0x80) ++fim;
      // The whole run goes in one call, since a multi-byte sequence split in two would come out as
      // replacements.
      decodificar_bytes(bruto.substr(i, fim - i), codificacao, saida);
      i = fim;
    }
  }
  return saida;
}

// Bytes may be cut anywhere between calls: byte_ holds the first half of a unit (-1 when none) and
// alto_ a high surrogate awaiting its pair (0 when none).
void Utf16::decodificar(std::string_view bytes, std::string& saida) {
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (byte_ < 0) {
      byte_ = b;
      continue;
    }
    const char32_t unidade = be_ ? (static_cast<char32_t>(byte_) << 8 | b)
                                 : (static_cast<char32_t>(b) << 8 | static_cast<char32_t>(byte_));
    byte_ = -1;
    if (alto_) {
      const char32_t alto = std::exchange(alto_, 0);
      if (unidade >= 0xDC00 && unidade <= 0xDFFF) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        por_utf8(saida, 0x10000 + ((alto - 0xD800) << 10) + (unidade - 0xDC00));
        continue;
      }
      saida += substituto;  // and the unit is read afresh
    }
    if (unidade >= 0xD800 && unidade <= 0xDBFF)
      alto_ = unidade;
    else if (unidade >= 0xDC00 && unidade <= 0xDFFF)
      saida += substituto;
    else
      por_utf8(saida, unidade);
  }
}

}  // namespace html
