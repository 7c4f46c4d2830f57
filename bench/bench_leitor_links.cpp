// What the link finder costs on pages built to be hard: one huge attribute (an href, past its
// cap, or any other), one tag with a huge run of attributes, a huge comment, fed byte by byte or
// whole. Time per byte should not grow with the size: compare the two sizes of each.

#include "retrieval/leitor_links.h"
#include "retrieval/regras_link.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string pagina(int tipo, std::size_t tamanho) {
  switch (tipo) {
    case 0: return "<a href=\"/" + std::string(tamanho, 'x') + ".mp3\">";
    case 1: return "<a title=\"" + std::string(tamanho, '&') + "\">";
    case 2: {
      std::string p = "<a";
      while (p.size() < tamanho) p += " data-x=&amp y='2'";
      return p + ">";
    }
    default: return "<!--" + std::string(tamanho, '-') + "x-->";
  }
}

const char* nomes[] = {"href", "outro atributo", "atributos", "comentario"};

void ler(benchmark::State& estado, std::size_t pedaco) {
  const int tipo = static_cast<int>(estado.range(0));
  const std::string p = pagina(tipo, static_cast<std::size_t>(estado.range(1)));
  for (auto _ : estado) {
    LeitorLinks leitor(regras::href_qualifica);
    for (std::size_t i = 0; i < p.size(); i += pedaco) leitor.alimentar(std::string_view(p).substr(i, pedaco));
    benchmark::DoNotOptimize(leitor.terminar());
  }
  estado.SetLabel(nomes[tipo]);
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * p.size()));
}

void BM_tag_byte_a_byte(benchmark::State& s) { ler(s, 1); }
void BM_tag_inteira(benchmark::State& s) { ler(s, std::string::npos); }
BENCHMARK(BM_tag_byte_a_byte)->ArgsProduct({{0, 1, 2, 3}, {1 << 20, 4 << 20}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tag_inteira)->ArgsProduct({{0, 1, 2, 3}, {30 << 20}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
