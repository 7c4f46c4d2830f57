#pragma once
// Which of a transfer's progress reports go to the window. Each one costs a wait for the UI
// thread, so only those that change what the bar draws go, and not more often than a screen
// refreshes; the one that fills the bar always goes, so a whole file is seen as whole.

#include <chrono>
#include <cstdint>
#include <optional>

class RitmoBarra {
 public:
  using relogio = std::chrono::steady_clock;
  // About one screen refresh at 60 Hz.
  static constexpr std::chrono::milliseconds intervalo{16};

  // `total` bytes expected (more than 0); the bar draws `passos` distinct lengths besides empty
  // (its width in device pixels, say), at most 1000, the resolution of the value it is given.
  RitmoBarra(std::uint64_t total, int passos);

  // The value to show, in thousandths, once `recebidos` bytes have arrived at `agora`; nothing
  // when the bar would look the same or the last value went out less than `intervalo` ago.
  // The first call always answers, so the bar is reset from whatever it showed before.
  std::optional<int> avancar(std::uint64_t recebidos, relogio::time_point agora);

 private:
  std::uint64_t total_;
  int passos_;
  int passo_mostrado_ = -1;
  relogio::time_point ultimo_{};
};
