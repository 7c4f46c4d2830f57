/*
 * Looks for the resource folder relative to the program's folder, trying "resources" before the
 * installed layout, and returns its absolute path with symbolic links and ".." resolved.
 */
#include "retrieval/recursos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace recursos {

QString localizar(const QString& pasta_programa) {
  const QDir programa(pasta_programa);
  for (const QString& relativa :
       {QStringLiteral("resources"), QStringLiteral("../share/lirovadek-sync")}) {
    const QFileInfo candidata(programa.filePath(relativa));
    if (candidata.isDir()) return candidata.canonicalFilePath();
  }
  return {};
}

QString pasta_recursos() { return localizar(QCoreApplication::applicationDirPath()); }

}  // namespace recursos
