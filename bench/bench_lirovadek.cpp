// What a watchdog cycle and a download cost, each beside its baseline in the same run:
// - finding the link in a large page that is parsed as it arrives, stopping at the link, beside
//   parsing the same page to its end (the ratio is what stopping early saves);
// - receiving an episode through the program's HTTP adaptor into a file, beside a plain
//   blocking libcurl transfer of the same body into a file (the ratio is the adaptor's cost).

#include "apoio/servidor_teste.h"
#include "retrieval/cliente_http.h"
#include "retrieval/leitor_links.h"
#include "retrieval/regras_link.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace {

std::string pagina(std::size_t tamanho, bool link_no_fim) {
  const std::string link = "<a href=\"/audio/voz.mp3\">Baixar</a>";
  std::string p = "<html><head><title>A Voz</title></head><body>";
  if (!link_no_fim) p += link;
  while (p.size() < tamanho)
    p += "<div class=\"item\"><a href=\"/programas/outro.html\">Outro programa</a><p>texto "
         "qualquer &amp; mais texto</p></div>\n";
  if (link_no_fim) p += link;
  return p + "</body></html>";
}

void procurar(benchmark::State& estado, bool link_no_fim) {
  const std::string p = pagina(4 << 20, link_no_fim);
  constexpr std::size_t pedaco = 16 * 1024;  // what the network typically hands over at once
  for (auto _ : estado) {
    LeitorLinks leitor(regras::href_qualifica);
    std::size_t lidos = 0;
    for (; lidos < p.size(); lidos += pedaco)
      if (leitor.alimentar(std::string_view(p).substr(lidos, pedaco))) break;
    benchmark::DoNotOptimize(leitor.terminar());
    estado.counters["bytes_lidos"] = static_cast<double>(std::min(lidos + pedaco, p.size()));
  }
}
void BM_link_parando_no_link(benchmark::State& s) { procurar(s, false); }
void BM_link_pagina_inteira(benchmark::State& s) { procurar(s, true); }
BENCHMARK(BM_link_parando_no_link)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_link_pagina_inteira)->Unit(benchmark::kMillisecond);

constexpr std::size_t tamanho_episodio = 64 << 20;

teste::Servidor& servidor() {
  static teste::Servidor s;
  static const bool pronto = [] {
    s.rota("/voz.mp3", teste::responder(200, std::string(tamanho_episodio, 'x')));
    return true;
  }();
  (void)pronto;
  return s;
}

void BM_episodio_adaptador(benchmark::State& estado) {
  const std::string url = servidor().origem() + "/voz.mp3";
  for (auto _ : estado) {
    std::FILE* f = std::tmpfile();
    const http::Fim fim = http::buscar(
        {url, "bench", std::chrono::seconds(15), {}}, std::stop_token{},
        [](const http::Cabecalho&) { return true; },
        [&](std::string_view p) { return std::fwrite(p.data(), 1, p.size(), f) == p.size(); });
    std::fclose(f);
    if (fim != http::Fim::completo) estado.SkipWithError("transfer failed");
  }
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * tamanho_episodio));
}

std::size_t escrever(char* dados, std::size_t, std::size_t n, void* f) {
  return std::fwrite(dados, 1, n, static_cast<std::FILE*>(f));
}

void BM_episodio_curl_simples(benchmark::State& estado) {
  const std::string url = servidor().origem() + "/voz.mp3";
  for (auto _ : estado) {
    std::FILE* f = std::tmpfile();
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, escrever);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(h) != CURLE_OK) estado.SkipWithError("transfer failed");
    curl_easy_cleanup(h);
    std::fclose(f);
  }
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * tamanho_episodio));
}
BENCHMARK(BM_episodio_adaptador)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_episodio_curl_simples)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
