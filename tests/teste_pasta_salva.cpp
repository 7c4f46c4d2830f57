// The saved folder's file: what bytes a path becomes, and what path a file's bytes give back,
// under a Windows code page and under UTF-8; then through a real file with the system's own.

#include "apoio/ajuda_teste.h"
#include "retrieval/pasta_salva.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace teste;

namespace {

const QByteArray marca("\xEF\xBB\xBF");

// Windows-1252, Western Windows' ANSI code page: by name where Qt has ICU (Debian's), or the
// system's own encoding where that is Windows-1252 (a Windows or Wine with that code page).
QByteArray nome_1252() {
  if (QStringDecoder("windows-1252").isValid()) return "windows-1252";
  QStringEncoder sistema(QStringConverter::System);
  if (QByteArray(sistema(QStringLiteral("ú€"))) == QByteArray("\xFA\x80"))
    return pasta_salva::codificacao_do_sistema();
  return {};
}

}  // namespace

class TestePastaSalva : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(!nome_1252().isEmpty(), "no Windows-1252 here: neither ICU nor the system has it");
  }

  // "1252" stands for Windows-1252, "UTF-8" for a system whose encoding is UTF-8 (Linux).
  void codificar_data() {
    QTest::addColumn<QByteArray>("sistema");
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QByteArray("1252") << QStringLiteral("C:\\Radio\\A Voz")
                           << QByteArray("C:\\Radio\\A Voz");
    QTest::newRow("cabe no 1252") << QByteArray("1252") << QStringLiteral("C:\\Música")
                                  << QByteArray("C:\\M\xFA" "sica");
    // The euro sign is 0x80 in the code page and absent from Latin-1: it is the code page's.
    QTest::newRow("euro do 1252") << QByteArray("1252") << QStringLiteral("D:\\Vinhetas €")
                                  << QByteArray("D:\\Vinhetas \x80");
    QTest::newRow("fora do 1252") << QByteArray("1252") << QStringLiteral("C:\\Rádio Łódź 日本")
                                  << marca + QStringLiteral("C:\\Rádio Łódź 日本").toUtf8();
    // Only Ł is missing; Windows would write it as L.
    QTest::newRow("uma letra fora") << QByteArray("1252") << QStringLiteral("C:\\Łeba")
                                    << marca + QStringLiteral("C:\\Łeba").toUtf8();
    // Code-page bytes that would read as UTF-8, or would begin as the mark does, are another
    // folder when read: such a path goes in UTF-8 after the mark.
    QTest::newRow("1252 que seria utf-8") << QByteArray("1252") << QStringLiteral("C:\\Ã©tudes")
                                          << marca + QStringLiteral("C:\\Ã©tudes").toUtf8();
    QTest::newRow("1252 que comecaria pela marca")
        << QByteArray("1252") << QStringLiteral("ï»¿Radio")
        << marca + QStringLiteral("ï»¿Radio").toUtf8();
    QTest::newRow("utf-8 do sistema, comecando por U+FEFF")
        << QByteArray("UTF-8") << QStringLiteral("\uFEFF/srv/x")
        << marca + QStringLiteral("\uFEFF/srv/x").toUtf8();
    QTest::newRow("utf-8 do sistema: sem marca")
        << QByteArray("UTF-8") << QStringLiteral("/srv/Rádio Łódź 日本")
        << QStringLiteral("/srv/Rádio Łódź 日本").toUtf8();
  }
  void codificar() {
    QFETCH(QByteArray, sistema);
    QFETCH(QString, pasta);
    QFETCH(QByteArray, bytes);
    const QByteArray nome = sistema == "1252" ? nome_1252() : sistema;
    QCOMPARE(pasta_salva::codificar(pasta, nome.constData()), bytes);
    // And it reads back as it was written.
    QCOMPARE(pasta_salva::decodificar(bytes, nome.constData()), pasta);
  }

  void decodificar_data() {
    QTest::addColumn<QByteArray>("sistema");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("pasta");
    const QByteArray musica_utf8 = QStringLiteral("C:\\Música").toUtf8();
    QTest::newRow("utf-8 sem marca, escrito por outro programa")
        << QByteArray("1252") << musica_utf8 << QStringLiteral("C:\\Música");
    QTest::newRow("utf-8 com marca e quebra de linha")
        << QByteArray("1252") << marca + QStringLiteral("C:\\Rádio Łódź 日本\r\n").toUtf8()
        << QStringLiteral("C:\\Rádio Łódź 日本");
    QTest::newRow("1252 que nao e utf-8 valido")
        << QByteArray("1252") << QByteArray("  C:\\Epis\xF3" "dios R\xE1" "dio\r\n")
        << QStringLiteral("C:\\Episódios Rádio");
    // Ends inside what would be a UTF-8 sequence: not UTF-8, so the code page's.
    QTest::newRow("1252 terminando em byte alto")
        << QByteArray("1252") << QByteArray("C:\\Caf\xE9") << QStringLiteral("C:\\Café");
    QTest::newRow("marca e espacos") << QByteArray("1252") << marca + " \r\n\t" << QString();
    QTest::newRow("so a marca") << QByteArray("1252") << marca << QString();
    QTest::newRow("vazio") << QByteArray("1252") << QByteArray() << QString();
    // The file's mark is dropped once: a second one is the name's first character.
    QTest::newRow("duas marcas") << QByteArray("UTF-8") << marca + marca + "/srv/x\n"
                                 << QStringLiteral("\uFEFF/srv/x");
    QTest::newRow("utf-8 do sistema, com marca")
        << QByteArray("UTF-8") << marca + musica_utf8 + "\n" << QStringLiteral("C:\\Música");
  }
  void decodificar() {
    QFETCH(QByteArray, sistema);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, pasta);
    const QByteArray nome = sistema == "1252" ? nome_1252() : sistema;
    QCOMPARE(pasta_salva::decodificar(bytes, nome.constData()), pasta);
  }

  // Through the file, with the system's own encoding (Qt's local 8-bit one): the path in it when
  // it fits, else UTF-8 after the mark; reading gives the folder back, whatever its name.
  void gravar_e_carregar_data() {
    QTest::addColumn<QString>("pasta");
    QTest::newRow("ascii") << QStringLiteral("C:\\Radio");
    QTest::newRow("acentos") << QStringLiteral("C:\\Episódios Rádio");
    QTest::newRow("fora de qualquer pagina ocidental") << QStringLiteral("C:\\Rádio Łódź 日本");
  }
  void gravar_e_carregar() {
    QFETCH(QString, pasta);
    PastaDeTrabalho trabalho;
    const QString arquivo = trabalho.caminho(QStringLiteral("config_path.txt"));
    escrever(arquivo, "conteudo anterior, bem mais comprido que o novo caminho");
    QVERIFY(pasta_salva::gravar(arquivo, pasta));
    const QByteArray local = pasta.toLocal8Bit();
    QCOMPARE(ler(arquivo), QString::fromLocal8Bit(local) == pasta ? local : marca + pasta.toUtf8());
    QCOMPARE(pasta_salva::carregar(arquivo), pasta);
  }

  void falhas() {
    PastaDeTrabalho trabalho;
    // No file: no folder. A folder where the file should be: no folder, and nothing written.
    QCOMPARE(pasta_salva::carregar(trabalho.caminho(QStringLiteral("config_path.txt"))), QString());
    const QString pasta_no_lugar = trabalho.caminho(QStringLiteral("ocupado"));
    QVERIFY(QDir().mkdir(pasta_no_lugar));
    QCOMPARE(pasta_salva::carregar(pasta_no_lugar), QString());
    QVERIFY(!pasta_salva::gravar(pasta_no_lugar, QStringLiteral("C:\\Radio")));
    QVERIFY(QFileInfo(pasta_no_lugar).isDir());
    QVERIFY(!pasta_salva::gravar(trabalho.caminho(QStringLiteral("nao/existe/config_path.txt")),
                                 QStringLiteral("C:\\Radio")));
  }
};

QTEST_MAIN(TestePastaSalva)
#include "teste_pasta_salva.moc"
