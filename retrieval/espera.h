#pragma once
// A pause that the program's closing cuts short.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// Sleeps for `tempo`, but returns early (false) when `parar` fires.
inline bool esperar(std::chrono::milliseconds tempo, const std::stop_token& parar) {
  std::mutex m;
  std::condition_variable_any pausa;  // never notified: only a stop request ends it early
  std::unique_lock trava(m);
  pausa.wait_for(trava, parar, tempo, [&parar] { return parar.stop_requested(); });
  // The token itself, not wait_for's answer: libstdc++ answers false, as for a pause that ran
  // its course, when the stop lands between two of its own looks at the token.
  return !parar.stop_requested();
}
