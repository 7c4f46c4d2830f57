#pragma once
// The companion's icon in the notification area (Windows): its tooltip holds the last line, a
// click shows the menu, "Abrir LirovaDek Sync" starts the window program from beside this one in
// the same working folder, and "Sair" ends the companion. The line asking for a folder also
// comes up as the icon's message, once each time the folder goes missing.
//
// Where there is no notification area the icon is simply not seen and the companion runs on;
// Qt adds it when one appears (Explorer started late, or restarted).

#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class Bandeja : public QObject {
  Q_OBJECT

 public:
  // `programa_janela`: the window program's file name, beside this program.
  Bandeja(const QString& pasta_recursos, QString programa_janela);

  // On the UI thread.
  void mostrar_linha(const QString& linha, bool sem_pasta);

 Q_SIGNALS:
  void sair();

 private:
  void abrir_janela();

  QString programa_janela_;
  QMenu menu_;
  QSystemTrayIcon icone_;
  bool sem_pasta_ = false;
};
