// Where the program finds its own files, and the Inter it carries. Run with a fontconfig that
// sees none of the system's fonts (tests/CMakeLists.txt), so "Inter" resolves to Inter only when
// the resources folder supplies it.

#include "apoio/ajuda_janela.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"
#include "app/recursos.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <curl/curl.h>

using namespace teste;

class TesteRecursos : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Without this the font cases below prove nothing.
    QVERIFY2(!QFontDatabase::families().contains(QStringLiteral("Inter")),
             "the system's Inter is visible: FONTCONFIG_FILE is not in effect");
  }

  // A program folder <raiz>/prefixo/bin, with the build tree's and the installed layout's folders
  // made or not around it.
  void localizar_data() {
    QTest::addColumn<bool>("com_build");
    QTest::addColumn<bool>("com_instalado");
    QTest::addColumn<bool>("build_e_arquivo");  // "resources" is a file, not a folder
    QTest::addColumn<QString>("esperada");      // relative to the program folder; empty: none
    QTest::newRow("arvore de build") << true << false << false << "resources";
    QTest::newRow("instalado") << false << true << false << "../share/lirovadek-sync";
    QTest::newRow("os dois: o de build primeiro") << true << true << false << "resources";
    QTest::newRow("resources e um arquivo") << false << true << true << "../share/lirovadek-sync";
    QTest::newRow("nenhum") << false << false << false << QString();
  }
  void localizar() {
    QFETCH(bool, com_build);
    QFETCH(bool, com_instalado);
    QFETCH(bool, build_e_arquivo);
    QFETCH(QString, esperada);
    QTemporaryDir raiz;
    QDir programa(raiz.filePath(QStringLiteral("prefixo/bin")));
    QVERIFY(QDir().mkpath(programa.path()));
    if (com_build) QVERIFY(programa.mkpath(QStringLiteral("resources")));
    if (build_e_arquivo) escrever(programa.filePath(QStringLiteral("resources")), "x");
    if (com_instalado) QVERIFY(programa.mkpath(QStringLiteral("../share/lirovadek-sync")));

    // The working directory holds both layouts; it must never count.
    PastaDeTrabalho trabalho;
    QVERIFY(QDir(trabalho.caminho()).mkpath(QStringLiteral("resources")));
    QVERIFY(QDir(trabalho.caminho()).mkpath(QStringLiteral("../share/lirovadek-sync")));

    const QString achada = recursos::localizar(programa.path());
    if (esperada.isEmpty())
      QCOMPARE(achada, QString());
    else
      QCOMPARE(achada, QFileInfo(programa.filePath(esperada)).canonicalFilePath());
  }

  // The rows run in order and a registered font stays for the whole run: those without Inter
  // come first.
  void fonte_da_janela_data() {
    QTest::addColumn<QStringList>("arquivos");  // copied from the system's Inter
    QTest::addColumn<bool>("falso");            // plus an Inter-Falso.otf that is no font
    QTest::addColumn<int>("registradas");
    QTest::addColumn<bool>("inter");
    QTest::newRow("sem fonte nos recursos") << QStringList() << false << 0 << false;
    QTest::newRow("so um arquivo que nao e fonte") << QStringList() << true << 0 << false;
    QTest::newRow("Inter nos recursos")
        << QStringList({"Inter-Regular.otf", "Inter-Bold.otf"}) << true << 2 << true;
  }
  void fonte_da_janela() {
    QFETCH(QStringList, arquivos);
    QFETCH(bool, falso);
    QFETCH(int, registradas);
    QFETCH(bool, inter);
    PastaDeTrabalho trabalho;
    QTemporaryDir pasta;
    for (const QString& nome : arquivos)
      QVERIFY(QFile::copy(QStringLiteral(LIROVADEK_PASTA_INTER "/") + nome, pasta.filePath(nome)));
    if (falso) escrever(pasta.filePath(QStringLiteral("Inter-Falso.otf")), "<html>nada</html>");

    Configuracoes cfg;
    cfg.pasta_recursos = pasta.path();
    // The application's font as Windows gives it, for every widget and for buttons and entries
    // by class, as a platform may: a widget that does not set its own font takes one of these.
    struct FonteDoSistema {
      FonteDoSistema() {
        const QFont sistema(QStringLiteral("Tahoma"), 8);
        QApplication::setFont(sistema);
        QApplication::setFont(sistema, "QPushButton");
        QApplication::setFont(sistema, "QLineEdit");
      }
      ~FonteDoSistema() { QApplication::setFont(anterior); }  // the classes' fonts go too
      const QFont anterior = QApplication::font();
    } fonte_do_sistema;
    LirovaDekEBC janela(cfg);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));

    // Every widget that asks for Inter: the logo's letters, the captions, the status line, the
    // link, the switch, the entries and the buttons.
    QList<QWidget*> pedem;
    for (auto* w : janela.findChildren<QWidget*>())
      if (w->font().family() == QStringLiteral("Inter")) pedem << w;
    for (QWidget* w : std::initializer_list<QWidget*>{janela.status_label, janela.btn_baixar,
                                                      janela.switch_auto, janela.entry_url,
                                                      janela.entry_nome_arquivo, janela.btn_path})
      QVERIFY2(pedem.contains(w), w->metaObject()->className());
    QVERIFY(pedem.size() >= 15);
    // The sizes the text is drawn at: 10 pt regular in the entries and on the folder button.
    if (inter) {
      for (QWidget* w : std::initializer_list<QWidget*>{janela.entry_url,
                                                        janela.entry_nome_arquivo, janela.btn_path}) {
        const QFontInfo info(w->font());
        QCOMPARE(info.pointSize(), 10);
        QVERIFY(!info.bold());
      }
      QCOMPARE(QFontInfo(janela.btn_baixar->font()).pointSize(), 14);
      QCOMPARE(QFontInfo(janela.status_label->font()).pointSize(), 11);
    }
    for (QWidget* w : pedem) {
      const QFontInfo info(w->font());
      QVERIFY2((info.family() == QStringLiteral("Inter")) == inter,
               qPrintable(w->metaObject()->className() + QStringLiteral(" resolves to ") +
                          info.family()));
      if (inter) QCOMPARE(info.bold(), w->font().bold());
    }
    // What the window registered, asked again: the same files, not registered twice.
    QCOMPARE(recursos::carregar_fontes(pasta.path()), registradas);
  }
};

QTEST_MAIN(TesteRecursos)
#include "teste_recursos.moc"
