// lirovadek-link [--charset NAME] [--piece-size N | --random-pieces SEED] FILE
//
// Prints the href the program would take from a page: the first one regras::href_qualifica
// accepts, as the page has it (character references decoded, before any origin is put in
// front), then a newline, and exits 0; prints nothing and exits 1 when none qualifies; exits 2
// with a one-line message on a usage or read error. FILE is "-" for standard input. The page is
// fed to LeitorLinks whole, in pieces of N bytes, or in pseudo-random pieces (1 to 64 bytes)
// drawn from SEED, as the network might deliver it.

#include "retrieval/leitor_links.h"
#include "retrieval/regras_link.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

int uso(const char* mensagem) {
  std::fprintf(stderr, "lirovadek-link: %s (usage: lirovadek-link [--charset NAME] "
                       "[--piece-size N | --random-pieces SEED] FILE)\n", mensagem);
  return 2;
}

bool numero(std::string_view texto, unsigned long long& valor) {
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  return erro == std::errc() && fim == texto.data() + texto.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::string charset;
  unsigned long long tamanho = 0, semente = 0;
  bool aleatorio = false;
  const char* arquivo = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool com_valor = arg == "--charset" || arg == "--piece-size" || arg == "--random-pieces";
    if (com_valor && i + 1 >= argc) return uso("missing value");
    if (arg == "--charset") {
      charset = argv[++i];
    } else if (arg == "--piece-size") {
      if (!numero(argv[++i], tamanho) || tamanho == 0 || aleatorio) return uso("bad --piece-size");
    } else if (arg == "--random-pieces") {
      if (!numero(argv[++i], semente) || tamanho != 0) return uso("bad --random-pieces");
      aleatorio = true;
    } else if (arg != "-" && arg.starts_with("-")) {
      return uso("unknown option");
    } else if (arquivo) {
      return uso("more than one file");
    } else {
      arquivo = argv[i];
    }
  }
  if (!arquivo) return uso("no file");

  const bool padrao = std::strcmp(arquivo, "-") == 0;
  std::FILE* entrada = padrao ? stdin : std::fopen(arquivo, "rb");
  if (!entrada) return uso("cannot open the file");
  std::string pagina;
  char bloco[64 * 1024];
  for (std::size_t n; (n = std::fread(bloco, 1, sizeof bloco, entrada)) > 0;) pagina.append(bloco, n);
  const bool falhou = std::ferror(entrada);
  if (!padrao) std::fclose(entrada);
  if (falhou) return uso("cannot read the file");

  LeitorLinks leitor(regras::href_qualifica, charset);
  std::mt19937_64 sorteio(semente);
  std::string_view resto = pagina;
  while (!resto.empty()) {
    std::size_t n = resto.size();
    if (aleatorio) n = 1 + sorteio() % 64;
    else if (tamanho) n = static_cast<std::size_t>(std::min<unsigned long long>(tamanho, n));
    n = std::min(n, resto.size());
    if (leitor.alimentar(resto.substr(0, n))) break;
    resto.remove_prefix(n);
  }
  if (!leitor.terminar()) return 1;
  std::fwrite(leitor.href()->data(), 1, leitor.href()->size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}
