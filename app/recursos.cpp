#include "app/recursos.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

namespace recursos {

int carregar_fontes(const QString& pasta) {
  if (pasta.isEmpty()) return 0;
  // A font registered twice would be listed twice; windows built again in one run (the tests
  // build many) reuse what the first one loaded.
  static QHash<QString, int> carregadas;
  int total = 0;
  const QFileInfoList arquivos =
      QDir(pasta).entryInfoList({QStringLiteral("Inter*.ttf"), QStringLiteral("Inter*.otf")},
                                QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& arquivo : arquivos) {
    const QString caminho = arquivo.canonicalFilePath();
    auto achada = carregadas.constFind(caminho);
    if (achada == carregadas.constEnd())
      achada = carregadas.insert(caminho, QFontDatabase::addApplicationFont(caminho));
    if (*achada >= 0) ++total;
  }
  return total;
}

}  // namespace recursos
