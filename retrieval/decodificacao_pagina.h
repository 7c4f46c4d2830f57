#pragma once
// The link finder's bytes: which encoding a page is in (labels, the <meta> prescan), UTF-16
// turned into UTF-8 for the tokenizer, and an href's bytes decoded once its tag is complete.
// Why the tokenizer can read the other encodings' bytes as they are: docs/desenvolvimento.md,
// "The link finder".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace html {

enum class Codificacao : std::uint8_t {
  utf8,
  utf16le,
  utf16be,
  windows1252,
  iso8859_2,
  iso8859_15
};

// The Encoding Standard's "get an encoding": the label without surrounding white space, in any
// case. Labels of encodings not decoded here count as unknown.
std::optional<Codificacao> codificacao_do_rotulo(std::string_view rotulo);

// The HTML standard's "prescan a byte stream to determine its encoding", over the bytes given
// (at most the first 1024 of the page). Empty when they ran out before it decided: a result
// found before the end cannot change with more bytes, so it can run on what has arrived so far.
std::optional<Codificacao> previa_meta(std::string_view bytes);

// A kept value holds the page's bytes as they are, and each character the tokenizer itself
// produced (from a character reference, or U+FFFD for a NUL) as a 0x00 byte followed by the
// character in UTF-8; a NUL of the page never gets there as it is. This gives it in UTF-8, the
// page's bytes read in `codificacao` (ASCII-compatible: never UTF-16).
std::string decodificar_valor(std::string_view bruto, Codificacao codificacao);

// UTF-16 in pieces of any size to UTF-8; a byte or a lead surrogate waits for the next piece.
class Utf16 {
 public:
  explicit Utf16(bool big_endian) : be_(big_endian) {}
  void decodificar(std::string_view bytes, std::string& saida);

 private:
  bool be_;
  int byte_ = -1;      // a byte waiting for its pair
  char32_t alto_ = 0;  // a lead surrogate waiting for its trail
};

}  // namespace html
