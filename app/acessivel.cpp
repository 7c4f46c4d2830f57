#include "app/acessivel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace {

// A label's accessible side with a role of our choosing; its name is the text shown, unless an
// accessible name was set.
class RotuloAcessivel : public QAccessibleWidget {
 public:
  RotuloAcessivel(QWidget* w, QAccessible::Role papel) : QAccessibleWidget(w, papel) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

class LinkAcessivel : public RotuloAcessivel {
 public:
  explicit LinkAcessivel(QWidget* w) : RotuloAcessivel(w, QAccessible::Link) {}

  QStringList actionNames() const override {
    return QStringList(pressAction()) + RotuloAcessivel::actionNames();
  }
  void doAction(const QString& acao) override {
    if (acao == pressAction())
      Q_EMIT static_cast<RotuloLink*>(widget())->ativado();
    else
      RotuloAcessivel::doAction(acao);
  }
};

QAccessibleInterface* fabrica(const QString& classe, QObject* objeto) {
  if (!objeto || !objeto->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(objeto);
  if (classe == QLatin1String("RotuloLink")) return new LinkAcessivel(w);
  if (classe == QLatin1String("LinhaStatus")) return new RotuloAcessivel(w, QAccessible::StatusBar);
  return nullptr;
}

// Before any interface of these classes is asked for: Qt keeps the first one it makes.
void registrar_fabrica() {
  static const bool registrada = [] {
    QAccessible::installFactory(fabrica);
    return true;
  }();
  (void)registrada;
}

}  // namespace

RotuloLink::RotuloLink(const QString& texto, QWidget* pai) : QLabel(texto, pai) {
  registrar_fabrica();
  setFocusPolicy(Qt::StrongFocus);
  // Room for the focus frame around the text.
  setContentsMargins(3, 1, 3, 1);
}

void RotuloLink::keyPressEvent(QKeyEvent* evento) {
  switch (evento->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (!evento->isAutoRepeat()) Q_EMIT ativado();
      evento->accept();
      return;
    default:
      QLabel::keyPressEvent(evento);
  }
}

void RotuloLink::paintEvent(QPaintEvent* evento) {
  QLabel::paintEvent(evento);
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // 2 px in the link's own colour, covering whole pixels along the edges.
  p.setPen(QPen(palette().color(QPalette::WindowText), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

LinhaStatus::LinhaStatus(const QString& texto, QWidget* pai) : QLabel(texto, pai) {
  registrar_fabrica();
}

void anunciar_nome(QWidget* w) {
  QAccessibleEvent evento(w, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&evento);
}
