/*
 * Thin wrappers over Qt's static dialogs; each call blocks until the user closes the dialog.
 */
#include "app/dialogos.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dialogos {

QString escolher_pasta(QWidget* pai) {
  return QFileDialog::getExistingDirectory(pai);
}

void avisar(QWidget* pai, const QString& mensagem) {
  QMessageBox::warning(pai, QStringLiteral("Aviso"), mensagem);
}

}  // namespace dialogos
