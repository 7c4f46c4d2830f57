// Character references in the values the tokenizer keeps: the standard's states that read them
// and what each puts in the value. Named ones are matched a character at a time against the
// sorted table, so a reference split between two pieces of the page reads as a whole one.

#include <algorithm>
#include <string_view>

#include "retrieval/caracteres_html.h"
#include "retrieval/tokenizador_html.h"

namespace html {

namespace {

struct Referencia {
  std::string_view nome;
  std::string_view valor;
};
constexpr Referencia referencias[] = {
#include "retrieval/referencias_nomeadas.inc"
};
constexpr std::size_t numero_de_referencias = sizeof(referencias) / sizeof(referencias[0]);

}  // namespace

Tokenizador::Passo Tokenizador::referencia(unsigned char c) {
  if (alfanumerico(c)) {
    ref_lido_.clear();
    ref_de_ = 0;
    ref_ate_ = numero_de_referencias;
    casou_ = 0;
    estado_ = Estado::referencia_nomeada;
  } else if (c == '#') {
    ref_lido_.assign(1, '#');  // not = "#": GCC 12 then warns of a memcpy overlap it imagines
    numero_ = 0;
    estado_ = Estado::referencia_numerica;
    return Passo::seguinte;
  } else {
    guardar('&');
    estado_ = retorno_;
  }
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::referencia_nomeada(unsigned char c) {
  // The entries whose names begin with what was read, and then this character.
  const std::size_t n = ref_lido_.size();
  auto chave = [n](const Referencia& r) {
    return r.nome.size() > n ? static_cast<unsigned char>(r.nome[n]) : -1;
  };
  const auto* de =
      std::lower_bound(referencias + ref_de_, referencias + ref_ate_, static_cast<int>(c),
                       [&](const Referencia& r, int v) { return chave(r) < v; });
  const auto* ate = std::upper_bound(de, referencias + ref_ate_, static_cast<int>(c),
                                     [&](int v, const Referencia& r) { return v < chave(r); });
  if (de == ate) {
    // c is not part of it: it goes back to the value's state.
    resolver_referencia_nomeada(c);
    estado_ = retorno_;
    return Passo::de_novo;
  }
  ref_lido_ += static_cast<char>(c);
  ref_de_ = static_cast<std::size_t>(de - referencias);
  ref_ate_ = static_cast<std::size_t>(ate - referencias);
  if (de->nome.size() == n + 1) {
    casou_ = n + 1;
    casou_em_ = ref_de_;
  }
  if (c == ';') {
    resolver_referencia_nomeada(-1);
    estado_ = retorno_;
  }
  return Passo::seguinte;
}

// The longest name read that is an entry, once the next character continues none (or a ";"
// ended one): decoded, or, when it has no ";" and "=" or a letter or digit follows it, left as
// it was (the rule for attributes). What was read past it goes back to the value as it was:
// the standard's ambiguous ampersand state, whose letters and digits the value takes as they
// are, is the value's own state here.
void Tokenizador::resolver_referencia_nomeada(int seguinte) {
  if (casou_ == 0) {
    guardar('&');
    guardar_texto(ref_lido_);
    return;
  }
  const Referencia& r = referencias[casou_em_];
  const int depois =
      casou_ < ref_lido_.size() ? static_cast<unsigned char>(ref_lido_[casou_]) : seguinte;
  if (r.nome.back() != ';' && (depois == '=' || alfanumerico(depois))) {
    guardar('&');
    guardar_texto(ref_lido_);
    return;
  }
  // The value in UTF-8, each character marked as the tokenizer's own.
  for (std::size_t i = 0; i < r.valor.size();) {
    const std::size_t n = tamanho_utf8(static_cast<unsigned char>(r.valor[i]));
    if (destino_->size() + 1 + n > limite_) {
      if (destino_ == &href_) href_longo_ = true;
      return;
    }
    *destino_ += '\0';
    destino_->append(r.valor.substr(i, n));
    i += n;
  }
  guardar_texto(std::string_view(ref_lido_).substr(casou_));
}

Tokenizador::Passo Tokenizador::referencia_numerica(unsigned char c) {
  if (c == 'x' || c == 'X') {
    ref_lido_ += static_cast<char>(c);
    estado_ = Estado::inicio_de_referencia_hexadecimal;
    return Passo::seguinte;
  }
  estado_ = Estado::inicio_de_referencia_decimal;
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::inicio_de_referencia_hexadecimal(unsigned char c) {
  if (hexadecimal(c) >= 0) {
    estado_ = Estado::referencia_hexadecimal;
  } else {
    guardar('&');
    guardar_texto(ref_lido_);
    estado_ = retorno_;
  }
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::inicio_de_referencia_decimal(unsigned char c) {
  if (digito(c)) {
    estado_ = Estado::referencia_decimal;
  } else {
    guardar('&');
    guardar_texto(ref_lido_);
    estado_ = retorno_;
  }
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::referencia_hexadecimal(unsigned char c) {
  return digito_de_referencia(c, hexadecimal(c));
}

Tokenizador::Passo Tokenizador::referencia_decimal(unsigned char c) {
  return digito_de_referencia(c, digito(c) ? c - '0' : -1);
}

// A digit (-1 for none) of a numeric reference, in the base of the state. A number past the
// last code point stays past it, however many digits follow.
Tokenizador::Passo Tokenizador::digito_de_referencia(unsigned char c, int digito) {
  if (digito >= 0) {
    const char32_t base = estado_ == Estado::referencia_hexadecimal ? 16 : 10;
    numero_ = std::min<char32_t>(numero_ * base + static_cast<char32_t>(digito), 0x110000);
    return Passo::seguinte;
  }
  fim_de_referencia_numerica();
  estado_ = retorno_;
  return c == ';' ? Passo::seguinte : Passo::de_novo;
}

// The numeric character reference end state: it reads no character of its own.
void Tokenizador::fim_de_referencia_numerica() {
  static constexpr char16_t c1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  char32_t c = numero_;
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    c = 0xFFFD;
  else if (c >= 0x80 && c <= 0x9F)
    c = c1[c - 0x80];
  guardar_caractere(c);
}

}  // namespace html
