#pragma once
// Small text helpers for protocol text (HTTP headers, hrefs, markup openings, file names): ASCII
// only and free of the C locale. <cctype>'s functions follow setlocale(), which QCoreApplication
// calls with the user's settings on Unix; under a Turkish locale std::tolower('I') is not 'i', so
// "LAST-MODIFIED" would not match "last-modified". Bytes of 0x80 and above (UTF-8, Latin-1's
// no-break space 0xA0) are never white space here and never change case.

#include <cstddef>
#include <string>
#include <string_view>

namespace ascii {

// HTML's ASCII white space: TAB, LF, FF, CR and SPACE. It holds HTTP's optional white space
// (SP, HTAB) and the line ends a header line may bring along; VT is not in it.
constexpr bool e_espaco(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// `s` without the white space at both ends.
constexpr std::string_view aparar(std::string_view s) noexcept {
  while (!s.empty() && e_espaco(s.front())) s.remove_prefix(1);
  while (!s.empty() && e_espaco(s.back())) s.remove_suffix(1);
  return s;
}

// 'A' to 'Z' in lower case; any other byte as it is.
constexpr char minuscula(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = minuscula(c);
  return r;
}

// Equal once both are in lower case.
constexpr bool iguais_sem_caixa(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

constexpr bool comeca_sem_caixa(std::string_view s, std::string_view inicio) noexcept {
  return s.size() >= inicio.size() && iguais_sem_caixa(s.substr(0, inicio.size()), inicio);
}

constexpr bool termina_sem_caixa(std::string_view s, std::string_view fim) noexcept {
  return s.size() >= fim.size() && iguais_sem_caixa(s.substr(s.size() - fim.size()), fim);
}

// `trecho` appears somewhere in `s`, case aside. An empty `trecho` appears in any `s`.
constexpr bool contem_sem_caixa(std::string_view s, std::string_view trecho) noexcept {
  if (trecho.size() > s.size()) return false;
  for (std::size_t i = 0; i + trecho.size() <= s.size(); ++i)
    if (iguais_sem_caixa(s.substr(i, trecho.size()), trecho)) return true;
  return false;
}

}  // namespace ascii
