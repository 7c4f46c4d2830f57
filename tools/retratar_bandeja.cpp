// Pictures of the companion's tray icon for the station's guide (scripts/retratos_guia.sh): the
// icon in each state, as companheiro/bandeja.cpp marks it, at 16, 32 and 64 px, and the 16 px
// one enlarged four times without smoothing, so that a reader sees the pixels the taskbar shows.
//
//   retratar_bandeja ICON.ico FOLDER
//
// Writes FOLDER/bandeja-{nenhuma,ok,falha}-{16,32,64}.png and FOLDER/bandeja-{...}-16x4.png.
// Runs on Qt's offscreen platform (no display needed).

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <cstdio>

#include "companheiro/bandeja.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication aplicacao(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: retratar_bandeja ICON.ico FOLDER\n");
    return 2;
  }
  const QIcon usual(QString::fromLocal8Bit(argv[1]));
  if (usual.availableSizes().isEmpty()) {
    std::fprintf(stderr, "retratar_bandeja: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir pasta(QString::fromLocal8Bit(argv[2]));
  if (!pasta.mkpath(QStringLiteral("."))) return 1;
  const struct {
    Marca marca;
    const char* nome;
  } estados[] = {{Marca::nenhuma, "nenhuma"}, {Marca::ok, "ok"}, {Marca::falha, "falha"}};
  for (const auto& e : estados) {
    const QIcon icone = Bandeja::marcado(usual, e.marca);
    for (const int lado : {16, 32, 64}) {
      const QImage imagem = icone.pixmap(QSize(lado, lado), 1.0).toImage();
      const QString base = QStringLiteral("bandeja-%1-%2").arg(QLatin1String(e.nome)).arg(lado);
      if (!imagem.save(pasta.filePath(base + QStringLiteral(".png")))) return 1;
      if (lado == 16 && !imagem.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .save(pasta.filePath(base + QStringLiteral("x4.png"))))
        return 1;
    }
  }
  return 0;
}
