// The monitoring's check: its four answers for what the working folder holds, and the state file
// it reads (written whole, read back the same, anything else taken as unreadable).

#include "apoio/ajuda_teste.h"
#include "companheiro/situacao_salva.h"
#include "companheiro/verificacao.h"
#include "retrieval/pasta_salva.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"

#include <QtTest>

using namespace teste;
using namespace verificacao;

// Checks the monitoring verdict in two halves. One builds an Entrada by hand against a fixed clock
// and compares the code, text and performance data that julgar returns. The other works on real
// files in temporary folders: ler must find the episode folder and date the episode, and
// situacao_salva must read back what it wrote and refuse malformed content. The table-driven tests
// take their rows from the slot of the same name ending in _data, and the rows for julgar share
// one helper that turns minutes and failure counts into a saved state.
Q_DECLARE_METATYPE(verificacao::Codigo)

namespace {

// A fixed clock keeps the hours in the expected texts exact: two minutes before 18:30 is the 18:28
// of the first row.
const QDateTime agora(QDate(2027, 1, 4), QTime(18, 30));

// Builds the state a cycle would leave. The minutes count back to its end, or to its start when it
// is still running, and a failure count above zero also sets the outcome and the reason. The
// falhando flag is passed separately, so a row can hold one failure without being in the failing
// state.
SituacaoSalva situacao(int minutos_atras, bool em_andamento, int falhas, bool falhando) {
  SituacaoSalva s;
  // The start lies five seconds before the given minute. A cycle running for 90 minutes thus began
  // at 16:59:55, which is why its row expects 16:59 and not 17:00.
  s.inicio_ciclo = agora.addSecs(-60 * minutos_atras - 5);
  // Left unset while running: an invalid end time is what marks a cycle in progress.
  if (!em_andamento) s.fim_ciclo = agora.addSecs(-60 * minutos_atras);
  s.desfecho = falhas > 0 ? SituacaoSalva::Desfecho::falhou : SituacaoSalva::Desfecho::mantido;
  s.falhas_seguidas = falhas;
  s.falhando = falhando;
  if (falhas > 0) s.motivo = QStringLiteral("página inacessível");
  return s;
}

}  // namespace

class TesteVerificacao : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void respostas_data() {
    QTest::addColumn<bool>("pasta");
    QTest::addColumn<bool>("episodio");
    QTest::addColumn<int>("estado");  // 0: no file; 1: read; -1: unreadable
    QTest::addColumn<int>("minutos");  // since the last cycle ended (or began, if running)
    QTest::addColumn<bool>("em_andamento");
    QTest::addColumn<int>("falhas");
    QTest::addColumn<bool>("falhando");
    QTest::addColumn<Codigo>("codigo");
    QTest::addColumn<QString>("texto");  // a part of the line

    QTest::newRow("tudo bem") << true << true << 1 << 2 << false << 0 << false << Codigo::ok
                              << "OK - episódio na pasta, de 04/01 às 16:00; último ciclo às 18:28";
    QTest::newRow("uma falha solta ainda é OK")
        << true << true << 1 << 2 << false << 1 << false << Codigo::ok << "1 falha(s) seguida(s)";
    // Ninety minutes would be far too old for a finished cycle, but a running one is judged from
    // its start and against a longer limit.
    QTest::newRow("ciclo longo em andamento") << true << true << 1 << 90 << true << 0 << false
                                              << Codigo::ok << "ciclo em andamento desde 16:59";
    QTest::newRow("falhando, com o episódio") << true << true << 1 << 2 << false << 3 << true
                                              << Codigo::aviso
                                              << "WARNING - o vigilante está falhando (3 falha(s)";
    // This row and the next pin the limit for a finished cycle from both sides: 16 minutes is too
    // old, 15 is still recent.
    QTest::newRow("nenhum ciclo recente, com o episódio")
        << true << true << 1 << 16 << false << 0 << false << Codigo::aviso
        << "nenhum ciclo recente do vigilante (último ciclo às 18:14)";
    QTest::newRow("no limite ainda é recente")
        << true << true << 1 << 15 << false << 0 << false << Codigo::ok << "OK -";
    QTest::newRow("em andamento há mais de duas horas")
        << true << true << 1 << 121 << true << 0 << false << Codigo::aviso << "nenhum ciclo recente";
    QTest::newRow("sem estado, com o episódio") << true << true << 0 << 0 << false << 0 << false
                                                << Codigo::aviso
                                                << "nenhum ciclo do vigilante registrado";
    // A missing episode is a mere warning while the watch is healthy, since a coming cycle can
    // fetch it; the rows below turn critical because the watch is failing or stopped.
    QTest::newRow("sem episódio, vigilante bem") << true << false << 1 << 2 << false << 0 << false
                                                 << Codigo::aviso << "vai buscá-lo";
    QTest::newRow("sem episódio, falhando") << true << false << 1 << 2 << false << 3 << true
                                            << Codigo::critico
                                            << "CRITICAL - o episódio não está na pasta e o "
                                               "vigilante está falhando (3 falha(s) seguida(s), "
                                               "a última: página inacessível)";
    QTest::newRow("sem episódio, parado") << true << false << 1 << 60 << false << 0 << false
                                          << Codigo::critico << "não está rodando";
    QTest::newRow("sem episódio nem estado") << true << false << 0 << 0 << false << 0 << false
                                             << Codigo::critico << "não está rodando";
    // A failing state that is old says nothing of now: the watch is not running.
    QTest::newRow("falhando, mas parado") << true << false << 1 << 60 << false << 3 << true
                                          << Codigo::critico << "não está rodando";
    QTest::newRow("sem pasta") << false << false << 1 << 2 << false << 0 << false
                               << Codigo::desconhecido << "UNKNOWN - nenhuma pasta escolhida";
    // With -1 the input says a state file exists but carries no state, which must not be confused
    // with 0, where there is no file.
    QTest::newRow("estado ilegível") << true << true << -1 << 0 << false << 0 << false
                                     << Codigo::desconhecido << "não pôde ser lido";
  }
  void respostas() {
    QFETCH(bool, pasta);
    QFETCH(bool, episodio);
    QFETCH(int, estado);
    QFETCH(int, minutos);
    QFETCH(bool, em_andamento);
    QFETCH(int, falhas);
    QFETCH(bool, falhando);
    QFETCH(Codigo, codigo);
    QFETCH(QString, texto);
    Entrada e;
    e.agora = agora;
    if (pasta) e.pasta = QStringLiteral("C:/Episodios");
    // 150 minutes before 18:30 gives the 16:00 of the first row's text.
    if (episodio) e.episodio = agora.addSecs(-150 * 60);
    e.ha_estado = estado != 0;
    if (estado == 1) e.estado = situacao(minutos, em_andamento, falhas, falhando);
    const Resultado r = julgar(e);
    QCOMPARE(r.codigo, codigo);
    QVERIFY2(r.linha.contains(texto), qPrintable(r.linha));
    // One line, the plugin's status word first, performance data after the bar.
    QVERIFY(!r.linha.contains(u'\n'));
    // Exactly two parts also means that the readable text before the bar never contains the
    // separator itself.
    const QStringList partes = r.linha.split(QStringLiteral(" | "));
    QCOMPARE(partes.size(), 2);
    // U stands in for a value that is not known, as the episode's age is in the rows without an
    // episode. The failure count carries the warning threshold 3, while the cycle's threshold may
    // be any number here.
    QVERIFY(QRegularExpression(QStringLiteral("^idade_episodio=(\\d+s|U);;;0 falhas_seguidas=(\\d+|U);3;;0 "
                                              "idade_ciclo=(\\d+s|U);\\d+;;0$"))
                .match(partes[1])
                .hasMatch());
  }

  // Exact figures for one case. The cycle's age is 120 s, counted from its end; counted from its
  // start it would be 125 s. The 900 s threshold is the same 15 minutes the rows above probe.
  void desempenho_conta() {
    Entrada e;
    e.agora = agora;
    e.pasta = QStringLiteral("/srv/episodios");
    e.episodio = agora.addSecs(-3600);
    e.ha_estado = true;
    e.estado = situacao(2, false, 1, false);
    QVERIFY2(julgar(e).linha.endsWith(
                 QStringLiteral("| idade_episodio=3600s;;;0 falhas_seguidas=1;3;;0 "
                                "idade_ciclo=120s;900;;0")),
             qPrintable(julgar(e).linha));
  }

  // The episode's date, as the tray shows it: its publication from the folder's record, while the
  // file is the one the record describes; else when it was saved.
  void data_do_episodio() {
    PastaDeTrabalho trabalho;
    QTemporaryDir destino;
    // The episode folder is not passed to ler: it is found through this file in the working
    // folder.
    QVERIFY(pasta_salva::gravar(trabalho.caminho(QStringLiteral("config_path.txt")), destino.path()));
    const QString arquivo = destino.filePath(QStringLiteral("VOZ_DO_BRASIL.mp3"));
    escrever(arquivo, "EPISODIO");
    auto novo = registro_episodio::medir(regras::caminho_de(arquivo), "https://x/voz.mp3");
    QVERIFY(novo);
    // Set before the record is written, and different from the file's own modification time, so
    // the comparison below can tell which of the two dates was used.
    novo->publicado = QDateTime(QDate(2027, 1, 2), QTime(20, 5)).toSecsSinceEpoch();
    QVERIFY(registro_episodio::gravar(*novo, {}, std::nullopt));
    auto e = ler(trabalho.caminho(), QStringLiteral("VOZ_DO_BRASIL"),
                 QStringLiteral("config_path.txt"));
    QCOMPARE(e.pasta, destino.path());
    QCOMPARE(e.episodio, QDateTime(QDate(2027, 1, 2), QTime(20, 5)));
    // Another file in its place: the record says nothing of it.
    escrever(arquivo, "OUTRO EPISODIO, OUTRO TAMANHO");
    // The new content is 29 bytes against the recorded 8, so the mismatch shows in the size even
    // if both writes fall within the same clock tick.
    e = ler(trabalho.caminho(), QStringLiteral("VOZ_DO_BRASIL"), QStringLiteral("config_path.txt"));
    QCOMPARE(e.episodio, QFileInfo(arquivo).lastModified());
  }

  void arquivo_de_estado() {
    PastaDeTrabalho trabalho;
    const QString arquivo = trabalho.caminho(QString::fromLatin1(SituacaoSalva::arquivo));
    // Four failures also fill in the reason, so the round trip covers text with accents.
    SituacaoSalva s = situacao(2, false, 4, true);
    // Differs from the 120 s that a file without this key yields, so losing the key on writing
    // would show.
    s.intervalo = std::chrono::seconds(300);
    // The file keeps times as whole seconds since the epoch; both are put through that same
    // conversion before being compared.
    s.inicio_ciclo = QDateTime::fromSecsSinceEpoch(s.inicio_ciclo.toSecsSinceEpoch());
    s.fim_ciclo = QDateTime::fromSecsSinceEpoch(s.fim_ciclo.toSecsSinceEpoch());
    QVERIFY(situacao_salva::gravar(arquivo, s));
    QCOMPARE(situacao_salva::ler(arquivo), s);
    // Running: no end yet.
    s.fim_ciclo = QDateTime();
    QVERIFY(situacao_salva::gravar(arquivo, s));
    QCOMPARE(situacao_salva::ler(arquivo), s);
    // Only the state itself is left beside it.
    QCOMPARE(QDir(trabalho.caminho()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(SituacaoSalva::arquivo)});
  }

  void estado_estranho_data() {
    QTest::addColumn<QByteArray>("conteudo");
    // A complete, valid file. Each row but the empty and binary ones spoils one thing in a copy of
    // it, so the refusal can be put down to that one change.
    const QByteArray bom = "lirovadek-vigilante-estado 1\ninicio_ciclo=100\nfim_ciclo=200\n"
                           "desfecho=mantido\nmotivo=\nfalhas_seguidas=0\nfalhando=0\nintervalo=120\n";
    QTest::newRow("vazio") << QByteArray();
    QTest::newRow("outro cabeçalho") << QByteArray(bom).replace("estado 1", "estado 9");
    // Five bytes less leaves the last line as the bare key "intervalo", with no equals sign or
    // value.
    QTest::newRow("cortado") << bom.left(bom.size() - 5);
    // Here every key and value is intact. The final newline is still required, because without it
    // a number cut short, such as 12 for 120, would pass for a whole one.
    QTest::newRow("sem fim de linha") << bom.chopped(1);
    QTest::newRow("falta uma chave") << QByteArray(bom).replace("falhando=0\n", "");
    // The extra line is well formed and contradicts the earlier falhando=0; the file is refused
    // rather than letting either value win.
    QTest::newRow("chave repetida") << bom + "falhando=1\n";
    QTest::newRow("número com sinal") << QByteArray(bom).replace("=100", "=-100");
    QTest::newRow("desfecho desconhecido") << QByteArray(bom).replace("mantido", "talvez");
    QTest::newRow("falhando não é 0 nem 1") << QByteArray(bom).replace("falhando=0", "falhando=2");
    QTest::newRow("intervalo zero") << QByteArray(bom).replace("intervalo=120", "intervalo=0");
    QTest::newRow("linha sem igual") << QByteArray(bom).replace("motivo=\n", "motivo\n");
    // The explicit length is needed because the data begins with a zero byte, where a plain C
    // string would end.
    QTest::newRow("binário") << QByteArray("\x00\xff\xfe lixo\n", 8);
  }
  void estado_estranho() {
    QFETCH(QByteArray, conteudo);
    PastaDeTrabalho trabalho;
    const QString arquivo = trabalho.caminho(QStringLiteral("estado"));
    escrever(arquivo, conteudo);
    QVERIFY(!situacao_salva::ler(arquivo));
  }
  void estado_de_versao_futura() {
    // A later version may add keys: this one reads what it knows.
    PastaDeTrabalho trabalho;
    const QString arquivo = trabalho.caminho(QStringLiteral("estado"));
    // The unknown key is ignored and the absent intervalo is filled in, unlike falhando, whose
    // absence makes the file unreadable. The empty fim_ciclo reads as a cycle with no end yet.
    escrever(arquivo, "lirovadek-vigilante-estado 1\ninicio_ciclo=100\nfim_ciclo=\n"
                      "desfecho=falhou\nmotivo=disco cheio\nfalhas_seguidas=2\nfalhando=0\n"
                      "novidade=42\n");
    const auto s = situacao_salva::ler(arquivo);
    QVERIFY(s);
    QCOMPARE(s->inicio_ciclo, QDateTime::fromSecsSinceEpoch(100));
    QVERIFY(!s->fim_ciclo.isValid());
    QCOMPARE(s->motivo, QStringLiteral("disco cheio"));
    QCOMPARE(s->falhas_seguidas, 2);
    // The value used when the file does not name an interval.
    QCOMPARE(s->intervalo, std::chrono::seconds(120));
  }
};

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TesteVerificacao)
#include "teste_verificacao.moc"
