#include "retrieval/vigilante.h"

#include "retrieval/regras_pulo.h"

#include <QTime>

Vigilante::Vigilante(Tela& tela, const std::atomic<bool>& auto_mode,
                     std::chrono::milliseconds intervalo, Job job, std::stop_token parar,
                     Preparo preparo)
    : tela_(tela),
      auto_mode_(auto_mode),
      intervalo_(intervalo),
      job_(std::move(job)),
      parar_(std::move(parar)),
      preparo_(std::move(preparo)) {}

void Vigilante::aguardar_fim() {
  acordar();
  // Joined outside the lock: the loop takes it on its way out.
  std::jthread thread;
  {
    std::lock_guard trava(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void Vigilante::ligar() {
  {
    std::lock_guard trava(mutex_);
    if (ativo_) {
      reiniciar_ = true;
    } else {
      if (thread_.joinable()) thread_.join();  // an ended loop, gone or about to be
      ativo_ = true;
      thread_ = std::jthread([this] { laco(); });
    }
  }
  acordar_.notify_all();
}

void Vigilante::acordar() {
  { std::lock_guard trava(mutex_); }  // a loop about to sleep has tested the flag, or will
  acordar_.notify_all();
}

bool Vigilante::em_execucao() const {
  std::lock_guard trava(mutex_);
  return ativo_;
}

bool Vigilante::ciclo() {
  // The job lets nothing escape; this guards the cycle's own line, so that not even running
  // out of memory there ends the program from this thread. The next cycle tries again.
  try {
    if (!tela_.mostrar_status(regras::texto_atualizado(QTime::currentTime()),
                              cores_status::andamento))
      return false;
    job_(parar_);
    tela_.fim_do_ciclo();
  } catch (...) {
  }
  return true;
}

void Vigilante::laco() {
  std::unique_lock trava(mutex_);
  for (;;) {
    if (!auto_mode_ || parar_.stop_requested()) break;
    reiniciar_ = false;
    trava.unlock();

    bool aberta = true;
    try {
      if (!preparo_ || preparo_()) aberta = ciclo();
    } catch (...) {  // the preparation's own failure passes this cycle over
    }

    trava.lock();
    if (!aberta) break;
    // Holds no lock while asleep (the wait releases it) and keeps nothing of the UI waiting.
    acordar_.wait_for(trava, parar_, intervalo_, [&] { return !auto_mode_ || reiniciar_; });
  }
  ativo_ = false;
}
