// The window's bindings to the engine: the two handlers that start work, each job's values, and
// the engine's events turned into the status line, the bar and the button on the UI thread.

#include "app/dialogos.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"
#include "app/status_janela.h"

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
  foco_antes_do_trabalho = focusWidget();
  btn_baixar->setEnabled(false);
  foco_durante_o_trabalho = focusWidget();
  motor.iniciar_trabalho({entry_url->text(), entry_nome_arquivo->text(), pasta(), Origem::botao});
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

void LirovaDekEBC::processar_ebc() {
  if (const auto valores = pedido(Origem::vigilante_janela)) motor.processar_ebc(*valores);
}

std::optional<PedidoTrabalho> LirovaDekEBC::pedido(Origem origem) {
  return ponte.executar([&] {
    return PedidoTrabalho{entry_url->text(), entry_nome_arquivo->text(), pasta(), origem};
  });
}

bool LirovaDekEBC::ciclo_iniciado(const QDateTime& quando) {
  const auto linha = status_janela::atualizado(quando.time());
  return ponte.executar([&] { definir_status(linha.texto, linha.cor); }).has_value();
}

bool LirovaDekEBC::progresso(const Progresso& p) {
  // Without a declared length the bar does not move.
  if (p.total == 0) return true;
  std::optional<int> milesimos;
  {
    std::lock_guard trava(mutex_barra);
    // A new body (another length, or counting again from less): its first report always shows.
    if (!ritmo || p.total != ultimo_progresso.total ||
        p.recebidos < ultimo_progresso.recebidos) {
      // The bar's width in device pixels: only reports that change its drawing go to it.
      const auto passos = ponte.executar([&] {
        return qRound(progress_bar->contentsRect().width() * progress_bar->devicePixelRatioF());
      });
      if (!passos) return false;
      ritmo.emplace(p.total, *passos);
    }
    ultimo_progresso = p;
    milesimos = ritmo->avancar(p.recebidos, RitmoBarra::relogio::now());
  }
  return !milesimos ||
         ponte.executar([&] { progress_bar->setValue(*milesimos); }).has_value();
}

void LirovaDekEBC::terminou(Origem, const Desfecho& desfecho) {
  {
    // The next job's first report shows, whatever this one held back.
    std::lock_guard trava(mutex_barra);
    ritmo.reset();
  }
  // The episode left in place changes nothing on the screen, the button included.
  if (std::holds_alternative<desfecho::Mantido>(desfecho)) return;
  if (const auto linha = status_janela::de(desfecho)) {
    // When the window is closing the rest is simply dropped.
    if (!ponte.executar([&] { definir_status(linha->texto, linha->cor); })) return;
  }
  habilitar_botao();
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
