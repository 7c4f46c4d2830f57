// The on/off switch: what a user does to it (click, space key), what the code sees (signals,
// state) and what gets painted (track colour, knob side, faded when disabled).

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "app/interruptor.h"

namespace {

const QColor verde{0x22, 0xC5, 0x5E};
const QColor fundo{0xF1, 0xF5, 0xF9};  // the window's background
const QRgb branco = qRgb(0xFF, 0xFF, 0xFF);

// Where the track and the knob landed on the middle row of a render. The painted part is what
// a switch without text asks room for, so the scan stops before the text.
struct Leitura {
  int pixels_trilho = 0;           // pixels exactly in the track's colour
  double meio_trilho = -1;         // middle of the span those pixels cover
  double meio_botao = -1;          // centre of the knob's white pixels
};

Leitura ler(Interruptor& w, QRgb cor_trilho) {
  const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int fim = std::min(img.width(), Interruptor(QString()).sizeHint().width());
  const int y = img.height() / 2;
  Leitura l;
  int primeiro = -1, ultimo = -1, brancos = 0;
  double soma_brancos = 0;
  for (int x = 0; x < fim; ++x) {
    const QRgb px = img.pixel(x, y);
    if (px == cor_trilho) {
      ++l.pixels_trilho;
      if (primeiro < 0) primeiro = x;
      ultimo = x;
    } else if (px == branco) {
      ++brancos;
      soma_brancos += x;
    }
  }
  if (primeiro >= 0) l.meio_trilho = (primeiro + ultimo) / 2.0;
  if (brancos > 0) l.meio_botao = soma_brancos / brancos;
  return l;
}

// A shown top-level switch on the window's background, sized as it asks.
struct Fixture {
  Interruptor w{QStringLiteral("Baixar automaticamente")};
  Fixture() {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, fundo);
    w.setPalette(pal);
    w.resize(w.sizeHint());
    w.show();
  }
};

}  // namespace

class TesteInterruptor : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void comeca_desligado() {
    Interruptor w(QStringLiteral("Ligado"));
    QVERIFY(w.isCheckable());
    QVERIFY(!w.isChecked());
    QCOMPARE(w.focusPolicy(), Qt::StrongFocus);
    QVERIFY(w.cor_trilho() != verde);
  }

  void clique_alterna_data() {
    QTest::addColumn<bool>("no_texto");
    QTest::newRow("no texto") << true;
    QTest::newRow("no trilho") << false;
  }
  void clique_alterna() {
    QFETCH(bool, no_texto);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    const int y = f.w.height() / 2;
    const QPoint ponto = no_texto ? QPoint(f.w.width() - 4, y)
                                  : QPoint(Interruptor(QString()).sizeHint().width() / 2, y);
    QSignalSpy clicado(&f.w, &QAbstractButton::clicked);
    QSignalSpy alternado(&f.w, &QAbstractButton::toggled);

    QTest::mouseClick(&f.w, Qt::LeftButton, {}, ponto);
    QVERIFY(f.w.isChecked());
    QCOMPARE(clicado.count(), 1);
    QCOMPARE(clicado.at(0).at(0).toBool(), true);

    QTest::mouseClick(&f.w, Qt::LeftButton, {}, ponto);
    QVERIFY(!f.w.isChecked());
    QCOMPARE(clicado.count(), 2);
    QCOMPARE(clicado.at(1).at(0).toBool(), false);
    QCOMPARE(alternado.count(), 2);
  }

  void espaco_alterna_com_foco() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.w));
    f.w.clearFocus();  // an active window hands its only focusable widget the focus
    QVERIFY(!f.w.hasFocus());
    const QImage sem_foco = f.w.grab().toImage();
    f.w.setFocus(Qt::TabFocusReason);
    QVERIFY(f.w.hasFocus());
    // The focus must show: the focused render differs from the unfocused one.
    QVERIFY(f.w.grab().toImage() != sem_foco);

    QSignalSpy clicado(&f.w, &QAbstractButton::clicked);
    QTest::keyClick(&f.w, Qt::Key_Space);
    QVERIFY(f.w.isChecked());
    QCOMPARE(clicado.count(), 1);
    QTest::keyClick(&f.w, Qt::Key_Space);
    QVERIFY(!f.w.isChecked());
    QCOMPARE(clicado.count(), 2);
  }

  void mudanca_pelo_codigo_nao_e_clique() {
    Interruptor w(QStringLiteral("Ligado"));
    QSignalSpy clicado(&w, &QAbstractButton::clicked);
    QSignalSpy alternado(&w, &QAbstractButton::toggled);
    w.setChecked(true);
    QCOMPARE(alternado.count(), 1);
    QCOMPARE(alternado.at(0).at(0).toBool(), true);
    QCOMPARE(clicado.count(), 0);
  }

  void tamanho_cabe_o_texto() {
    const QString curto = QStringLiteral("Sim");
    const QString longo = QStringLiteral("Baixar o programa assim que for publicado");
    Interruptor a(curto), b(longo);
    const QFontMetrics fm(b.font());
    const QSize hint = b.sizeHint();
    QVERIFY2(hint.width() >= fm.horizontalAdvance(longo) + 36,
             qPrintable(QString::number(hint.width())));
    QVERIFY(hint.height() >= std::max(18, fm.height()));
    // The extra width is the extra text (give or take a pixel of rounding).
    const int a_mais = b.sizeHint().width() - a.sizeHint().width();
    const int texto_a_mais = fm.horizontalAdvance(longo) - fm.horizontalAdvance(curto);
    QVERIFY2(qAbs(a_mais - texto_a_mais) <= 1, qPrintable(QString::number(a_mais)));
    QCOMPARE(a.sizeHint().height(), b.sizeHint().height());
  }

  // The track is painted in cor_trilho() and the knob sits on the side of the state.
  void desenho_segue_o_estado_data() {
    QTest::addColumn<bool>("ligado");
    QTest::addColumn<QColor>("cor_ligado");  // invalid: keep the default
    QTest::newRow("desligado") << false << QColor();
    QTest::newRow("ligado") << true << QColor();
    QTest::newRow("ligado, outra cor") << true << QColor(0x25, 0x63, 0xEB);
  }
  void desenho_segue_o_estado() {
    QFETCH(bool, ligado);
    QFETCH(QColor, cor_ligado);
    Fixture f;
    if (cor_ligado.isValid()) f.w.definir_cor_ligado(cor_ligado);
    f.w.setChecked(ligado);

    const QColor esperada = !ligado ? f.w.cor_trilho() : cor_ligado.isValid() ? cor_ligado : verde;
    QCOMPARE(f.w.cor_trilho(), esperada);
    if (!ligado) QVERIFY(f.w.cor_trilho() != verde);

    const Leitura l = ler(f.w, esperada.rgb());
    QVERIFY2(l.pixels_trilho >= 8, qPrintable(QString::number(l.pixels_trilho)));
    QVERIFY(l.meio_botao >= 0);
    if (ligado)
      QVERIFY2(l.meio_botao > l.meio_trilho, qPrintable(QString::number(l.meio_botao)));
    else
      QVERIFY2(l.meio_botao < l.meio_trilho, qPrintable(QString::number(l.meio_botao)));
  }

  void desabilitado_fica_apagado() {
    Fixture f;
    f.w.setChecked(true);
    QVERIFY(ler(f.w, verde.rgb()).pixels_trilho > 0);
    f.w.setEnabled(false);
    QCOMPARE(ler(f.w, verde.rgb()).pixels_trilho, 0);
  }
};

QTEST_MAIN(TesteInterruptor)
#include "teste_interruptor.moc"
