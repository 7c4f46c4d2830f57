#pragma once
// Two labels of the window that do more than show text, with the accessible side Qt's plain
// QLabel lacks: the maker's site, a link a keyboard reaches and opens, and the status line, a
// status bar to screen readers (NVDA's "read status bar" and Orca's find it by that role).

#include <QLabel>

class RotuloLink : public QLabel {
  Q_OBJECT
 public:
  explicit RotuloLink(const QString& texto, QWidget* pai = nullptr);

 Q_SIGNALS:
  // Enter, Return or Space with the focus on it, or a screen reader's "press".
  void ativado();

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void paintEvent(QPaintEvent* evento) override;
};

class LinhaStatus : public QLabel {
  Q_OBJECT
 public:
  explicit LinhaStatus(const QString& texto, QWidget* pai = nullptr);
};

// Tells screen readers that `w`'s accessible name changed. QLabel::setText does so itself for a
// new text; this is for the same text set again (a second failure in a row), which it skips.
void anunciar_nome(QWidget* w);
