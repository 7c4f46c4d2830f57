// The companion's tray icon (companheiro/bandeja.h) on Qt's offscreen platform: the mark painted
// on the usual icon for each state, the two marks told apart at 16 px in grey and by an eye
// that does not tell red from green, the tooltip, and the menu, whose "Ver histórico" asks the
// system to open the history file.

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>

#include "companheiro/bandeja.h"

namespace {

const QString pasta_icone = QStringLiteral(LIROVADEK_PASTA_ICONE);

QIcon icone_usual() { return QIcon(QDir(pasta_icone).filePath(QStringLiteral("favicon.ico"))); }

QImage imagem(const QIcon& icone, int lado) {
  return icone.pixmap(QSize(lado, lado), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour of the badge itself, in a cell of its ten-unit grid that neither sign touches; and
// the icon's top left quarter, far from it.
QColor no_badge(const QIcon& icone, int lado) {
  const QRectF b = Bandeja::badge(lado);
  const qreal u = b.width() / 10;
  return imagem(icone, lado).pixelColor(QPointF(b.left() + 2.5 * u, b.top() + 2.5 * u).toPoint());
}
QColor no_canto(const QIcon& icone, int lado) {
  return imagem(icone, lado).pixelColor(lado / 4, lado / 4);
}

// How an eye sees a colour: as it is, or without the long (protanopia) or the middle
// (deuteranopia) cones, by Machado, Oliveira and Fernandes' matrices (2009, severity 1), which
// act on linear RGB.
enum class Visao { normal, protanopia, deuteranopia };
const char* nome(Visao v) {
  return v == Visao::normal ? "normal" : v == Visao::protanopia ? "protanopia" : "deuteranopia";
}
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// WCAG's relative luminance, of the colour as the eye sees it.
double luminancia(const QColor& cor, Visao visao) {
  std::array<double, 3> l = {linear(cor.redF()), linear(cor.greenF()), linear(cor.blueF())};
  static constexpr double protan[3][3] = {{0.152286, 1.052583, -0.204868},
                                          {0.114503, 0.786281, 0.099216},
                                          {-0.003882, -0.048116, 1.051998}};
  static constexpr double deutan[3][3] = {{0.367322, 0.860646, -0.227968},
                                          {0.280085, 0.672501, 0.047413},
                                          {-0.011820, 0.042940, 0.968881}};
  if (visao != Visao::normal) {
    const auto& m = visao == Visao::protanopia ? protan : deutan;
    std::array<double, 3> s{};
    for (int i = 0; i < 3; ++i)
      s[i] = std::clamp(m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2], 0.0, 1.0);
    l = s;
  }
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
double contraste(const QColor& a, const QColor& b, Visao visao) {
  const double la = luminancia(a, visao), lb = luminancia(b, visao);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels whose centre lies between `de` and `ate` pixels from the badge's centre.
QList<QPoint> anel(int lado, qreal de, qreal ate) {
  const QRectF b = Bandeja::badge(lado);
  QList<QPoint> pontos;
  for (int y = 0; y < lado; ++y)
    for (int x = 0; x < lado; ++x) {
      const qreal d = std::hypot(x + 0.5 - b.center().x(), y + 0.5 - b.center().y());
      if (d >= de && d < ate) pontos << QPoint(x, y);
    }
  return pontos;
}

// The badge's light pixels as an eye sees them in grey (its luminance past the middle grey's),
// from its centre to a pixel short of its rim.
QSet<int> claros(const QImage& img, Visao visao) {
  const int lado = img.width();
  QSet<int> pontos;
  for (const QPoint& p : anel(lado, 0, Bandeja::badge(lado).width() / 2 - 1))
    if (luminancia(img.pixelColor(p), visao) > 0.2158) pontos.insert(p.y() * lado + p.x());
  return pontos;
}

}  // namespace

// Stands in for the system's handler of file: addresses.
class Abridor : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> abertos;
 public Q_SLOTS:
  void abrir(const QUrl& url) { abertos << url; }
};

class TesteBandeja : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each state's badge on every size the icon has, the rest of the icon untouched; no mark
  // before the first cycle's end.
  void marcas_no_icone() {
    const QIcon usual = icone_usual();
    QVERIFY(!usual.availableSizes().isEmpty());
    for (const QSize& tamanho : usual.availableSizes()) {
      const int lado = tamanho.width();
      for (const Marca m : {Marca::ok, Marca::falha}) {
        const QIcon marcado = Bandeja::marcado(usual, m);
        QCOMPARE(no_badge(marcado, lado), Bandeja::cor(m));
        QCOMPARE(no_canto(marcado, lado), no_canto(usual, lado));
      }
      QVERIFY(no_badge(usual, lado) != Bandeja::cor(Marca::ok));
      QVERIFY(no_badge(usual, lado) != Bandeja::cor(Marca::falha));
      QCOMPARE(imagem(Bandeja::marcado(usual, Marca::nenhuma), lado), imagem(usual, lado));
    }
  }

  // The two marks as the taskbar shows them, at 16 px, to each eye: in grey, each badge holds a
  // sign of light pixels, and the two signs share few of them (a check is not an exclamation
  // mark); each badge stands out at least 3:1 from every pixel of the icon around it, and its
  // sign at least 3:1 from the badge.
  void marcas_se_distinguem_a_16_px_data() {
    QTest::addColumn<int>("visao");
    for (const Visao v : {Visao::normal, Visao::protanopia, Visao::deuteranopia})
      QTest::newRow(nome(v)) << int(v);
  }
  void marcas_se_distinguem_a_16_px() {
    QFETCH(int, visao);
    const Visao v = static_cast<Visao>(visao);
    const int lado = 16;
    const QIcon usual = icone_usual();
    const QImage sem_marca = imagem(usual, lado);
    const qreal raio = Bandeja::badge(lado).width() / 2;
    const QList<QPoint> em_volta = anel(lado, raio + 0.5, raio + 2);
    const QList<QPoint> dentro = anel(lado, 0, raio - 1);
    QSet<int> sinais[2];
    for (const Marca m : {Marca::ok, Marca::falha}) {
      const QImage img = imagem(Bandeja::marcado(usual, m), lado);
      const QColor badge = Bandeja::cor(m);
      int comparados = 0;
      for (const QPoint& p : em_volta) {
        const QColor c = sem_marca.pixelColor(p);
        if (c.alpha() < 255) continue;  // beyond the icon's rounded corner: the taskbar's
        ++comparados;
        const double k = contraste(badge, c, v);
        if (k < 3.0)
          QFAIL(qPrintable(QStringLiteral("the badge %1 against %2 at (%3,%4): %5:1")
                               .arg(badge.name(), c.name())
                               .arg(p.x())
                               .arg(p.y())
                               .arg(k)));
      }
      QVERIFY2(comparados >= 20, "the ring around the badge lies on the icon");
      double mais_claro = 0;
      for (const QPoint& p : dentro)
        mais_claro = std::max(mais_claro, contraste(img.pixelColor(p), badge, v));
      QVERIFY2(mais_claro >= 3.0, qPrintable(QString::number(mais_claro)));

      QSet<int>& sinal = sinais[m == Marca::ok ? 0 : 1];
      sinal = claros(img, v);
      QVERIFY2(sinal.size() >= 6, qPrintable(QString::number(sinal.size())));
      QVERIFY2(sinal.size() * 2 < dentro.size(), "the badge is dark, its sign light");
    }
    const auto comuns = QSet<int>(sinais[0]).intersect(sinais[1]).size();
    const auto todos = QSet<int>(sinais[0]).unite(sinais[1]).size();
    QVERIFY2(comuns * 3 <= todos,
             qPrintable(QStringLiteral("%1 of %2 light pixels in common").arg(comuns).arg(todos)));
  }

  // The icon and the tooltip follow the state: none at start, failed, recovered.
  void estado_e_dica() {
    Bandeja bandeja(pasta_icone, QStringLiteral("lirovadek-sync.exe"), QStringLiteral("h.txt"));
    QCOMPARE(imagem(bandeja.icone().icon(), 16), imagem(icone_usual(), 16));
    const QString falhou = QStringLiteral("18:02:00 Status: Erro de Conexão — página inacessível\n"
                                          "Último episódio salvo: nenhum desde o início");
    bandeja.mostrar(Marca::falha, falhou);
    QCOMPARE(bandeja.icone().toolTip(), falhou);
    QCOMPARE(no_badge(bandeja.icone().icon(), 16), Bandeja::cor(Marca::falha));
    const QString voltou = QStringLiteral("18:08:03 Status: VOZ_DO_BRASIL.mp3 OK!\n"
                                          "Último episódio salvo: 01/12 18:08");
    bandeja.mostrar(Marca::ok, voltou);
    QCOMPARE(bandeja.icone().toolTip(), voltou);
    QCOMPARE(no_badge(bandeja.icone().icon(), 32), Bandeja::cor(Marca::ok));
  }

  // The menu's items, in order; "Ver histórico" opens the history's file as the system opens a
  // text file.
  void menu_ver_historico() {
    const QString historico =
        QDir::current().filePath(QStringLiteral("lirovadek-vigilante-historico.txt"));
    Bandeja bandeja(pasta_icone, QStringLiteral("lirovadek-sync.exe"), historico);
    QMenu* menu = bandeja.icone().contextMenu();
    QVERIFY(menu);
    QStringList itens;
    for (const QAction* a : menu->actions()) itens << a->text();
    QCOMPARE(itens, (QStringList{"Abrir LirovaDek Sync", "Ver histórico", "Sair"}));

    Abridor abridor;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &abridor, "abrir");
    menu->actions()[1]->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(abridor.abertos, QList<QUrl>{QUrl::fromLocalFile(historico)});
  }
};

QTEST_MAIN(TesteBandeja)
#include "teste_bandeja.moc"
