// The window as a user first sees it, and the remembered destination folder.

#include "apoio/ajuda_janela.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QFileDialog>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QtTest>

#include <curl/curl.h>

using namespace teste;

namespace {

QColor cor_texto(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// The labels directly inside `pai`, in layout order.
QStringList textos(const QWidget* pai) {
  QStringList lista;
  for (auto* label : pai->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) lista << label->text();
  return lista;
}

void conferir_fonte(const QWidget* w, int pontos, bool negrito) {
  QCOMPARE(w->font().family(), QStringLiteral("Inter"));
  QCOMPARE(w->font().pointSize(), pontos);
  QCOMPARE(w->font().bold(), negrito);
}

}  // namespace

class TesteJanela : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void aparencia_inicial() {
    PastaDeTrabalho pasta;
    // A dark desktop theme must not leak in.
    QPalette escura;
    escura.setColor(QPalette::Window, Qt::black);
    escura.setColor(QPalette::WindowText, Qt::white);
    escura.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(escura);

    LirovaDekEBC janela;
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));

    QCOMPARE(janela.windowTitle(), QStringLiteral("LirovaDek Sync"));
    QCOMPARE(janela.size(), QSize(820, 220));
    QCOMPARE(janela.minimumSize(), QSize(820, 220));
    QCOMPARE(janela.maximumSize(), QSize(820, 220));
    QCOMPARE(janela.palette().color(QPalette::Window), QColor("#F1F5F9"));
    QVERIFY(QApplication::palette().color(QPalette::Base).lightness() > 200);
    QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() < 80);
    QCOMPARE(janela.grab().toImage().pixelColor(3, 3), QColor("#F1F5F9"));

    QCOMPARE(janela.status_label->text(), QStringLiteral("Status: Pronto"));
    QCOMPARE(cor_texto(janela.status_label), QColor("#64748B"));
    conferir_fonte(janela.status_label, 11, true);
    QCOMPARE(janela.progress_bar->value(), janela.progress_bar->minimum());
    QCOMPARE(janela.progress_bar->height(), 8);

    QCOMPARE(janela.entry_url->text(),
             QStringLiteral("https://radiogov.ebc.com.br/programas/a-voz-do-brasil-download"));
    QCOMPARE(janela.entry_nome_arquivo->text(), QStringLiteral("VOZ_DO_BRASIL"));
    QCOMPARE(janela.entry_url->height(), 28);
    QCOMPARE(janela.entry_nome_arquivo->height(), 28);
    QCOMPARE(janela.btn_path->text(), QStringLiteral("Selecionar Pasta"));
    QCOMPARE(janela.btn_path->height(), 28);
    // The text in the entries and on the folder button is Inter too, not the system's font.
    for (QWidget* w : std::initializer_list<QWidget*>{janela.entry_url, janela.entry_nome_arquivo,
                                                      janela.btn_path})
      conferir_fonte(w, 10, false);
    QCOMPARE(janela.btn_baixar->text(), QStringLiteral("BAIXAR\nAGORA"));
    QCOMPARE(janela.btn_baixar->size(), QSize(100, 100));
    conferir_fonte(janela.btn_baixar, 14, true);
    QVERIFY(janela.btn_baixar->isEnabled());

    // The button's fill as painted, away from its text and rounded corners.
    QCOMPARE(janela.btn_baixar->grab().toImage().pixelColor(50, 8), QColor("#EA4335"));
    QCOMPARE(janela.btn_path->grab().toImage().pixelColor(janela.btn_path->width() / 2, 3),
             QColor("#1E293B"));

    // Captions, in order, with their look.
    QCOMPARE(textos(janela.col_mid), QStringList({"LOCAL DO DOWNLOAD:", "Status: Pronto"}));
    QCOMPARE(textos(janela.f_nome), QStringList({"NOME DO ARQUIVO / OU RENOMEIE:"}));
    QCOMPARE(textos(janela.f_pasta), QStringList({"DESTINO:"}));
    for (auto* caption : {janela.col_mid->findChildren<QLabel*>()[0],
                          janela.f_nome->findChild<QLabel*>(), janela.f_pasta->findChild<QLabel*>()}) {
      conferir_fonte(caption, 10, true);
      QCOMPARE(cor_texto(caption), QColor("#64748B"));
    }
  }

  void disposicao() {
    PastaDeTrabalho pasta;
    LirovaDekEBC janela;
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    auto em_janela = [&](QWidget* w) { return QRect(w->mapTo(&janela, QPoint(0, 0)), w->size()); };

    const QRect esquerda = em_janela(janela.col_left);
    const QRect meio = em_janela(janela.col_mid);
    const QRect direita = em_janela(janela.col_right);
    QCOMPARE(esquerda.left(), 15);
    QCOMPARE(esquerda.top(), 10);
    QVERIFY(esquerda.width() >= 220);
    QCOMPARE(meio.left(), esquerda.right() + 1 + 15);
    QCOMPARE(direita.left(), meio.right() + 1 + 15);
    QCOMPARE(direita.right(), 820 - 15 - 1);
    QCOMPARE(em_janela(janela.btn_baixar).top(), 10 + 18);

    // Middle column, top to bottom; the two sub-columns share the row equally.
    const QRect url = em_janela(janela.entry_url);
    const QRect linha = em_janela(janela.row_c);
    const QRect status = em_janela(janela.status_label);
    const QRect barra = em_janela(janela.progress_bar);
    QCOMPARE(url.width(), meio.width());
    QCOMPARE(linha.top(), url.bottom() + 1 + 8);
    QCOMPARE(status.top(), linha.bottom() + 1 + 10);
    QCOMPARE(status.left(), meio.left());
    QCOMPARE(barra.top(), status.bottom() + 1 + 2);
    QCOMPARE(barra.width(), meio.width());
    // Both sub-columns grow past what they need; the gap between them is 10 px.
    QCOMPARE(em_janela(janela.f_pasta).left(), em_janela(janela.f_nome).right() + 1 + 10);
    QCOMPARE(em_janela(janela.f_pasta).right(), linha.right());
    QVERIFY(janela.f_nome->width() >= janela.f_nome->minimumSizeHint().width());
    QVERIFY(janela.f_pasta->width() > janela.btn_path->sizeHint().width());
    QCOMPARE(janela.entry_nome_arquivo->width(), janela.f_nome->width());
    QCOMPARE(janela.btn_path->width(), janela.f_pasta->width());
    QVERIFY(barra.bottom() < 220 - 10);

    // Left column, top to bottom, centred; the switch last with 15 px above it.
    const QRect logo = em_janela(janela.logo_area);
    const QRect link = em_janela(janela.link_site);
    const QRect interruptor = em_janela(janela.switch_auto);
    QCOMPARE(logo.top(), esquerda.top() + 10);
    QVERIFY(link.top() > logo.bottom());
    QCOMPARE(interruptor.top(), link.bottom() + 1 + 15);
    for (const QRect& r : {logo, link, interruptor})
      QVERIFY2(qAbs(r.center().x() - esquerda.center().x()) <= 1, "not centred in the column");
    QVERIFY(interruptor.bottom() < 220 - 10);

    // Fixed: a request to resize changes nothing.
    janela.resize(1000, 600);
    QCOMPARE(janela.size(), QSize(820, 220));
  }

  // Column by column, top to bottom, and round again; backwards with Shift+Tab.
  void ordem_de_tabulacao() {
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    const QList<QWidget*> ordem = {janela.link_site,          janela.switch_auto,
                                   janela.entry_url,          janela.entry_nome_arquivo,
                                   janela.btn_path,           janela.btn_baixar};
    for (bool para_tras : {false, true}) {
      janela.link_site->setFocus(Qt::TabFocusReason);
      QList<QWidget*> visitados = {QApplication::focusWidget()};
      for (int i = 0; i < ordem.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        para_tras ? Qt::ShiftModifier : Qt::NoModifier);
        visitados << QApplication::focusWidget();
      }
      QList<QWidget*> esperados = ordem;
      if (para_tras) std::reverse(esperados.begin() + 1, esperados.end());
      esperados << janela.link_site;
      QCOMPARE(visitados, esperados);
    }
  }

  // Each stop shows where the focus is: the edge of the control takes the focus colour.
  void foco_visivel_data() {
    QTest::addColumn<QString>("controle");
    QTest::addColumn<QColor>("cor");
    QTest::newRow("endereco") << "entry_url" << QColor("#4285F4");
    QTest::newRow("nome do arquivo") << "entry_nome_arquivo" << QColor("#4285F4");
    QTest::newRow("pasta") << "btn_path" << QColor("#93C5FD");
    QTest::newRow("link do site") << "link_site" << QColor("#4285F4");
  }
  void foco_visivel() {
    QFETCH(QString, controle);
    QFETCH(QColor, cor);
    PastaDeTrabalho trabalho;
    LirovaDekEBC janela;
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    const QHash<QString, QWidget*> controles = {
        {"entry_url", janela.entry_url}, {"entry_nome_arquivo", janela.entry_nome_arquivo},
        {"btn_path", janela.btn_path},   {"btn_baixar", janela.btn_baixar},
        {"link_site", janela.link_site}};
    QWidget* w = controles.value(controle);
    // The middle of the left edge, inside any rounded corner.
    const QPoint borda(1, w->height() / 2);

    janela.switch_auto->setFocus(Qt::TabFocusReason);
    QVERIFY(!w->hasFocus());
    QVERIFY(w->grab().toImage().pixelColor(borda) != cor);
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(w->hasFocus());
    QCOMPARE(w->grab().toImage().pixelColor(borda), cor);
  }

  // The download button is red to its 100 x 100 edge under every style, with the focus too: the
  // focus shows as a white ring inside the fill (the style's own frame would eat into the red).
  void baixar_vermelho_ate_a_borda_data() {
    QTest::addColumn<QString>("estilo");
    QTest::addColumn<bool>("foco");
    for (const char* estilo : {"Fusion", "Windows"}) {
      QTest::addRow("%s, sem foco", estilo) << QString::fromLatin1(estilo) << false;
      QTest::addRow("%s, com foco", estilo) << QString::fromLatin1(estilo) << true;
    }
  }
  void baixar_vermelho_ate_a_borda() {
    QFETCH(QString, estilo);
    QFETCH(bool, foco);
    PastaDeTrabalho trabalho;
    const std::unique_ptr<QStyle> proprio(QStyleFactory::create(estilo));  // outlives the window
    QVERIFY(proprio);
    LirovaDekEBC janela;
    janela.btn_baixar->setStyle(proprio.get());
    janela.show();
    QVERIFY(QTest::qWaitForWindowActive(&janela));
    if (foco)
      janela.btn_baixar->setFocus(Qt::TabFocusReason);
    else
      janela.entry_url->setFocus(Qt::TabFocusReason);
    QCOMPARE(janela.btn_baixar->hasFocus(), foco);

    const QImage img = janela.btn_baixar->grab().toImage();
    QCOMPARE(img.size(), QSize(100, 100));
    const QColor vermelho("#EA4335");
    // Every edge, away from the rounded corners, and the 3 px inside it.
    for (int i = 0; i < 4; ++i) {
      for (int ao_longo : {20, 50, 80}) {
        const QList<QPoint> pontos = {{i, ao_longo}, {99 - i, ao_longo}, {ao_longo, i},
                                      {ao_longo, 99 - i}};
        for (const QPoint& p : pontos)
          QVERIFY2(img.pixelColor(p) == vermelho,
                   qPrintable(QStringLiteral("(%1, %2) is %3")
                                  .arg(p.x()).arg(p.y()).arg(img.pixelColor(p).name())));
      }
    }
    // The ring, just inside that band, shows only with the focus.
    for (const QPoint& p : {QPoint(4, 50), QPoint(95, 50), QPoint(50, 4), QPoint(50, 95)})
      QCOMPARE(img.pixelColor(p), foco ? QColor(Qt::white) : vermelho);
  }

  void pasta_salva_data() {
    QTest::addColumn<bool>("existe");
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QString>("pasta");
    QTest::newRow("sem arquivo") << false << QByteArray() << QString();
    QTest::newRow("so o caminho") << true << QByteArray("/srv/radio") << "/srv/radio";
    QTest::newRow("quebra de linha depois") << true << QByteArray("/srv/radio\r\n") << "/srv/radio";
    QTest::newRow("espacos em volta") << true << QByteArray("  \t/srv/radio  \n") << "/srv/radio";
    QTest::newRow("so espacos") << true << QByteArray(" \n\t ") << QString();
    QTest::newRow("acentos e espacos")
        << true << QStringLiteral("/home/operador/Música/A Voz").toLocal8Bit()
        << QStringLiteral("/home/operador/Música/A Voz");
  }

  void pasta_salva() {
    QFETCH(bool, existe);
    QFETCH(QByteArray, conteudo);
    QFETCH(QString, pasta);
    PastaDeTrabalho trabalho;
    if (existe) escrever(trabalho.caminho("config_path.txt"), conteudo);
    LirovaDekEBC janela;
    QCOMPARE(janela.config_file, QStringLiteral("config_path.txt"));
    QCOMPARE(janela.pasta(), pasta);
    // The folder is never shown: the button keeps its caption.
    QCOMPARE(janela.btn_path->text(), QStringLiteral("Selecionar Pasta"));
  }

  void escolher_pasta_grava_e_recarrega() {
    PastaDeTrabalho trabalho;
    const QString escolhida = trabalho.caminho(QStringLiteral("Música da Rádio"));
    {
      LirovaDekEBC janela;
      QWidget* pai = nullptr;
      janela.seletor_pasta = [&](QWidget* p) {
        pai = p;
        return escolhida;
      };
      janela.btn_path->click();
      QCOMPARE(pai, &janela);  // modal to the window
      QCOMPARE(janela.pasta(), escolhida);
      // The path alone, in the system's encoding, with no line break after it.
      QCOMPARE(ler(trabalho.caminho("config_path.txt")), escolhida.toLocal8Bit());
    }
    LirovaDekEBC reaberta;
    QCOMPARE(reaberta.pasta(), escolhida);
    // What was typed in a previous run is not kept.
    QCOMPARE(reaberta.entry_nome_arquivo->text(), QStringLiteral("VOZ_DO_BRASIL"));
  }

  void cancelar_seletor_nao_muda_nada() {
    PastaDeTrabalho trabalho;
    escrever(trabalho.caminho("config_path.txt"), "/srv/anterior\n");
    LirovaDekEBC janela;
    janela.seletor_pasta = [](QWidget*) { return QString(); };
    janela.btn_path->click();
    QCOMPARE(janela.pasta(), QStringLiteral("/srv/anterior"));
    QCOMPARE(ler(trabalho.caminho("config_path.txt")), QByteArray("/srv/anterior\n"));
  }

  void seletor_do_sistema_escolhe_pastas() {
    // The real chooser: it asks for a folder, not a file, and cancelling it changes nothing.
    PastaDeTrabalho trabalho;
    escrever(trabalho.caminho("config_path.txt"), "/srv/anterior");
    LirovaDekEBC janela;
    janela.show();
    std::optional<QFileDialog::FileMode> modo;
    bool so_pastas = false;
    QWidget* pai = nullptr;
    // Runs inside the chooser's own event loop, until it finds the chooser shown.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* seletor = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!seletor) return;
      timer.stop();
      modo = seletor->fileMode();
      so_pastas = seletor->testOption(QFileDialog::ShowDirsOnly);
      pai = seletor->parentWidget();
      seletor->reject();
    });
    timer.start();
    janela.btn_path->click();
    QCOMPARE(modo, std::optional(QFileDialog::Directory));
    QVERIFY(so_pastas);
    QCOMPARE(pai, &janela);
    QCOMPARE(janela.pasta(), QStringLiteral("/srv/anterior"));
    QCOMPARE(ler(trabalho.caminho("config_path.txt")), QByteArray("/srv/anterior"));
  }

  void outro_diretorio_de_trabalho() {
    PastaDeTrabalho primeiro;
    escrever(primeiro.caminho("config_path.txt"), "/srv/um");
    {
      PastaDeTrabalho segundo;
      escrever(segundo.caminho("config_path.txt"), "/srv/dois");
      LirovaDekEBC janela;
      QCOMPARE(janela.pasta(), QStringLiteral("/srv/dois"));
    }
    LirovaDekEBC janela;
    QCOMPARE(janela.pasta(), QStringLiteral("/srv/um"));
  }

  void icone() {
    PastaDeTrabalho trabalho;
    QTemporaryDir recursos;
    Configuracoes cfg;
    cfg.pasta_recursos = recursos.path();
    // The .ico as drawn (the Windows package's), and as the build lays it beside the program
    // here, its PNG made a bitmap. Read without Qt's image plugins, either gives the icon they
    // give for the one drawn: the same sizes, and in each the same format and pixels.
    const QIcon do_qt(QStringLiteral(LIROVADEK_ICONE));
    const QList<QSize> tamanhos = do_qt.availableSizes();
    QCOMPARE(tamanhos, QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
    QStringList arquivos = {QStringLiteral(LIROVADEK_ICONE)};
#ifdef LIROVADEK_ICONE_SEM_PNG
    arquivos.append(QStringLiteral(LIROVADEK_ICONE_SEM_PNG));
#endif
    for (const QString& arquivo : arquivos) {
      QFile::remove(recursos.filePath("favicon.ico"));
      QVERIFY(QFile::copy(arquivo, recursos.filePath("favicon.ico")));
      LirovaDekEBC janela(cfg);
      QCOMPARE(janela.windowIcon().availableSizes(), tamanhos);
      for (const QSize& t : tamanhos) {
        const QImage esperada = do_qt.pixmap(t).toImage();
        const QImage lida = janela.windowIcon().pixmap(t).toImage();
        QCOMPARE(lida.format(), esperada.format());
        QVERIFY2(lida == esperada, qPrintable(QStringLiteral("%1: %2 px").arg(arquivo).arg(t.width())));
      }
    }
    // Missing, then not an icon at all: the window still opens, with the default icon.
    QVERIFY(QFile::remove(recursos.filePath("favicon.ico")));
    for (bool corrompido : {false, true}) {
      if (corrompido) escrever(recursos.filePath("favicon.ico"), "<html>nao e um icone</html>");
      LirovaDekEBC janela(cfg);
      janela.show();
      QVERIFY(QTest::qWaitForWindowExposed(&janela));
      QVERIFY(janela.windowIcon().availableSizes().isEmpty());
    }
  }
};

QTEST_MAIN(TesteJanela)
#include "teste_janela.moc"
