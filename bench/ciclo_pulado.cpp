// Drives watchdog cycles that skip: the engine (no window; the tests' stand-in records the
// events), the episode already in the folder, the switch on. ciclo_rede.sh runs it
// inside a network namespace and counts what the server sent for each cycle.
//
//   bench_ciclo HOST CA URL_PAGINA PASTA CICLOS [INTERFACE]
//       runs CICLOS cycles one after the other on one engine, and prints one line per cycle:
//       its wall time and, when INTERFACE is given, the bytes that interface received and sent
//       during it (its counters in /sys/class/net). Exits 1 if a cycle did anything but skip
//       (any outcome but the episode left in place, progress told, the file touched).

#include "apoio/ouvinte_falso.h"
#include "retrieval/motor.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long long contador(const std::string& interface, const char* nome) {
  if (interface.empty()) return 0;
  std::ifstream f("/sys/class/net/" + interface + "/statistics/" + nome);
  long long v = -1;
  f >> v;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: bench_ciclo HOST CA URL_PAGINA PASTA CICLOS [INTERFACE]\n");
    return 2;
  }
  const std::string interface = argc == 7 ? argv[6] : "";
  const int ciclos = std::atoi(argv[5]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int resultado = 0;
  {
    Configuracoes cfg;
    cfg.host_radio = QString::fromUtf8(argv[1]);
    cfg.arquivo_ca = QString::fromUtf8(argv[2]);
    cfg.arquivo_registro = QString::fromStdString(
        (std::filesystem::path(argv[4]).parent_path() / "episodios_salvos.txt").string());
    teste::OuvinteFalso tela;
    tela.alterar([&](auto& e) { e.endereco = QString::fromUtf8(argv[3]); });
    const QString pasta = QString::fromUtf8(argv[4]);
    Motor motor(cfg, tela, [&] { return tela.pedido(pasta); });
    motor.pasta_selecionada.definir(pasta);
    motor.auto_mode = true;
    const auto arquivo = std::filesystem::path(argv[4]) / "VOZ_DO_BRASIL.mp3";
    const auto hora = std::filesystem::last_write_time(arquivo);
    for (int i = 1; i <= ciclos; ++i) {
      const long long rx = contador(interface, "rx_bytes"), tx = contador(interface, "tx_bytes");
      const auto inicio = std::chrono::steady_clock::now();
      motor.processar_ebc(*tela.pedido(pasta));
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
      std::printf("ciclo=%d ms=%.1f rx=%lld tx=%lld\n", i, ms,
                  contador(interface, "rx_bytes") - rx, contador(interface, "tx_bytes") - tx);
    }
    const auto visto = tela.estado();
    bool pulou = true;
    for (const auto& d : visto.desfechos) pulou = pulou && std::holds_alternative<desfecho::Mantido>(d);
    if (!pulou || visto.terminados() != ciclos || !visto.progressos.isEmpty() ||
        std::filesystem::last_write_time(arquivo) != hora) {
      std::fprintf(stderr, "a cycle did not skip: %s\n",
                   pulou ? "file touched or progress told" : qPrintable(visto.ultimo_descrito()));
      resultado = 1;
    }
  }
  curl_global_cleanup();
  return resultado;
}
