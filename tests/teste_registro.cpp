// The record of which link produced each saved episode: kept per path, escaped so any path
// survives, read as absent whenever it is damaged, and the day-change decision over it.

#include "apoio/ajuda_teste.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_episodio.h"

#include <QtTest>

using namespace teste;
namespace fs = std::filesystem;

// Saves records with gravar into a file in a temporary folder and reads them back with ler, so the
// writing and reading halves of the format are checked against each other. The damaged rows also
// pin the format itself: a header line, then one line per path with path, link, size and time
// split by tabs. medir builds the same kind of record from a real file, and e_de_ontem compares a
// saved record with a measured one without touching the disk. QtTest runs each _data function
// first and then its test once per row; no test depends on another's files.
class TesteRegistro : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void grava_e_le_por_caminho() {
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("registro.txt");
    const RegistroEpisodio um{regras::caminho_de("/srv/Rádio/VOZ.mp3"), "https://a/1.mp3", 10, 111};
    // A path may hold anything but NUL: tabs, line breaks and '%' must come back as they were.
    const RegistroEpisodio dois{regras::caminho_de("/srv/a\tb\nc%09d/VOZ.mp3"),
                                "https://a/x%20y.mp3?q=\t", 20, -5};
    // Both are saved before either is read, so the second save must keep the first entry. The
    // second link holds a literal %20: unless its '%' is itself escaped, it would come back as a
    // space. The time -5 shows that a negative count must survive too.
    QVERIFY(registro_episodio::gravar(arquivo, um));
    QVERIFY(registro_episodio::gravar(arquivo, dois));
    QCOMPARE(registro_episodio::ler(arquivo, um.caminho), std::optional(um));
    QCOMPARE(registro_episodio::ler(arquivo, dois.caminho), std::optional(dois));
    // A path that was never saved reads as absent, even though the file is intact and holds other
    // entries.
    QCOMPARE(registro_episodio::ler(arquivo, "/srv/outro.mp3"), std::nullopt);

    // One entry per path: a new save replaces its own and keeps the other.
    const RegistroEpisodio um_de_novo{um.caminho, "https://a/2.mp3", 30, 333};
    QVERIFY(registro_episodio::gravar(arquivo, um_de_novo));
    QCOMPARE(registro_episodio::ler(arquivo, um.caminho), std::optional(um_de_novo));
    QCOMPARE(registro_episodio::ler(arquivo, dois.caminho), std::optional(dois));
  }

  // Each row is the whole content of a record file that must read as if nothing had been saved.
  void registro_danificado_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::newRow("vazio") << QByteArray();
    QTest::newRow("sem cabecalho") << QByteArray("/srv/VOZ.mp3\thttps://a/1.mp3\t10\t111\n");
    // Cut after the first digit of the size: "1" is still a number, so only the absent time field
    // and line end give the damage away.
    QTest::newRow("cortado no meio") << QByteArray("lirovadek-registro 1\n/srv/VOZ.mp3\thttps://a/1.mp3\t1");
    QTest::newRow("campo a menos") << QByteArray("lirovadek-registro 1\n/srv/VOZ.mp3\thttps://a/1.mp3\t10\n");
    QTest::newRow("tamanho que nao e numero")
        << QByteArray("lirovadek-registro 1\n/srv/VOZ.mp3\thttps://a/1.mp3\tdez\t111\n");
    QTest::newRow("escape desconhecido")
        << QByteArray("lirovadek-registro 1\n/srv/V%ZZ.mp3\thttps://a/1.mp3\t10\t111\n");
    static const char lixo[] = "\x00\xff\xfe lixo\n";
    // The length is passed because the first byte is NUL: without it the QByteArray would be empty
    // and repeat the "vazio" row. The -1 leaves out the literal's own closing NUL, so 9 bytes go
    // in.
    QTest::newRow("bytes soltos") << QByteArray(lixo, sizeof lixo - 1);
  }
  void registro_danificado() {
    QFETCH(QByteArray, conteudo);
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("registro.txt");
    escrever(arquivo, conteudo);
    QCOMPARE(registro_episodio::ler(arquivo, "/srv/VOZ.mp3"), std::nullopt);
    // Saving over a damaged record starts it afresh.
    const RegistroEpisodio novo{"/srv/VOZ.mp3", "https://a/2.mp3", 5, 6};
    QVERIFY(registro_episodio::gravar(arquivo, novo));
    QCOMPARE(registro_episodio::ler(arquivo, novo.caminho), std::optional(novo));
  }

  void sem_arquivo_ou_sem_acesso() {
    QTemporaryDir dir;
    QCOMPARE(registro_episodio::ler(dir.filePath("nao-existe.txt"), "/srv/VOZ.mp3"), std::nullopt);
    // gravar does not create the folder it is given; it reports the failure by returning false.
    QVERIFY(!registro_episodio::gravar(dir.filePath("pasta-que-sumiu/registro.txt"),
                                       {"/srv/VOZ.mp3", "https://a/1.mp3", 1, 1}));
    QCOMPARE(registro_episodio::medir(regras::caminho_de(dir.filePath("nada.mp3")), "x"), std::nullopt);
  }

  // The size is in bytes, 5 for "12345", and the time is the raw tick count of the file system's
  // clock, not seconds. It must be kept in full, since a difference of one tick already means
  // another file.
  void medir_le_o_arquivo() {
    QTemporaryDir dir;
    const fs::path caminho = regras::caminho_de(dir.filePath("Música.mp3"));
    escrever(dir.filePath("Música.mp3"), "12345");
    const auto medido = registro_episodio::medir(caminho, "https://a/1.mp3");
    QVERIFY(medido);
    QCOMPARE(medido->tamanho, std::uintmax_t(5));
    QCOMPARE(medido->modificado,
             static_cast<std::int64_t>(fs::last_write_time(caminho).time_since_epoch().count()));
    QCOMPARE(medido->link, std::string("https://a/1.mp3"));
  }

  // The saved side is fixed in de_ontem (link 1.mp3, size 10, time 111), so each row changes one
  // thing from the first. Only an untouched file together with a new link on the page counts as
  // yesterday's.
  void de_ontem_data() {
    QTest::addColumn<bool>("registrado");
    QTest::addColumn<bool>("no_disco");
    QTest::addColumn<qint64>("tamanho_no_disco");
    QTest::addColumn<qint64>("hora_no_disco");
    QTest::addColumn<QByteArray>("link_da_pagina");
    QTest::addColumn<bool>("de_ontem");
    QTest::newRow("intacto, link novo") << true << true << 10LL << 111LL << QByteArray("https://a/2.mp3") << true;
    QTest::newRow("intacto, mesmo link") << true << true << 10LL << 111LL << QByteArray("https://a/1.mp3") << false;
    QTest::newRow("outro tamanho") << true << true << 11LL << 111LL << QByteArray("https://a/2.mp3") << false;
    QTest::newRow("outra hora") << true << true << 10LL << 112LL << QByteArray("https://a/2.mp3") << false;
    QTest::newRow("sem registro") << false << true << 10LL << 111LL << QByteArray("https://a/2.mp3") << false;
    // The zeros are not compared: with no_disco false the measured record stays empty.
    QTest::newRow("arquivo ilegivel") << true << false << 0LL << 0LL << QByteArray("https://a/2.mp3") << false;
  }
  void de_ontem() {
    QFETCH(bool, registrado);
    QFETCH(bool, no_disco);
    QFETCH(qint64, tamanho_no_disco);
    QFETCH(qint64, hora_no_disco);
    QFETCH(QByteArray, link_da_pagina);
    QFETCH(bool, de_ontem);
    std::optional<RegistroEpisodio> r, d;
    if (registrado) r = RegistroEpisodio{"/srv/VOZ.mp3", "https://a/1.mp3", 10, 111};
    // The measured side carries an empty link, so the decision has to take the old link from the
    // saved record and the new one from the third argument. The cast is needed because braces
    // refuse a signed value for an unsigned field.
    if (no_disco)
      d = RegistroEpisodio{"/srv/VOZ.mp3", {}, static_cast<std::uintmax_t>(tamanho_no_disco), hora_no_disco};
    QCOMPARE(registro_episodio::e_de_ontem(r, d, link_da_pagina.toStdString()), de_ontem);
  }
};

QTEST_GUILESS_MAIN(TesteRegistro)
#include "teste_registro.moc"
