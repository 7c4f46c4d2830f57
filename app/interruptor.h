#pragma once
// An on/off switch: a small painted track with a sliding knob, followed by its text. Qt has none
// of its own. It is a checkable button, so clicked(bool) and toggled(bool) work as usual;
// a click anywhere on it or the space key flips it.

#include <QAbstractButton>
#include <QColor>

class Interruptor : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Interruptor(const QString& texto, QWidget* pai = nullptr);

  void definir_cor_ligado(const QColor& cor);
  QColor cor_trilho() const;  // the track's colour in the current state

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QColor cor_ligado_{0x22, 0xC5, 0x5E};
};
