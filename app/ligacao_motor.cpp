// The window's bindings to the engine: the two handlers that start work, and the window's side
// of `Tela`, through which the workers read and change the widgets on the UI thread.

#include "app/dialogos.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

void LirovaDekEBC::iniciar_download() {
  if (pasta().isEmpty()) {
    dialogos::avisar(this, QStringLiteral("Selecione a pasta!"));
    return;
  }
  // Read on both sides of the disabling, which itself moves the focus; devolver_foco compares the
  // two.
  foco_antes_do_trabalho = focusWidget();
  btn_baixar->setEnabled(false);
  foco_durante_o_trabalho = focusWidget();
  motor.iniciar_trabalho();
}

void LirovaDekEBC::devolver_foco() {
  // Taking both pointers clears them, so one job's focus is given back at most once; a widget
  // destroyed meanwhile reads as null.
  const QPointer<QWidget> antes = std::exchange(foco_antes_do_trabalho, nullptr);
  const QPointer<QWidget> durante = std::exchange(foco_durante_o_trabalho, nullptr);
  if (antes && antes != focusWidget() && focusWidget() == durante)
    antes->setFocus(Qt::OtherFocusReason);
}

void LirovaDekEBC::toggle_auto() {
  auto_mode = switch_auto->isChecked();
  if (auto_mode && pasta().isEmpty()) {
    dialogos::avisar(this, QStringLiteral("Selecione a pasta!"));
    // Unchecking here emits no toggled, so putting the switch back is not seen as another flip.
    const QSignalBlocker sem_sinais(switch_auto);
    switch_auto->setChecked(false);
    auto_mode = false;
    return;
  }
  if (auto_mode)
    motor.vigilante().ligar();
  else
    motor.vigilante().acordar();
}

bool LirovaDekEBC::vigilante_em_execucao() const {
  return motor.vigilante().em_execucao();
}

QString LirovaDekEBC::pasta() const { return motor.pasta_selecionada.ler(); }

// No value means the bridge gave up, on a stop for instance; a blank field still gives an empty
// string.
std::optional<QString> LirovaDekEBC::ler_endereco() {
  return ponte.executar([&] { return entry_url->text(); });
}

std::optional<QString> LirovaDekEBC::ler_nome_arquivo() {
  return ponte.executar([&] { return entry_nome_arquivo->text(); });
}

std::optional<bool> LirovaDekEBC::botao_habilitado() {
  return ponte.executar([&] { return btn_baixar->isEnabled(); });
}

bool LirovaDekEBC::mostrar_status(const QString& texto, const char* cor) {
  return ponte.executar([&] { definir_status(texto, cor); }).has_value();
}

// The bar runs from 0 to 1000, so 250 fills a quarter.
bool LirovaDekEBC::mostrar_progresso(int milesimos) {
  return ponte.executar([&] { progress_bar->setValue(milesimos); }).has_value();
}

std::optional<int> LirovaDekEBC::passos_progresso() {
  return ponte.executar([&] {
    // Width in physical pixels: 400 wide at a ratio of 1.5 gives 600 steps.
    return qRound(progress_bar->contentsRect().width() * progress_bar->devicePixelRatioF());
  });
}

bool LirovaDekEBC::habilitar_botao() {
  return ponte.executar([&] {
           // Read before enabling, so a call on an enabled button leaves the focus alone. Enabling
           // comes before devolver_foco because a disabled button cannot take the focus.
           const bool estava_desabilitado = !btn_baixar->isEnabled();
           btn_baixar->setEnabled(true);
           if (estava_desabilitado) devolver_foco();
         })
      .has_value();
}
