#include "app/recursos.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

#include <cstring>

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

namespace {

quint16 u16(const QByteArray& d, qsizetype i) {
  return qFromLittleEndian<quint16>(d.constData() + i);
}
quint32 u32(const QByteArray& d, qsizetype i) {
  return qFromLittleEndian<quint32>(d.constData() + i);
}

// A 32-bit BI_RGB bitmap of an .ico: a BITMAPINFOHEADER whose height counts the colour rows and
// the AND mask's, then the rows bottom-up, 4 bytes a pixel in B, G, R, A order, which is
// QImage::Format_ARGB32's order in memory. With an alpha channel the mask adds nothing (Qt's
// reader ignores it too). Null for any other bitmap.
QImage bitmap_32(const QByteArray& d) {
  if (d.size() < 40 || u32(d, 0) < 40 || u16(d, 14) != 32 || u32(d, 16) != 0) return {};
  const qint32 largura = static_cast<qint32>(u32(d, 4));
  const qint32 altura = static_cast<qint32>(u32(d, 8)) / 2;
  if (largura <= 0 || altura <= 0 || largura > 1024 || altura > 1024) return {};
  const qsizetype linha = qsizetype(largura) * 4;
  const qsizetype inicio = u32(d, 0);
  if (inicio + linha * altura > d.size()) return {};
  QImage imagem(largura, altura, QImage::Format_ARGB32);
  for (qint32 y = 0; y < altura; ++y)
    std::memcpy(imagem.scanLine(altura - 1 - y), d.constData() + inicio + y * linha,
                static_cast<size_t>(linha));
  return imagem;  // the pixmap made of it premultiplies it, as it does Qt's reader's image
}

}  // namespace

QIcon icone(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray d = f.readAll();
  // ICONDIR: reserved 0, type 1 (icon), the count; then 16 bytes per image, its length and
  // offset at 8 and 12.
  if (d.size() < 6 || u16(d, 0) != 0 || u16(d, 2) != 1 || u16(d, 4) == 0) return {};
  const int imagens = u16(d, 4);
  if (6 + 16 * imagens > d.size()) return {};
  QIcon lido;
  for (int i = 0; i < imagens; ++i) {
    const quint32 tamanho = u32(d, 6 + 16 * i + 8), inicio = u32(d, 6 + 16 * i + 12);
    if (qint64(inicio) + tamanho > d.size()) return {};
    const QByteArray dados = d.mid(inicio, tamanho);
    QImage imagem;
    if (dados.startsWith("\x89PNG\r\n\x1a\n")) {
      // Qt Gui's own PNG reader; told to look no further, it asks no plugin.
      QBuffer entrada;
      entrada.setData(dados);
      QImageReader leitor(&entrada, "png");
      leitor.setAutoDetectImageFormat(false);
      imagem = leitor.read();
    } else
      imagem = bitmap_32(dados);
    if (imagem.isNull()) return QIcon(arquivo);
    lido.addPixmap(QPixmap::fromImage(imagem));
  }
  return lido;
}

}  // namespace recursos
