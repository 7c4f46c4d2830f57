#pragma once
// The companion's icon in the notification area (Windows): a mark that tells how the last cycle
// ended (by its sign, not only its colour), the tooltip, the menu and the messages. Nothing here
// is of Windows itself, so the tests also build it on Linux, on Qt's offscreen platform. More:
// docs/desenvolvimento.md, "The companion's icon".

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
