#include "companheiro/bandeja.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QProcess>
#include <QStyle>

Bandeja::Bandeja(const QString& pasta_recursos, QString programa_janela)
    : programa_janela_(std::move(programa_janela)) {
  QIcon icone;
  if (!pasta_recursos.isEmpty())
    icone = QIcon(QDir(pasta_recursos).filePath(QStringLiteral("favicon.ico")));
  // Qt puts nothing in the notification area without an icon: a missing file gets the style's.
  if (icone.availableSizes().isEmpty())
    icone = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  icone_.setIcon(icone);
  icone_.setToolTip(QStringLiteral("LirovaDek Sync"));
  connect(menu_.addAction(QStringLiteral("Abrir LirovaDek Sync")), &QAction::triggered, this,
          &Bandeja::abrir_janela);
  connect(menu_.addAction(QStringLiteral("Sair")), &QAction::triggered, this, &Bandeja::sair);
  icone_.setContextMenu(&menu_);
  icone_.show();
}

void Bandeja::mostrar_linha(const QString& linha, bool sem_pasta) {
  icone_.setToolTip(linha);
  if (sem_pasta && !sem_pasta_)
    icone_.showMessage(QStringLiteral("LirovaDek Sync"), QStringLiteral("Selecione a pasta!"),
                       QSystemTrayIcon::Warning);
  sem_pasta_ = sem_pasta;
}

void Bandeja::abrir_janela() {
  // The window reads and writes config_path.txt in its working folder: the same as ours.
  QProcess::startDetached(QDir(QApplication::applicationDirPath()).filePath(programa_janela_),
                          {}, QDir::currentPath());
}
