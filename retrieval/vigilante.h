#pragma once
// "VIGILANTE 24H": while the switch is on, one background loop shows the time of the cycle,
// runs the fetch job, sleeps for the interval, and again. The job's skip rule makes a cycle with
// the episode already in the folder cost only the page, up to its first link.

#include "retrieval/tela.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class Vigilante {
 public:
  using Job = std::function<void(const std::stop_token&)>;
  // Asked before each cycle of the loop; false passes the cycle over (no line, no job) and the
  // loop sleeps until the next. The window has none: it checks its folder once, when switched
  // on. The companion reads its saved folder again here.
  using Preparo = std::function<bool()>;

  // `auto_mode` is the switch's flag, written by the UI thread; `parar` fires when the window
  // closes and ends the loop wherever it is.
  Vigilante(Tela& tela, const std::atomic<bool>& auto_mode, std::chrono::milliseconds intervalo,
            Job job, std::stop_token parar, Preparo preparo = {});
  ~Vigilante() { aguardar_fim(); }

  // Switched on with a folder set: starts the loop. When a loop is still running (in its job or
  // asleep) it is kept, and its next cycle starts as soon as its current job is over, as a
  // fresh start would: there is never a second loop beside it.
  void ligar();
  // Switched off: a sleeping loop wakes at once, sees the flag and ends without a new cycle.
  void acordar();
  bool em_execucao() const;
  // Wakes the loop and waits for its thread to end; the switch is off or `parar` has fired.
  void aguardar_fim();

  // The loop itself, on the watchdog thread that ligar() starts; called from anywhere else it
  // would run beside that one.
  void laco();

  // One cycle on the calling thread, without the preparation: the line with its time, then the
  // job. False when the window is closing (it refused the line). Lets nothing escape.
  bool ciclo();

 private:
  Tela& tela_;
  const std::atomic<bool>& auto_mode_;
  const std::chrono::milliseconds intervalo_;
  const Job job_;
  const std::stop_token parar_;
  const Preparo preparo_;

  mutable std::mutex mutex_;
  std::condition_variable_any acordar_;
  bool ativo_ = false;      // a loop is running and has not yet decided to end
  bool reiniciar_ = false;  // switched on again while the loop was still running
  std::jthread thread_;
};
