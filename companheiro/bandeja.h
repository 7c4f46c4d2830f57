#pragma once
// The companion's icon in the notification area (Windows). The usual icon with a mark in its
// corner tells how the last cycle ended: none before the first, a white check in a dark green
// badge when the episode is in place, a white exclamation mark in a dark red badge when it failed
// or no folder is chosen. The two differ by their sign, not only by colour, so they tell apart in
// grey and to an eye that does not tell red from green; the badges are dark enough to stand out
// at least 3:1 from the icon's red, white and stripe around them (tests/teste_bandeja.cpp).
// Its tooltip holds the last line and when the episode was last saved. Its menu: "Abrir
// LirovaDek Sync" starts the window program from beside this one in the same working folder,
// "Ver histórico" opens the history in the system's editor for text files, and "Sair" ends the
// companion. A change of state (cycles that keep failing, the recovery, the folder gone missing)
// comes up as the icon's message, once each.
//
// Where there is no notification area the icon is simply not seen and the companion runs on;
// Qt adds it when one appears (Explorer started late, or restarted). Nothing here is of Windows
// itself, so the tests also build it on Linux, on Qt's offscreen platform.

#include "companheiro/estado_vigia.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QSystemTrayIcon>

class Bandeja : public QObject {
  Q_OBJECT

 public:
  // `programa_janela`: the window program's file name, beside this program; `historico`: the
  // history's file.
  Bandeja(const QString& pasta_recursos, QString programa_janela, QString historico);

  // On the UI thread, as the rest.
  void mostrar(Marca marca, const QString& dica);
  void notificar(const QString& texto, QSystemTrayIcon::MessageIcon tipo);

  // The usual icon with the mark painted onto each of its sizes.
  static QIcon marcado(const QIcon& icone, Marca marca);
  // The badge's colour for each mark.
  static QColor cor(Marca marca);
  // The square the badge is drawn in, on an icon `lado` pixels across: its bottom right corner,
  // ten sixteenths of the side.
  static QRectF badge(int lado);

  const QSystemTrayIcon& icone() const { return icone_; }

 Q_SIGNALS:
  void sair();
  // Right after a message is shown: the tests' view of what the operator was told.
  void notificado(const QString& texto);

 private:
  void abrir_janela();
  void abrir_historico();

  QString programa_janela_;
  QString historico_;
  QIcon icones_[3];  // by Marca
  QMenu menu_;
  QSystemTrayIcon icone_;
};
