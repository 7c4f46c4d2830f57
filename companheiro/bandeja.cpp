#include "companheiro/bandeja.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>
#include <QStyle>
#include <QUrl>

Bandeja::Bandeja(const QString& pasta_recursos, QString programa_janela, QString historico)
    : programa_janela_(std::move(programa_janela)), historico_(std::move(historico)) {
  QIcon icone;
  if (!pasta_recursos.isEmpty())
    icone = QIcon(QDir(pasta_recursos).filePath(QStringLiteral("favicon.ico")));
  // Qt puts nothing in the notification area without an icon: a missing file gets the style's.
  if (icone.availableSizes().isEmpty())
    icone = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  for (const Marca m : {Marca::nenhuma, Marca::ok, Marca::falha})
    icones_[static_cast<int>(m)] = marcado(icone, m);
  icone_.setIcon(icones_[static_cast<int>(Marca::nenhuma)]);
  icone_.setToolTip(QStringLiteral("LirovaDek Sync"));
  connect(menu_.addAction(QStringLiteral("Abrir LirovaDek Sync")), &QAction::triggered, this,
          &Bandeja::abrir_janela);
  connect(menu_.addAction(QStringLiteral("Ver histórico")), &QAction::triggered, this,
          &Bandeja::abrir_historico);
  connect(menu_.addAction(QStringLiteral("Sair")), &QAction::triggered, this, &Bandeja::sair);
  icone_.setContextMenu(&menu_);
  icone_.show();
}

QColor Bandeja::cor(Marca marca) {
  switch (marca) {
    case Marca::ok:
      return QColor(0x02, 0x20, 0x0E);
    case Marca::falha:
      return QColor(0x45, 0x0A, 0x0A);
    case Marca::nenhuma:
      break;
  }
  return {};
}

QRectF Bandeja::badge(int lado) {
  const qreal diametro = lado * 10 / 16.0;
  return {lado - diametro, lado - diametro, diametro, diametro};
}

QIcon Bandeja::marcado(const QIcon& icone, Marca marca) {
  if (marca == Marca::nenhuma) return icone;
  QIcon resultado;
  // An icon drawn at any size (the style's, when the file is missing) lists none.
  QList<QSize> tamanhos = icone.availableSizes();
  if (tamanhos.isEmpty()) tamanhos = {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
  for (const QSize& tamanho : tamanhos) {
    QPixmap imagem = icone.pixmap(tamanho, 1.0);
    const int lado = std::min(imagem.width(), imagem.height());
    // The badge and its sign are drawn on a grid of ten units across the badge, one pixel each
    // at 16 px, so that the smallest icon's strokes fall on whole pixels.
    const QRectF caixa = badge(lado).translated(imagem.width() - lado, imagem.height() - lado);
    const qreal u = caixa.width() / 10;
    const auto ponto = [&](qreal x, qreal y) { return caixa.topLeft() + QPointF(x * u, y * u); };
    QPainter pintor(&imagem);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(cor(marca));
    pintor.drawEllipse(caixa);
    if (marca == Marca::ok) {
      // A check: a short stroke down to the bottom and a long one up to the right.
      QPainterPath traco(ponto(2, 5));
      traco.lineTo(ponto(4, 7));
      traco.lineTo(ponto(8, 3));
      pintor.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      pintor.setBrush(Qt::NoBrush);
      pintor.drawPath(traco);
    } else {
      // An exclamation mark: a bar and, below a gap, its dot.
      pintor.setBrush(Qt::white);
      pintor.drawRect(QRectF(ponto(4, 2), ponto(6, 6)));
      pintor.drawRect(QRectF(ponto(4, 7), ponto(6, 9)));
    }
    pintor.end();
    resultado.addPixmap(imagem);
  }
  return resultado;
}

void Bandeja::mostrar(Marca marca, const QString& dica) {
  icone_.setIcon(icones_[static_cast<int>(marca)]);
  icone_.setToolTip(dica);
}

void Bandeja::notificar(const QString& texto, QSystemTrayIcon::MessageIcon tipo) {
  icone_.showMessage(QStringLiteral("LirovaDek Vigilante"), texto, tipo);
  Q_EMIT notificado(texto);
}

void Bandeja::abrir_janela() {
  // The window reads and writes config_path.txt in its working folder: the same as ours.
  QProcess::startDetached(QDir(QApplication::applicationDirPath()).filePath(programa_janela_),
                          {}, QDir::currentPath());
}

void Bandeja::abrir_historico() {
  // The system's program for text files (Notepad, unless the user chose another).
  QDesktopServices::openUrl(QUrl::fromLocalFile(historico_));
}
