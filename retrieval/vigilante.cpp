// "VIGILANTE 24H": while the switch is on, one background loop runs the fetch job, then sleeps
// for the interval, and again. The fetch job's skip rule makes a cycle with the episode already
// in the folder cost only the page, up to its first link.

#include "app/dialogos.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"
#include "retrieval/regras_episodio.h"

#include <QSignalBlocker>
#include <QTime>

void LirovaDekEBC::toggle_auto() {
  auto_mode = switch_auto->isChecked();
  if (auto_mode && pasta().isEmpty()) {
    dialogos::avisar(this, QStringLiteral("Selecione a pasta!"));
    const QSignalBlocker sem_sinais(switch_auto);
    switch_auto->setChecked(false);
    auto_mode = false;
    return;
  }

  std::lock_guard trava(vigilante_mutex);
  if (auto_mode) {
    if (vigilante_ativo) {
      // The loop has not ended yet (it is in a job or asleep): it carries on, and its next
      // cycle starts as soon as its current job is over, as a fresh start would.
      vigilante_reiniciar = true;
    } else {
      if (vigilante.joinable()) vigilante.join();  // an ended loop, gone or about to be
      vigilante_ativo = true;
      vigilante = std::jthread([this] { loop_vigilante(); });
    }
  }
  // Switched off or on, a sleeping loop wakes to look at the flag.
  vigilante_acordar.notify_all();
}

bool LirovaDekEBC::vigilante_em_execucao() const {
  std::lock_guard trava(vigilante_mutex);
  return vigilante_ativo;
}

void LirovaDekEBC::loop_vigilante() {
  const std::stop_token parar = encerramento.get_token();
  std::unique_lock trava(vigilante_mutex);
  for (;;) {
    if (!auto_mode || parar.stop_requested()) break;
    vigilante_reiniciar = false;
    trava.unlock();

    const bool ainda_aberta = ponte
        .executar([&] {
          definir_status(regras::texto_atualizado(QTime::currentTime()), "#0369A1");
        })
        .has_value();
    if (ainda_aberta) processar_ebc();

    trava.lock();
    if (!ainda_aberta) break;
    // Holds no lock while asleep (the wait releases it) and keeps nothing of the UI waiting.
    vigilante_acordar.wait_for(trava, parar, cfg.intervalo_vigilante,
                               [&] { return !auto_mode || vigilante_reiniciar; });
  }
  vigilante_ativo = false;
}
