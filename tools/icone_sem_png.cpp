// icone_sem_png ENTRADA.ico SAIDA.ico
//
// Writes the .ico ENTRADA with each PNG-compressed image replaced by the same pixels as a
// 32-bit bitmap (BGRA, bottom-up, with an all-clear AND mask), and the other images as they
// are, in the same order. Run at build time: the window then reads its icon with a copy of
// memory per size instead of inflating the 256 px PNG at every start (recursos::icone). Exits 1
// with a message when ENTRADA is not an .ico it can read.

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

quint16 u16(const QByteArray& d, qsizetype i) {
  return qFromLittleEndian<quint16>(d.constData() + i);
}
quint32 u32(const QByteArray& d, qsizetype i) {
  return qFromLittleEndian<quint32>(d.constData() + i);
}
void por16(QByteArray& d, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  d.append(b, 2);
}
void por32(QByteArray& d, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  d.append(b, 4);
}

// A BITMAPINFOHEADER, the rows bottom-up, then the AND mask: 1 bit a pixel, rows padded to
// 4 bytes, all zero (the alpha channel says what shows).
QByteArray bitmap_32(const QImage& original) {
  const QImage imagem = original.convertToFormat(QImage::Format_ARGB32);
  const int w = imagem.width(), h = imagem.height();
  const qsizetype linha_mascara = ((w + 31) / 32) * 4;
  QByteArray d;
  por32(d, 40);
  por32(d, static_cast<quint32>(w));
  por32(d, static_cast<quint32>(h * 2));
  por16(d, 1);   // planes
  por16(d, 32);  // bits a pixel
  por32(d, 0);   // BI_RGB
  por32(d, static_cast<quint32>(qsizetype(w) * h * 4 + linha_mascara * h));
  por32(d, 0);
  por32(d, 0);
  por32(d, 0);
  por32(d, 0);
  for (int y = h - 1; y >= 0; --y)
    d.append(reinterpret_cast<const char*>(imagem.constScanLine(y)), qsizetype(w) * 4);
  d.append(QByteArray(linha_mascara * h, '\0'));
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icone_sem_png ENTRADA.ico SAIDA.ico\n");
    return 2;
  }
  QFile entrada(QString::fromLocal8Bit(argv[1]));
  if (!entrada.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "icone_sem_png: cannot read %s\n", argv[1]);
    return 1;
  }
  const QByteArray d = entrada.readAll();
  if (d.size() < 6 || u16(d, 0) != 0 || u16(d, 2) != 1) {
    std::fprintf(stderr, "icone_sem_png: %s is not an .ico\n", argv[1]);
    return 1;
  }
  const int n = u16(d, 4);
  if (6 + 16 * n > d.size()) {
    std::fprintf(stderr, "icone_sem_png: %s is cut short\n", argv[1]);
    return 1;
  }
  std::vector<QByteArray> imagens;
  QByteArray diretorio = d.left(6);
  for (int i = 0; i < n; ++i) {
    const qsizetype e = 6 + 16 * i;
    const quint32 tamanho = u32(d, e + 8), inicio = u32(d, e + 12);
    if (qint64(inicio) + tamanho > d.size()) {
      std::fprintf(stderr, "icone_sem_png: image %d of %s is cut short\n", i, argv[1]);
      return 1;
    }
    QByteArray dados = d.mid(inicio, tamanho);
    QByteArray entrada_dir = d.mid(e, 16);
    if (dados.startsWith("\x89PNG\r\n\x1a\n")) {
      const QImage imagem = QImage::fromData(dados, "PNG");
      if (imagem.isNull() || imagem.width() > 256 || imagem.height() > 256) {
        std::fprintf(stderr, "icone_sem_png: image %d of %s is no PNG it reads\n", i, argv[1]);
        return 1;
      }
      dados = bitmap_32(imagem);
      entrada_dir[0] = static_cast<char>(imagem.width() & 0xff);  // 256 is written 0
      entrada_dir[1] = static_cast<char>(imagem.height() & 0xff);
      entrada_dir[2] = 0;                                         // no palette
      qToLittleEndian<quint16>(1, entrada_dir.data() + 4);        // planes
      qToLittleEndian<quint16>(32, entrada_dir.data() + 6);       // bits a pixel
    }
    qToLittleEndian<quint32>(static_cast<quint32>(dados.size()), entrada_dir.data() + 8);
    diretorio.append(entrada_dir);
    imagens.push_back(dados);
  }
  quint32 inicio = static_cast<quint32>(6 + 16 * n);
  for (int i = 0; i < n; ++i) {
    qToLittleEndian<quint32>(inicio, diretorio.data() + 6 + 16 * i + 12);
    inicio += static_cast<quint32>(imagens[static_cast<size_t>(i)].size());
  }
  QByteArray saida = diretorio;
  for (const QByteArray& imagem : imagens) saida.append(imagem);
  QFile arquivo(QString::fromLocal8Bit(argv[2]));
  if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      arquivo.write(saida) != saida.size() || !arquivo.flush()) {
    std::fprintf(stderr, "icone_sem_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
