// Which progress reports reach the window: only changes the bar can draw, at most one per
// screen refresh, the full bar always, and each value one that draws as the step it stands for.

#include "app/ritmo_barra.h"

#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using relogio = RitmoBarra::relogio;

namespace {

using Relatos = QList<QPair<qint64, int>>;  // (bytes, milliseconds since the start)

// Feeds the pacing one report per (bytes, milliseconds since the start) and returns, per
// report, what it let through (-1 for nothing).
QList<int> passar(std::uint64_t total, int passos, const Relatos& relatos) {
  RitmoBarra ritmo(total, passos);
  const relogio::time_point t0{1h};
  QList<int> vistos;
  for (const auto& [bytes, ms] : relatos) {
    const auto v = ritmo.avancar(static_cast<std::uint64_t>(bytes), t0 + std::chrono::milliseconds(ms));
    vistos << (v ? *v : -1);
  }
  return vistos;
}

}  // namespace

class TesteRitmoBarra : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void relatos_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("passos");
    QTest::addColumn<Relatos>("relatos");
    QTest::addColumn<QList<int>>("vistos");

    using R = Relatos;
    QTest::newRow("o primeiro sempre vai, mesmo vazio")
        << qint64(1000) << 10 << R{{50, 0}} << QList<int>{0};
    QTest::newRow("o que nao muda o desenho nao vai")
        << qint64(1000) << 10 << R{{0, 0}, {50, 100}, {99, 200}, {100, 300}, {150, 400}}
        << QList<int>{0, -1, -1, 100, -1};
    QTest::newRow("mudancas mais proximas que um quadro esperam")
        << qint64(1000) << 10 << R{{100, 0}, {200, 5}, {300, 15}, {300, 16}, {400, 20}, {500, 32}}
        << QList<int>{100, -1, -1, 300, -1, 500};
    QTest::newRow("a barra cheia vai sem esperar")
        << qint64(1000) << 10 << R{{100, 0}, {1000, 1}} << QList<int>{100, 1000};
    QTest::newRow("mais bytes que o total enchem a barra uma vez")
        << qint64(1000) << 10 << R{{0, 0}, {1500, 1}, {2000, 50}} << QList<int>{0, 1000, -1};
    // 440 pixels: step 1 is the least thousandths that draw one pixel (ceil(1000/440) = 3),
    // and the value for each step draws exactly that step: floor(440 * v / 1000).
    QTest::newRow("passos que nao dividem mil")
        << qint64(440) << 440 << R{{1, 0}, {2, 16}, {439, 32}, {440, 33}}
        << QList<int>{3, 5, 998, 1000};
    QTest::newRow("mais passos que milesimos valem mil")
        << qint64(100000) << 5000 << R{{1, 0}, {100, 16}, {50000, 32}}
        << QList<int>{0, 1, 500};
    QTest::newRow("largura zero vale um passo")
        << qint64(1000) << 0 << R{{999, 0}, {1000, 1}} << QList<int>{0, 1000};
    QTest::newRow("episodio de 1 GiB em 440 pixels")
        << (qint64(1) << 30) << 440
        << R{{16384, 0}, {(qint64(1) << 30) / 440, 16}, {(qint64(1) << 30) / 2, 40}}
        << QList<int>{0, -1, 500};
  }

  void relatos() {
    QFETCH(qint64, total);
    QFETCH(int, passos);
    QFETCH(Relatos, relatos);
    QFETCH(QList<int>, vistos);
    QCOMPARE(passar(static_cast<std::uint64_t>(total), passos, relatos), vistos);
  }

  // Every value sent draws as the step it stands for, for every width up to the bar's limit,
  // so no report is spent on a change that does not show and none shows a step too far.
  void cada_valor_desenha_seu_passo() {
    for (int passos = 1; passos <= 1000; ++passos) {
      RitmoBarra ritmo(static_cast<std::uint64_t>(passos), passos);
      relogio::time_point t{};
      for (int passo = 0; passo <= passos; ++passo) {
        t += RitmoBarra::intervalo;
        const auto v = ritmo.avancar(static_cast<std::uint64_t>(passo), t);
        QVERIFY2(v, qPrintable(QStringLiteral("%1 passos, passo %2").arg(passos).arg(passo)));
        QCOMPARE(*v * passos / 1000, passo);
      }
    }
  }

  // A transfer's worth of reports, one per 16 KiB at 1 GB/s: the window hears about it no more
  // often than the screen refreshes and no more often than the bar has steps, and the last
  // word is the full bar.
  void uma_transferencia_inteira() {
    const std::uint64_t total = 100ull << 20;
    const int passos = 440;
    RitmoBarra ritmo(total, passos);
    const relogio::time_point t0{};
    QList<int> vistos;
    for (std::uint64_t feito = 16384; feito <= total; feito += 16384) {
      const auto t = t0 + std::chrono::nanoseconds(feito);  // 1 byte per ns
      if (const auto v = ritmo.avancar(feito, t)) vistos << *v;
    }
    const auto duracao = std::chrono::nanoseconds(total);
    QVERIFY(vistos.size() <= duracao / RitmoBarra::intervalo + 2);
    QVERIFY(vistos.size() <= passos + 1);
    QVERIFY(vistos.size() >= 3);  // it does move along the way
    QCOMPARE(vistos.back(), 1000);
    QVERIFY(std::is_sorted(vistos.begin(), vistos.end()));
  }
};

QTEST_APPLESS_MAIN(TesteRitmoBarra)
#include "teste_ritmo_barra.moc"
