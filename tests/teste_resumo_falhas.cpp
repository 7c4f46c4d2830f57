// What reaches the history: a run of the same failure as its first line, one line an hour and one
// at its end, the routine lines left to standard output and the journal's debug priority. Driven
// cycle by cycle with times of the test's own, and over a whole day of the companion's cycles
// against a local server.

#include "apoio/ajuda_teste.h"
#include "companheiro/companheiro.h"
#include "companheiro/resumo_falhas.h"

#include <QtTest>

#include <curl/curl.h>

#include <atomic>
#include <mutex>

using namespace teste;

namespace {

const QDateTime inicio(QDate(2026, 12, 1), QTime(16, 40));

}  // namespace

class TesteResumoFalhas : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void cleanupTestCase() { curl_global_cleanup(); }

  // `ciclos`, one word per cycle: "a@M" failed with the words "a" (or "b") at minute M after
  // 16:40, "ok@M" ended well. `linhas`: what each cycle puts in the history besides its routine
  // line, "-" for nothing, "F" the failure in full, "H" the hour's count, "E" the end of the run;
  // `fim`: the count given when the run ends (or the hour's), the last one said.
  void linhas_da_historia_data() {
    QTest::addColumn<QString>("ciclos");
    QTest::addColumn<QString>("linhas");
    QTest::addColumn<QString>("fim");
    QTest::newRow("uma falha solta") << "a@0 ok@2" << "F-" << "";
    QTest::newRow("duas seguidas: o fim conta") << "a@0 a@2 ok@4" << "F-E"
                                                << "a mesma falha 2 vezes desde 16:40";
    QTest::newRow("uma hora de falha")
        << "a@0 a@20 a@40 a@59 a@60 a@80 a@120 ok@122" << "F---H-HE"
        << "a mesma falha 7 vezes desde 16:40";
    QTest::newRow("outra falha começa outra história")
        << "a@0 a@2 b@4 b@6 ok@8" << "F-EF-E" << "a mesma falha 2 vezes desde 16:44";
    QTest::newRow("pela meia-noite") << "a@0 a@480 ok@482" << "FHE"
                                     << "a mesma falha 2 vezes desde 01/12 às 16:40";
  }
  void linhas_da_historia() {
    QFETCH(QString, ciclos);
    QFETCH(QString, linhas);
    QFETCH(QString, fim);
    ResumoFalhas resumo;
    QString vistas, ultima;
    for (const QString& ciclo : ciclos.split(u' ')) {
      const QString palavras = ciclo.section(u'@', 0, 0);
      const QDateTime quando = inicio.addSecs(60 * ciclo.section(u'@', 1).toInt());
      QString deste;
      if (palavras != resumo.palavras()) {
        const QString da_falha = resumo.palavras();
        if (const auto e = resumo.encerrar(quando)) {
          deste += u'E';
          ultima = *e;
          QVERIFY2(e->startsWith(QStringLiteral("Falha encerrada — ") + da_falha + u':'),
                   qPrintable(*e));
        }
      }
      if (palavras != u"ok") {
        const auto vez = resumo.falhou(palavras, quando);
        if (vez.contagem) {
          deste += u'H';
          ultima = *vez.contagem;
        } else if (!vez.rotina) {
          deste += u'F';
        }
      }
      vistas += deste.isEmpty() ? QStringLiteral("-") : deste;
    }
    QCOMPARE(vistas, linhas);
    if (!fim.isEmpty()) QVERIFY2(ultima.endsWith(fim), qPrintable(ultima));
  }

  // A day of the companion at its real interval, on a clock of the test's own: the episode in
  // place all day but once, when the playout takes it, and the page failing for an hour. The
  // history gets a handful of lines; standard output every one.
  void um_dia_de_ciclos() {
    auto cert = gerar_certificado();
    Servidor servidor(cert);
    const std::string pagina = "/programas/a-voz-do-brasil-download";
    std::atomic<bool> falhando{false};
    servidor.rota(pagina, [&](const Requisicao& r, Canal& canal) {
      if (falhando) return responder(503, "<html>fora do ar</html>")(r, canal);
      responder(200, "<html><a href=\"" + servidor.origem() + "/voz.mp3\">baixar</a></html>")(
          r, canal);
    });
    servidor.rota("/voz.mp3", responder(200, "EPISODIO", {{"Content-Type", "audio/mpeg"}}));
    PastaDeTrabalho trabalho;
    QTemporaryDir destino;
    escrever(trabalho.caminho("config_path.txt"), destino.path().toUtf8());
    Configuracoes cfg = configuracoes_para(servidor, cert);
    cfg.arquivo_pasta = trabalho.caminho("config_path.txt");

    QDateTime agora(QDate(2026, 12, 1), QTime(0, 0));
    std::mutex mutex;
    QList<Companheiro::Linha> linhas;
    {
      Companheiro companheiro(
          cfg,
          [&](const std::optional<Companheiro::Linha>& linha, const Companheiro::Situacao&) {
            std::lock_guard trava(mutex);
            if (linha) linhas << *linha;
          },
          [&] {
            std::lock_guard trava(mutex);
            return agora;
          });
      const int por_dia = 24 * 60 * 60 / 120;
      for (int i = 0; i < por_dia; ++i) {
        {
          std::lock_guard trava(mutex);
          agora = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).addSecs(120 * i);
        }
        const QTime hora = agora.time();
        falhando = hora >= QTime(16, 40) && hora < QTime(17, 42);
        if (hora == QTime(19, 0)) QVERIFY(QFile::remove(destino.filePath("VOZ_DO_BRASIL.mp3")));
        QCOMPARE(companheiro.uma_vez(), falhando ? 1 : 0);
      }
    }

    QStringList historia;
    int rotina = 0;
    for (const auto& l : linhas) {
      if (l.prioridade == Companheiro::Prioridade::depuracao) ++rotina;
      else historia << l.texto;
    }
    QVERIFY2(historia.size() <= 10, qPrintable(historia.join(u'\n')));
    QVERIFY(rotina >= 720);
    const auto tem = [&](const QString& parte) {
      return std::any_of(historia.begin(), historia.end(),
                         [&](const QString& h) { return h.contains(parte); });
    };
    // The first save, the failure's start, its hour, the warning, its end and the recovery,
    // and the save after the playout took the episode.
    QCOMPARE(historia.filter(QRegularExpression(QStringLiteral("^Status: VOZ_DO_BRASIL\\.mp3 OK! — "))).size(), 2);
    QVERIFY(tem(QStringLiteral("Status: Erro de Conexão — o site respondeu com erro")));
    QVERIFY(tem(QStringLiteral("(a mesma falha 31 vezes desde 16:40)")));
    QVERIFY(tem(QStringLiteral("Falha encerrada — o site respondeu com erro: a mesma falha 31 "
                               "vezes desde 16:40")));
  }
};

QTEST_GUILESS_MAIN(TesteResumoFalhas)
#include "teste_resumo_falhas.moc"
