// libFuzzer target: whatever the bytes, LeitorLinks gives the same answer, and hands the same
// hrefs to the acceptor in the same order, whether the page comes whole, byte by byte or in
// random pieces; and alimentar()/terminar() agree with href().
//
// The first byte picks the header's charset label, the next four seed the random cuts; the rest
// is the page. Run by `bash scripts/dev.sh fuzz [SECONDS] leitor_links`, seeds in
// tests/fuzz/leitor_links/.

#include "retrieval/leitor_links.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

struct Leitura {
  std::optional<std::string> href;
  std::string oferecidos;
};

bool contem_mp3(std::string_view href) {
  std::string minusculo(href);
  for (char& c : minusculo)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return minusculo.find(".mp3") != std::string::npos;
}

void exigir(bool condicao) {
  if (!condicao) std::abort();
}

// n == 0: whole; otherwise pieces of 1..n bytes drawn from `semente` (n == 1: byte by byte).
Leitura ler(std::string_view pagina, const std::string& charset, std::size_t n, std::uint32_t semente) {
  Leitura leitura;
  LeitorLinks leitor(
      [&](std::string_view href) {
        leitura.oferecidos.append(href).push_back('\0');
        return contem_mp3(href);
      },
      charset);
  std::mt19937 sorteio(semente);
  bool achou = false;
  while (!pagina.empty()) {
    const std::size_t tamanho = n == 0 ? pagina.size() : std::min<std::size_t>(pagina.size(), 1 + sorteio() % n);
    const bool agora = leitor.alimentar(pagina.substr(0, tamanho));
    exigir(agora == leitor.href().has_value());
    exigir(!achou || agora);  // once found, always found
    achou = agora;
    pagina.remove_prefix(tamanho);
  }
  exigir(leitor.terminar() == leitor.href().has_value());
  exigir(!achou || leitor.href().has_value());
  leitura.href = leitor.href();
  return leitura;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 5) return 0;
  static const std::string rotulos[] = {"", "", "", "utf-8", "latin1", "utf-16le", "utf-16be", "iso-8859-2", "x-nada"};
  const std::string& charset = rotulos[dados[0] % (sizeof(rotulos) / sizeof(rotulos[0]))];
  std::uint32_t semente;
  std::memcpy(&semente, dados + 1, sizeof(semente));
  const std::string_view pagina(reinterpret_cast<const char*>(dados + 5), tamanho - 5);

  const Leitura inteira = ler(pagina, charset, 0, 0);
  for (std::size_t n : {std::size_t(1), std::size_t(7), std::size_t(300)}) {
    const Leitura cortada = ler(pagina, charset, n, semente);
    exigir(cortada.href == inteira.href);
    exigir(cortada.oferecidos == inteira.oferecidos);
  }
  return 0;
}
