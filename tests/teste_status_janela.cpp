// The window's words for the engine's events: the status line's texts and colours.

#include "app/status_janela.h"

#include <QtTest>

// Checks, without a window, the text and colour that status_janela gives for a clock time and for
// a job's outcome. Each `_data` slot fills a table and the slot of the same name runs once per
// row, so a column's name and type must agree between addColumn and QFETCH. The metatype
// declaration is what lets a Desfecho be a column.
Q_DECLARE_METATYPE(Desfecho)

class TesteStatusJanela : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hora_data();
  void hora();
  void desfecho_data();
  void desfecho();
};

void TesteStatusJanela::hora_data() {
  QTest::addColumn<QTime>("hora");
  QTest::addColumn<QString>("texto");
  // Seconds are cut off, not rounded: 14:05:59 still reads 14:05.
  QTest::newRow("tarde") << QTime(14, 5, 59) << "Status: Atualizado em 14:05...";
  QTest::newRow("zero a esquerda") << QTime(9, 5) << "Status: Atualizado em 09:05...";
  QTest::newRow("meia-noite") << QTime(0, 0) << "Status: Atualizado em 00:00...";
  QTest::newRow("fim do dia") << QTime(23, 59, 59) << "Status: Atualizado em 23:59...";
}

void TesteStatusJanela::hora() {
  QFETCH(QTime, hora);
  QFETCH(QString, texto);
  const auto linha = status_janela::atualizado(hora);
  QCOMPARE(linha.texto, texto);
  QCOMPARE(QString::fromLatin1(linha.cor), QStringLiteral("#0369A1"));
}

void TesteStatusJanela::desfecho_data() {
  QTest::addColumn<Desfecho>("desfecho");
  QTest::addColumn<QString>("texto");  // empty: the line stays as it was
  QTest::addColumn<QString>("cor");
  using namespace desfecho;
  // The name is shown as saved, its upper-case extension included.
  QTest::newRow("salvo") << Desfecho(Salvo{QStringLiteral("Programa.MP3"), "https://x/a.mp3", 9, {}})
                         << "Status: Programa.MP3 OK!" << "#15803D";
  QTest::newRow("salvo com acento")
      << Desfecho(Salvo{QStringLiteral("Voz é.mp3"), "https://x/a.mp3", 9,
                        QDateTime(QDate(2027, 1, 2), QTime(20, 5))})
      << "Status: Voz é.mp3 OK!" << "#15803D";  // the window says nothing of the date
  // Every failure has the one text, whatever its reason.
  for (const MotivoFalha m : {MotivoFalha::pagina_inacessivel, MotivoFalha::arquivo_em_uso,
                              MotivoFalha::disco_cheio, MotivoFalha::outro})
    QTest::addRow("falha %d", int(m)) << Desfecho(Falhou{m}) << "Status: Erro de Conexão"
                                      << "#B91C1C";
  // For these outcomes an empty text means that no line at all is expected, not a blank one.
  QTest::newRow("sem link") << Desfecho(SemLink{}) << QString() << QString();
  QTest::newRow("mantido") << Desfecho(Mantido{}) << QString() << QString();
  QTest::newRow("mantido, da pagina")
      << Desfecho(Mantido{Mantido::PorQue::da_pagina}) << QString() << QString();
  QTest::newRow("sem pasta") << Desfecho(SemPasta{}) << QString() << QString();
}

void TesteStatusJanela::desfecho() {
  QFETCH(Desfecho, desfecho);
  QFETCH(QString, texto);
  QFETCH(QString, cor);
  const auto linha = status_janela::de(desfecho);
  // Since an empty text stands for no line, a row that expects a line must give its text.
  QCOMPARE(linha.has_value(), !texto.isEmpty());
  // Ends the rows without a line before the optional is read; their colour is never compared.
  if (!linha) return;
  QCOMPARE(linha->texto, texto);
  QCOMPARE(QString::fromLatin1(linha->cor), cor);
}

// No application object is created, so what is tested here must work without one.
QTEST_APPLESS_MAIN(TesteStatusJanela)
#include "teste_status_janela.moc"
