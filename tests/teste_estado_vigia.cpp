// How the companion's watch goes (companheiro/estado_vigia.h), driven cycle by cycle with times of
// the test's own: the icon's mark after each cycle, when the operator is warned and told of the
// recovery (once per change, never per cycle), and the tooltip.

#include "companheiro/companheiro.h"
#include "companheiro/estado_vigia.h"

#include <QtTest>

namespace {

const QDateTime inicio(QDate(2026, 12, 1), QTime(18, 0));

}  // namespace

class TesteEstadoVigia : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // `ciclos`, one word per cycle: "b" ended well, "f" failed with the episode missing, "F"
  // failed with an episode in the folder, "s" passed over without a folder; each with its minute
  // after `inicio` ("f@12"). `avisos`, one letter per cycle: "-" nothing, "A" the warning, "R"
  // the recovery, "P" the request for a folder. `marcas`: "o" ok, "x" failed, "." none.
  void avisos_por_mudanca_data() {
    QTest::addColumn<QString>("ciclos");
    QTest::addColumn<QString>("avisos");
    QTest::addColumn<QString>("marcas");
    QTest::newRow("tudo bem") << "b@0 b@2 b@4" << "---" << "ooo";
    QTest::newRow("a terceira falha seguida avisa, uma vez")
        << "f@0 f@2 f@4 f@6 f@8 f@10 f@12" << "--A----" << "xxxxxxx";
    QTest::newRow("a volta é dita uma vez") << "f@0 f@2 f@4 b@6 b@8 f@10" << "--AR--" << "xxxoox";
    QTest::newRow("falhas soltas não avisam") << "f@0 f@2 b@4 f@6 f@8 b@10" << "------" << "xxoxxo";
    QTest::newRow("a volta sem aviso antes não é dita") << "f@0 b@2" << "--" << "xo";
    QTest::newRow("de novo depois da volta")
        << "f@0 f@2 f@4 b@6 f@8 f@10 f@12" << "--AR--A" << "xxxoxxx";
    // A long interval: the episode missing for 10 minutes of failures is told at once.
    QTest::newRow("dez minutos sem episódio") << "f@0 f@10 f@20 b@30" << "-A-R" << "xxxo";
    QTest::newRow("nove minutos ainda não") << "f@0 f@9 f@18" << "--A" << "xxx";
    QTest::newRow("com o episódio na pasta, só a contagem") << "F@0 F@10 F@20" << "--A" << "xxx";
    // Without a folder: asked once each time it goes missing, and no count either way.
    QTest::newRow("sem pasta") << "s@0 s@2 s@4 b@6 s@8" << "P---P" << "xxxox";
    QTest::newRow("sem pasta no meio das falhas") << "f@0 f@2 s@4 f@6" << "--PA" << "xxxx";
  }
  void avisos_por_mudanca() {
    QFETCH(QString, ciclos);
    QFETCH(QString, avisos);
    QFETCH(QString, marcas);
    EstadoVigia estado;
    QCOMPARE(estado.marca(), Marca::nenhuma);
    QString vistos, marcados;
    for (const QString& ciclo : ciclos.split(u' ')) {
      const QChar tipo = ciclo.front();
      const QDateTime quando = inicio.addSecs(60 * ciclo.section(u'@', 1).toInt());
      char aviso = '-';
      if (tipo == u's') {
        if (estado.pasta(false)) aviso = 'P';
      } else {
        QVERIFY(!estado.pasta(true));
        const auto falha = tipo == u'b' ? std::nullopt : std::optional<QString>(QStringLiteral("página inacessível"));
        switch (estado.fim_do_ciclo(falha, tipo == u'F', quando)) {
          case EstadoVigia::Aviso::falhando: aviso = 'A'; break;
          case EstadoVigia::Aviso::recuperado: aviso = 'R'; break;
          case EstadoVigia::Aviso::relogio: aviso = '?'; break;  // never a cycle's end
          case EstadoVigia::Aviso::nenhum: break;
        }
      }
      vistos += QLatin1Char(aviso);
      marcados += estado.marca() == Marca::ok ? u'o' : estado.marca() == Marca::falha ? u'x' : u'.';
    }
    QCOMPARE(vistos, avisos);
    QCOMPARE(marcados, marcas);
  }

  // The clock's warning, told as the failure is shown: once for a run of cycles failing on the
  // clock, again after a cycle that ended otherwise. `ciclos`, two minutes apart: "r" failed on
  // the clock, "f" failed otherwise, "b" ended well, "s" passed over without a folder.
  // `relogio`: "C" where the clock's warning is told. `avisos`: the cycles' own, as above (the
  // clock's failures count as failures).
  void aviso_do_relogio_data() {
    QTest::addColumn<QString>("ciclos");
    QTest::addColumn<QString>("relogio");
    QTest::addColumn<QString>("avisos");
    QTest::newRow("a primeira avisa, as seguintes não") << "rrrrr" << "C----" << "--A--";
    QTest::newRow("uma falha de outro tipo encerra a série") << "rrfr" << "C--C" << "--A-";
    QTest::newRow("um ciclo bom encerra a série") << "rbrb" << "C-C-" << "----";
    QTest::newRow("sem pasta no meio não encerra") << "rsr" << "C--" << "---";
    QTest::newRow("depois de outras falhas, logo a primeira") << "ffrr" << "--C-" << "--A-";
  }
  void aviso_do_relogio() {
    QFETCH(QString, ciclos);
    QFETCH(QString, relogio);
    QFETCH(QString, avisos);
    EstadoVigia estado;
    const QDate dia_do_relogio(2010, 1, 1);
    QString contados, vistos;
    for (qsizetype i = 0; i < ciclos.size(); ++i) {
      const QChar tipo = ciclos[i];
      const QDateTime quando = inicio.addSecs(120 * i);
      char visto = '-', aviso = '-';
      const bool escolhida = tipo != u's';
      estado.pasta(escolhida);
      if (escolhida) {
        if (tipo == u'r' && estado.relogio_atrasado(dia_do_relogio)) visto = 'C';
        const auto falha = tipo == u'b' ? std::nullopt : std::optional<QString>(QStringLiteral("x"));
        const auto mudanca = estado.fim_do_ciclo(falha, false, quando);
        if (mudanca == EstadoVigia::Aviso::falhando) aviso = 'A';
        if (mudanca == EstadoVigia::Aviso::recuperado) aviso = 'R';
      }
      vistos += QLatin1Char(visto);
      contados += QLatin1Char(aviso);
    }
    QCOMPARE(vistos, relogio);
    QCOMPARE(contados, avisos);
    QCOMPARE(estado.texto(EstadoVigia::Aviso::relogio),
             QStringLiteral("Aviso: o relógio do computador está atrasado (marca 01/01/2010): "
                            "acerte a data e a hora para o vigilante voltar a baixar."));
  }

  // What the warning and the recovery say.
  void textos_dos_avisos() {
    EstadoVigia estado;
    estado.fim_do_ciclo(QStringLiteral("o site respondeu com erro"), false, inicio.addSecs(5));
    estado.fim_do_ciclo(QStringLiteral("o site respondeu com erro"), false, inicio.addSecs(125));
    QCOMPARE(estado.fim_do_ciclo(QStringLiteral("página inacessível"), false, inicio.addSecs(245)),
             EstadoVigia::Aviso::falhando);
    QCOMPARE(estado.texto(EstadoVigia::Aviso::falhando),
             QStringLiteral("Aviso: o vigilante está falhando desde 18:00 (3 falhas seguidas, a "
                            "última: página inacessível); o episódio não está na pasta!"));
    QVERIFY(estado.falhando());
    QCOMPARE(estado.fim_do_ciclo(std::nullopt, true, inicio.addSecs(365)),
             EstadoVigia::Aviso::recuperado);
    QCOMPARE(estado.texto(EstadoVigia::Aviso::recuperado),
             QStringLiteral("Aviso: o vigilante voltou a funcionar; o episódio está na pasta."));

    EstadoVigia com_episodio;
    for (int i = 0; i < 3; ++i) com_episodio.fim_do_ciclo(QString(), true, inicio.addSecs(120 * i));
    QCOMPARE(com_episodio.texto(EstadoVigia::Aviso::falhando),
             QStringLiteral("Aviso: o vigilante está falhando desde 18:00 (3 falhas seguidas)"));
  }

  // The tooltip: the last line, then the episode in the folder and when it was published (or
  // saved, when its publication is not known), none before there is one.
  void dica() {
    EstadoVigia estado;
    estado.linha(QStringLiteral("18:00:00 Status: Atualizado em 18:00..."));
    QCOMPARE(estado.dica(), QStringLiteral("18:00:00 Status: Atualizado em 18:00...\n"
                                           "Episódio: nenhum na pasta"));
    estado.episodio(EstadoVigia::Episodio{inicio.addSecs(3), false});
    estado.linha(QStringLiteral("18:00:03 Status: VOZ_DO_BRASIL.mp3 OK!"));
    estado.linha(QStringLiteral("18:02:00 Status: Erro de Conexão — página inacessível"));
    QCOMPARE(estado.dica(), QStringLiteral("18:02:00 Status: Erro de Conexão — página inacessível\n"
                                           "Episódio: salvo em 01/12 às 18:00"));
    estado.episodio(EstadoVigia::Episodio{QDateTime(QDate(2026, 11, 30), QTime(20, 5)), true});
    QVERIFY(estado.dica().endsWith(QStringLiteral("\nEpisódio: publicado em 30/11 às 20:05")));
    // A line too long for Windows gives way at its end; the episode's date stays whole.
    estado.linha(QStringLiteral("18:02:00 ") + QString(200, u'x'));
    QCOMPARE(estado.dica().size(), 127);
    QVERIFY(estado.dica().contains(QStringLiteral("x…\nEpisódio: publicado em 30/11")));
  }

  // Windows cuts a tooltip at 127 characters: every failure's line fits whole beside the save.
  void dica_cabe_no_windows() {
    for (int m = 0; m <= static_cast<int>(MotivoFalha::outro); ++m) {
      EstadoVigia estado;
      estado.episodio(EstadoVigia::Episodio{inicio, true});
      const QString palavras = Companheiro::em_palavras(static_cast<MotivoFalha>(m));
      estado.linha(Companheiro::hora_da_dica(inicio) + QStringLiteral(" Status: Erro de Conexão — ") +
                   palavras);
      QVERIFY2(estado.dica().size() <= 127, qPrintable(estado.dica()));
      QVERIFY2(estado.dica().contains(palavras), qPrintable(estado.dica()));
    }
  }
};

QTEST_GUILESS_MAIN(TesteEstadoVigia)
#include "teste_estado_vigia.moc"
