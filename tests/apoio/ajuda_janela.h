#pragma once
// Helpers for driving the real window in tests: the modal warning answered automatically.

#include "apoio/ajuda_teste.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <optional>

namespace teste {

struct Aviso {
  QString titulo;
  QString texto;
};

// Answers the next modal message box by closing it, and records what it said. The result fills
// in once the box has been shown and closed.
inline std::shared_ptr<std::optional<Aviso>> fechar_proximo_aviso() {
  auto visto = std::make_shared<std::optional<Aviso>>();
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [visto, timer] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!caixa) return;
    *visto = Aviso{caixa->windowTitle(), caixa->text()};
    caixa->done(QMessageBox::Ok);
    timer->deleteLater();
  });
  timer->start();
  return visto;
}

}  // namespace teste
