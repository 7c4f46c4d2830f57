#pragma once
// "VIGILANTE 24H": while the switch is on, one background loop tells that a cycle begins, runs
// the fetch job, sleeps for the interval, and again. The job's skip rule makes a cycle with
// the episode already in the folder cost only the page, up to its first link.

#include "retrieval/eventos.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class Vigilante {
 public:
  using Job = std::function<void(const std::stop_token&, const PedidoTrabalho&)>;
  // Asked before each cycle of the loop, on its thread: the values of this cycle's job (the
  // window reads its entries; the companion its saved folder, again each time). Nothing when the
  // front end is going away, which ends the loop.
  using Preparo = std::function<std::optional<PedidoTrabalho>()>;

  // `auto_mode` is the switch's flag, written by the UI thread; `parar` fires when the front end
  // closes and ends the loop wherever it is.
  Vigilante(Ouvinte& ouvinte, const std::atomic<bool>& auto_mode,
            std::chrono::milliseconds intervalo, Job job, std::stop_token parar, Preparo preparo);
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

  // One cycle on the calling thread: its values, then (with a folder) the word that it begins,
  // then the job; without a folder the job's outcome says so at once. False when the front end
  // is going away. Lets nothing escape.
  bool ciclo();

 private:
  Ouvinte& ouvinte_;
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
