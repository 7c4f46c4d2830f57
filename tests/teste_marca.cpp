// The brand panel: its look, and a click on any of its parts (the tagline aside) opening the
// maker's site once.

#include "apoio/ajuda_janela.h"
#include "app/lirovadek_ebc.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QtTest>

using namespace teste;

// Puts the brand panel on screen and checks its look, then drives it by mouse, keyboard and
// accessibility action. URLs the program opens through QDesktopServices go to `abrir`, which
// appends them to `abertos` instead of starting a browser. The opening tests empty that list just
// before acting and then compare it whole, so a missing, wrong or repeated opening fails alike.
// The handlers span the whole run, while each test builds its own working directory and then its
// window.
class TesteMarca : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  // QDesktopServices finds this by the name given in initTestCase, so it must stay a slot taking
  // one QUrl; a rename has to be made in both places.
  void abrir(const QUrl& url) { abertos << url; }

 private Q_SLOTS:
  void initTestCase() {
    QDesktopServices::setUrlHandler("https", this, "abrir");
    QDesktopServices::setUrlHandler("http", this, "abrir");
  }
  void cleanupTestCase() {
    // Handlers are global to the process and point at this object, so they are removed before it
    // goes away.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }

  void aparencia() {
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    janela.show();
    // The positions and the painted pixel read below need a window that has been laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(&janela));

    auto* grade = qobject_cast<QGridLayout*>(janela.letras_f->layout());
    QVERIFY(grade);
    QCOMPARE(grade->rowCount(), 1);
    QCOMPARE(grade->horizontalSpacing(), 0);
    const QList<QPair<QString, QColor>> letras = {{"L", "#4285F4"}, {"i", "#EA4335"},
                                                  {"r", "#FBBC05"}, {"o", "#4285F4"},
                                                  {"v", "#34A853"}, {"a", "#FBBC05"}};
    // Checked before the loop, so an extra or missing letter fails here rather than at a null grid
    // item.
    QCOMPARE(grade->count(), letras.size());
    for (int coluna = 0; coluna < letras.size(); ++coluna) {
      auto* label = qobject_cast<QLabel*>(grade->itemAtPosition(0, coluna)->widget());
      QCOMPARE(label->text(), letras[coluna].first);
      QCOMPARE(label->palette().color(QPalette::WindowText), letras[coluna].second);
      QCOMPARE(label->font().family(), QStringLiteral("Inter"));
      QCOMPARE(label->font().pointSize(), 32);
      QVERIFY(label->font().bold());
    }

    auto* dek = janela.dek_tag->findChild<QLabel*>();
    QCOMPARE(dek->text(), QStringLiteral("DEK"));
    QCOMPARE(dek->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(dek->font().pointSize(), 18);
    QVERIFY(dek->font().bold());
    // The tag's fill, painted, beside its text; 5 px after the letters.
    QCOMPARE(janela.dek_tag->grab().toImage().pixelColor(3, janela.dek_tag->height() / 2),
             QColor("#EA4335"));
    // QRect::right() is x + width - 1, hence the + 1: letters at x 0 and 100 wide give 99 + 1 + 5
    // = 105.
    QCOMPARE(janela.dek_tag->x(), janela.letras_f->geometry().right() + 1 + 5);

    QCOMPARE(janela.link_site->text(), QStringLiteral("lirovadek.com.br"));
    QCOMPARE(janela.link_site->palette().color(QPalette::WindowText), QColor("#4285F4"));
    QVERIFY(janela.link_site->font().underline());
    QVERIFY(!janela.link_site->font().bold());
    QCOMPARE(janela.link_site->font().pointSize(), 10);
    QCOMPARE(janela.link_site->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(janela.logo_area->cursor().shape(), Qt::PointingHandCursor);

    QLabel* tagline = slogan(janela);
    QVERIFY(tagline);
    QCOMPARE(tagline->palette().color(QPalette::WindowText), QColor("#64748B"));
    QCOMPARE(tagline->font().pointSize(), 12);
    QVERIFY(tagline->font().bold());
    QCOMPARE(tagline->cursor().shape(), Qt::ArrowCursor);
  }

  void cliques_abrem_o_site() {
    PastaDeTrabalho trabalho;
    Configuracoes cfg;
    // A host unlike the default shows that the address opened comes from the configuration.
    cfg.host_site = QStringLiteral("exemplo.lirovadek.test");
    LirovaDekEBC janela(cfg);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));

    QList<QWidget*> clicaveis;
    for (auto* letra : janela.letras_f->findChildren<QLabel*>()) clicaveis << letra;
    clicaveis << janela.logo_area << janela.dek_tag << janela.dek_tag->findChild<QLabel*>()
              << janela.link_site;
    // Six letters plus the area, the tag, the tag's label and the link; a search that found no
    // letters would otherwise let the loop pass with fewer clicks.
    QCOMPARE(clicaveis.size(), 10);
    for (QWidget* w : clicaveis) {
      abertos.clear();
      // A mouse event a child does not accept goes on to its parent, so a click on the tag's label
      // could be handled twice; comparing the full list catches that.
      QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(1, w->height() / 2));
      QCOMPARE(abertos, QList<QUrl>({QUrl("https://exemplo.lirovadek.test")}));
    }
    // A right click, or one on the tagline, opens nothing and changes nothing.
    abertos.clear();
    QTest::mouseClick(janela.link_site, Qt::RightButton);
    QTest::mouseClick(slogan(janela), Qt::LeftButton);
    QVERIFY(abertos.isEmpty());
    QCOMPARE(janela.status_label->text(), QStringLiteral("Status: Pronto"));
  }

  // The link is a stop of the tab order and opens the site from the keyboard, as a screen
  // reader's "press" does.
  void teclado_abre_o_site_data() {
    // The key travels as an int and is cast back to Qt::Key when pressed; each row is one run of
    // teclado_abre_o_site.
    QTest::addColumn<int>("tecla");
    QTest::addColumn<bool>("abre");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter do teclado numerico") << int(Qt::Key_Enter) << true;
    QTest::newRow("espaco") << int(Qt::Key_Space) << true;
    QTest::newRow("letra") << int(Qt::Key_A) << false;
    QTest::newRow("seta") << int(Qt::Key_Down) << false;
  }
  void teclado_abre_o_site() {
    QFETCH(int, tecla);
    QFETCH(bool, abre);
    PastaDeTrabalho trabalho;
    Configuracoes cfg;
    cfg.host_site = QStringLiteral("exemplo.lirovadek.test");
    LirovaDekEBC janela(cfg);
    janela.show();
    // Waits for activation, not mere exposure, because hasFocus() is false in an inactive window.
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    QCOMPARE(janela.link_site->focusPolicy(), Qt::StrongFocus);
    janela.link_site->setFocus(Qt::TabFocusReason);
    QVERIFY(janela.link_site->hasFocus());

    abertos.clear();
    QTest::keyClick(janela.link_site, Qt::Key(tecla));
    QCOMPARE(abertos, abre ? QList<QUrl>({QUrl("https://exemplo.lirovadek.test")}) : QList<QUrl>());
    // Holds for every row: neither opening the site nor an ignored key such as the down arrow may
    // move the focus.
    QVERIFY(janela.link_site->hasFocus());
  }

  void leitor_de_tela_abre_o_site() {
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    // Qt's accessibility cache owns this interface, so the test does not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(janela.link_site);
    QAccessibleActionInterface* acoes = iface->actionInterface();
    QVERIFY(acoes);
    QVERIFY(acoes->actionNames().contains(QAccessibleActionInterface::pressAction()));
    abertos.clear();
    acoes->doAction(QAccessibleActionInterface::pressAction());
    // Built without a configuration, the window uses the default host.
    QCOMPARE(abertos, QList<QUrl>({QUrl("https://lirovadek.com.br")}));
  }

 private:
  // Finds the tagline by its exact text among the direct children of the left column; nested
  // labels are not searched, and the result is null when the text changes or the label moves
  // deeper.
  static QLabel* slogan(const LirovaDekEBC& janela) {
    for (auto* label : janela.col_left->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (label->text() == QStringLiteral("Vinhetas cantadas")) return label;
    return nullptr;
  }

  QList<QUrl> abertos;
};

QTEST_MAIN(TesteMarca)
#include "teste_marca.moc"
