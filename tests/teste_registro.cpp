// The record of which link produced the episode in the folder: kept beside the episode,
// escaped so any link survives, read as absent whenever it is damaged, an older version's
// record per working folder read while the folder has none, and the day-change decision over it.

#include "apoio/ajuda_teste.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"

#include <QtTest>

using namespace teste;
namespace fs = std::filesystem;

namespace {

RegistroEpisodio entrada(const fs::path& caminho, std::string link, std::uintmax_t tamanho,
                         std::int64_t hora) {
  return {caminho, std::move(link), tamanho, hora};
}

}  // namespace

class TesteRegistro : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void grava_ao_lado_do_episodio() {
    QTemporaryDir dir;
    const fs::path caminho = regras::caminho_de(dir.filePath("VOZ.mp3"));
    const fs::path outro = regras::caminho_de(dir.filePath("OUTRO.mp3"));
    // A link may hold anything but NUL: tabs, line breaks and '%' must come back as they were.
    const auto um = entrada(caminho, "https://a/x%20y.mp3?q=\t\n", 10, -5);
    QVERIFY(registro_episodio::gravar(um, {}, std::nullopt));
    QCOMPARE(registro_episodio::arquivo_de(caminho), regras::caminho_de(dir.filePath("VOZ.mp3.registro")));
    QVERIFY(QFile::exists(dir.filePath("VOZ.mp3.registro")));
    QCOMPARE(registro_episodio::ler(caminho, {}), std::vector{um});
    // Two names in one folder never mix.
    QVERIFY(registro_episodio::ler(outro, {}).empty());
  }

  // The file still in place keeps its entry beside the new one's, so that a rename refused or
  // cut short leaves it described; once replaced, the next save drops it.
  void guarda_o_que_esta_no_lugar() {
    QTemporaryDir dir;
    const fs::path caminho = regras::caminho_de(dir.filePath("VOZ.mp3"));
    const auto ontem = entrada(caminho, "https://a/1.mp3", 10, 111);
    const auto hoje = entrada(caminho, "https://a/2.mp3", 20, 222);
    const auto amanha = entrada(caminho, "https://a/3.mp3", 30, 333);
    QVERIFY(registro_episodio::gravar(ontem, {}, std::nullopt));
    QVERIFY(registro_episodio::gravar(hoje, registro_episodio::ler(caminho, {}),
                                      entrada(caminho, {}, 10, 111)));
    QCOMPARE(registro_episodio::ler(caminho, {}), (std::vector{hoje, ontem}));
    // Today's took the name: tomorrow's record keeps today's, no longer yesterday's.
    QVERIFY(registro_episodio::gravar(amanha, registro_episodio::ler(caminho, {}),
                                      entrada(caminho, {}, 20, 222)));
    QCOMPARE(registro_episodio::ler(caminho, {}), (std::vector{amanha, hoje}));
    // A file in place that is none of them (the user's own) is not described.
    QVERIFY(registro_episodio::gravar(ontem, registro_episodio::ler(caminho, {}),
                                      entrada(caminho, {}, 99, 999)));
    QCOMPARE(registro_episodio::ler(caminho, {}), std::vector{ontem});
  }

  void registro_danificado_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::newRow("vazio") << QByteArray();
    QTest::newRow("sem cabecalho") << QByteArray("https://a/1.mp3\t10\t111\n");
    QTest::newRow("cortado no meio") << QByteArray("lirovadek-episodio 1\nhttps://a/1.mp3\t1");
    QTest::newRow("campo a menos") << QByteArray("lirovadek-episodio 1\nhttps://a/1.mp3\t10\n");
    QTest::newRow("tamanho que nao e numero")
        << QByteArray("lirovadek-episodio 1\nhttps://a/1.mp3\tdez\t111\n");
    QTest::newRow("escape desconhecido")
        << QByteArray("lirovadek-episodio 1\nhttps://a/%ZZ.mp3\t10\t111\n");
    static const char lixo[] = "\x00\xff\xfe lixo\n";
    QTest::newRow("bytes soltos") << QByteArray(lixo, sizeof lixo - 1);
  }
  void registro_danificado() {
    QFETCH(QByteArray, conteudo);
    QTemporaryDir dir;
    const fs::path caminho = regras::caminho_de(dir.filePath("VOZ.mp3"));
    escrever(dir.filePath("VOZ.mp3.registro"), conteudo);
    QVERIFY(registro_episodio::ler(caminho, {}).empty());
    // Saving over a damaged record starts it afresh.
    const auto novo = entrada(caminho, "https://a/2.mp3", 5, 6);
    QVERIFY(registro_episodio::gravar(novo, {}, std::nullopt));
    QCOMPARE(registro_episodio::ler(caminho, {}), std::vector{novo});
  }

  // A station upgrading: the older version's record in the working folder (one line per path)
  // counts while the folder has no record of its own, and no longer once it has one.
  void registro_antigo_da_pasta_de_trabalho() {
    QTemporaryDir dir;
    const fs::path caminho = regras::caminho_de(dir.filePath("Rádio/VOZ.mp3"));
    QVERIFY(QDir(dir.path()).mkdir("Rádio"));
    const QString antigo = dir.filePath("episodios_salvos.txt");
    escrever(antigo, ("lirovadek-registro 1\n/srv/outra/VOZ.mp3\thttps://a/0.mp3\t1\t2\n" +
                      regras::texto_de(caminho).toUtf8() + "\thttps://a/1.mp3\t10\t111\n"));
    QCOMPARE(registro_episodio::ler(caminho, antigo),
             std::vector{entrada(caminho, "https://a/1.mp3", 10, 111)});
    QVERIFY(registro_episodio::ler(caminho, {}).empty());
    const auto novo = entrada(caminho, "https://a/2.mp3", 20, 222);
    QVERIFY(registro_episodio::gravar(novo, registro_episodio::ler(caminho, antigo),
                                      entrada(caminho, {}, 10, 111)));
    QCOMPARE(registro_episodio::ler(caminho, antigo),
             (std::vector{novo, entrada(caminho, "https://a/1.mp3", 10, 111)}));
    // A damaged old record is no record.
    escrever(antigo, "lirovadek-registro 1\n/srv/VOZ.mp3\thttps://a/1.mp3\t1");
    QVERIFY(registro_episodio::ler("/srv/VOZ.mp3", antigo).empty());
  }

  void sem_arquivo_ou_sem_acesso() {
    QTemporaryDir dir;
    QVERIFY(registro_episodio::ler(regras::caminho_de(dir.filePath("VOZ.mp3")),
                                   dir.filePath("nao-existe.txt")).empty());
    QVERIFY(!registro_episodio::gravar(
        entrada(regras::caminho_de(dir.filePath("pasta-que-sumiu/VOZ.mp3")), "https://a/1.mp3", 1, 1),
        {}, std::nullopt));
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
    QTest::newRow("arquivo ilegivel") << true << false << 0LL << 0LL << QByteArray("https://a/2.mp3") << false;
    // The file in place is the older entry (the newer one waits beside its name): its link counts.
    QTest::newRow("o anterior, link novo") << true << true << 5LL << 55LL << QByteArray("https://a/1.mp3") << true;
  }
  void de_ontem() {
    QFETCH(bool, registrado);
    QFETCH(bool, no_disco);
    QFETCH(qint64, tamanho_no_disco);
    QFETCH(qint64, hora_no_disco);
    QFETCH(QByteArray, link_da_pagina);
    QFETCH(bool, de_ontem);
    std::vector<RegistroEpisodio> r;
    std::optional<RegistroEpisodio> d;
    if (registrado)
      r = {entrada("/srv/VOZ.mp3", "https://a/1.mp3", 10, 111),
           entrada("/srv/VOZ.mp3", "https://a/0.mp3", 5, 55)};
    if (no_disco)
      d = entrada("/srv/VOZ.mp3", {}, static_cast<std::uintmax_t>(tamanho_no_disco), hora_no_disco);
    QCOMPARE(registro_episodio::e_de_ontem(r, d, link_da_pagina.toStdString()), de_ontem);
  }
};

QTEST_GUILESS_MAIN(TesteRegistro)
#include "teste_registro.moc"
