#include "companheiro/bandeja.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QProcess>

Bandeja::Bandeja(const QString& pasta_recursos, QString programa_janela)
    : programa_janela_(std::move(programa_janela)) {
  const QString nome = QStringLiteral("LirovaDek Sync");
  if (!pasta_recursos.isEmpty())
    icone_.setIcon(QIcon(QDir(pasta_recursos).filePath(QStringLiteral("favicon.ico"))));
  icone_.setToolTip(nome);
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
  QProcess::startDetached(QDir(QCoreApplication::applicationDirPath()).filePath(programa_janela_),
                          {}, QDir::currentPath());
}
