#include "retrieval/pasta_salva.h"

#include <QFile>
#include <QSaveFile>

namespace pasta_salva {

QString carregar(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(f.readAll()).trimmed();
}

bool gravar(const QString& arquivo, const QString& pasta) {
  QSaveFile f(arquivo);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = pasta.toLocal8Bit();
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace pasta_salva
