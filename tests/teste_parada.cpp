// A stop request against a thread that is waiting for it, over and over: the engine's pause
// (esperar) and a stop callback still running on the requesting thread while the thread that
// registered it leaves its scope, as the HTTP client's wake-up of curl does. Both end inside
// std::stop_callback's destructor, which waits for the callback to finish; a C++ library that
// loses that hand-off leaves the thread asleep for good, and this program never ends (CTest's
// time-out reports it). Plain C++, so the same source runs under Wine.

#include "retrieval/espera.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int rodadas = 300;

// The pause ends early, and says so, once the stop comes; 1 ms is time enough for the thread
// to be asleep in it most rounds.
bool pausa_interrompida() {
  for (int i = 0; i < rodadas; ++i) {
    std::stop_source fonte;
    std::atomic<int> resultado{-1};
    std::thread fio([&] { resultado = esperar(24h, fonte.get_token()) ? 1 : 0; });
    std::this_thread::sleep_for(1ms);
    fonte.request_stop();
    fio.join();
    if (resultado != 0) {
      std::printf("round %d: the pause did not report the stop (%d)\n", i, resultado.load());
      return false;
    }
  }
  return true;
}

// The callback runs a little longer each round (up to 0.3 ms), so that its end falls at every
// point of the other thread's way out of the callback's scope.
bool callback_em_curso_na_saida() {
  for (int i = 0; i < rodadas; ++i) {
    std::stop_source fonte;
    std::atomic<bool> registrado{false};
    std::atomic<bool> executado{false};
    std::thread fio([&] {
      std::stop_callback acordar(fonte.get_token(), [&] {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::microseconds(i);
        while (std::chrono::steady_clock::now() < fim) {
        }
        executado = true;
      });
      registrado = true;
      while (!fonte.stop_requested()) std::this_thread::yield();
    });
    while (!registrado) std::this_thread::yield();
    fonte.request_stop();
    fio.join();
    if (!executado) {
      std::printf("round %d: the callback did not run\n", i);
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  const struct {
    const char* nome;
    bool (*rodar)();
  } casos[] = {
      {"the engine's pause, ended by a stop request", pausa_interrompida},
      {"a stop callback still running when its scope ends", callback_em_curso_na_saida},
  };
  int reprovados = 0;
  for (const auto& caso : casos) {
    std::printf("...  %s (%d rounds)\n", caso.nome, rodadas);
    std::fflush(stdout);  // named before it runs: a hang shows which case it was
    const bool ok = caso.rodar();
    if (!ok) ++reprovados;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", caso.nome);
  }
  return reprovados == 0 ? 0 : 1;
}
