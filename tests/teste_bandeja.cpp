// The companion's tray icon (companheiro/bandeja.h) on Qt's offscreen platform: the mark painted
// on the usual icon for each state, the tooltip, and the menu, whose "Ver histórico" asks the
// system to open the history file.

#include "companheiro/bandeja.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QUrl>

#include <QtTest>

namespace {

const QString pasta_icone = QStringLiteral(LIROVADEK_PASTA_ICONE);

// The colour at the middle of the mark's dot, and at the icon's top left corner, far from it.
QColor no_ponto(const QIcon& icone, int lado) {
  const QImage imagem = icone.pixmap(QSize(lado, lado), 1.0).toImage();
  const int centro = lado - lado * 9 / 32 - 1;
  return imagem.pixelColor(centro, centro);
}
QColor no_canto(const QIcon& icone, int lado) {
  return icone.pixmap(QSize(lado, lado), 1.0).toImage().pixelColor(lado / 4, lado / 4);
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
  // Each state's mark in its colour, on every size the icon has, the rest of the icon untouched;
  // no mark before the first cycle's end.
  void marcas_no_icone() {
    const QIcon usual(QDir(pasta_icone).filePath(QStringLiteral("favicon.ico")));
    QVERIFY(!usual.availableSizes().isEmpty());
    for (const QSize& tamanho : usual.availableSizes()) {
      const int lado = tamanho.width();
      for (const Marca m : {Marca::ok, Marca::falha}) {
        const QIcon marcado = Bandeja::marcado(usual, m);
        QCOMPARE(no_ponto(marcado, lado), Bandeja::cor(m));
        QCOMPARE(no_canto(marcado, lado), no_canto(usual, lado));
      }
      QVERIFY(no_ponto(usual, lado) != Bandeja::cor(Marca::ok));
      QVERIFY(no_ponto(usual, lado) != Bandeja::cor(Marca::falha));
      QCOMPARE(no_ponto(Bandeja::marcado(usual, Marca::nenhuma), lado), no_ponto(usual, lado));
    }
    QVERIFY(Bandeja::cor(Marca::ok) != Bandeja::cor(Marca::falha));
  }

  // The icon and the tooltip follow the state: none at start, failed, recovered.
  void estado_e_dica() {
    Bandeja bandeja(pasta_icone, QStringLiteral("lirovadek-sync.exe"), QStringLiteral("h.txt"));
    QCOMPARE(no_ponto(bandeja.icone().icon(), 16), no_ponto(QIcon(QDir(pasta_icone).filePath("favicon.ico")), 16));
    const QString falhou = QStringLiteral("18:02:00 Status: Erro de Conexão — página inacessível\n"
                                          "Último episódio salvo: nenhum desde o início");
    bandeja.mostrar(Marca::falha, falhou);
    QCOMPARE(bandeja.icone().toolTip(), falhou);
    QCOMPARE(no_ponto(bandeja.icone().icon(), 16), Bandeja::cor(Marca::falha));
    const QString voltou = QStringLiteral("18:08:03 Status: VOZ_DO_BRASIL.mp3 OK!\n"
                                          "Último episódio salvo: 01/12 18:08");
    bandeja.mostrar(Marca::ok, voltou);
    QCOMPARE(bandeja.icone().toolTip(), voltou);
    QCOMPARE(no_ponto(bandeja.icone().icon(), 32), Bandeja::cor(Marca::ok));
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
