#pragma once
// The ASCII classes the link finder's pieces branch on (the HTML standard's "ASCII whitespace",
// "ASCII alpha" and so on), over the engine's one ASCII set (texto_ascii.h), for the tokenizer's
// characters (a byte, or -1 past the end); and UTF-8 output. The finder never asks the C library:
// its classes follow the locale, and the standard's do not.

#include "retrieval/texto_ascii.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

inline bool espaco(int c) { return c >= 0 && ascii::e_espaco(static_cast<char>(c)); }
inline bool maiuscula(int c) { return c >= 'A' && c <= 'Z'; }
inline bool letra(int c) { return maiuscula(c) || (c >= 'a' && c <= 'z'); }
inline bool digito(int c) { return c >= '0' && c <= '9'; }
inline bool alfanumerico(int c) { return letra(c) || digito(c); }
inline int hexadecimal(int c) {
  if (digito(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline char minuscula(int c) { return ascii::minuscula(static_cast<char>(c)); }

inline void por_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of a UTF-8 sequence from its first byte (of a valid sequence).
inline std::size_t tamanho_utf8(unsigned char inicial) {
  return inicial < 0x80 ? 1 : inicial < 0xE0 ? 2 : inicial < 0xF0 ? 3 : 4;
}

constexpr std::string_view substituto = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace html
