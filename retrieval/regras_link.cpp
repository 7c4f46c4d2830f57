/*
 * Tests an href for ".mp3" and builds its request address: resolver_link() trims and joins, then
 * sends the whole result, `origem` included, through codificar_url().
 */
#include "retrieval/regras_link.h"

#include "retrieval/texto_ascii.h"

namespace regras {
namespace {

bool precisa_codificar(unsigned char c) {
  // '%' is not in the set, so "%20" stays as it is instead of becoming "%2520".
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"': case '<': case '>': case '`': case '{': case '}': case '|': case '^': case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool href_qualifica(std::string_view href) {
  return ascii::contem_sem_caixa(ascii::aparar(href), ".mp3");
}

std::string codificar_url(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(url.size());
  for (unsigned char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (precisa_codificar(c)) {
      saida += '%';
      // Unsigned bytes keep both indexes within 0 to 15: 0xC3 gives "%C3".
      saida += hex[c >> 4];
      saida += hex[c & 0xF];
    } else {
      saida += static_cast<char>(c);
    }
  }
  return saida;
}

std::string resolver_link(std::string_view href, std::string_view origem) {
  href = ascii::aparar(href);
  if (href.starts_with("http")) return codificar_url(href);
  std::string junto(origem);
  junto += href;
  return codificar_url(junto);
}

}  // namespace regras
