// The window bound to the engine, end to end against a local server: the download button and
// the switch start the real job and loop, what they report reaches the widgets, the warning
// stops a start without a folder, and closing the window mid-transfer abandons the job.

#include "apoio/ajuda_janela.h"
#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"
#include "retrieval/regras_pulo.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const QByteArray ontem = "EPISODIO DE ONTEM, INTEIRO";

// A working directory whose saved folder is `destino`, a server offering one episode, and the
// window pointed at it.
struct Montagem {
  explicit Montagem(std::chrono::milliseconds tempo_limite = 10s,
                    std::chrono::milliseconds intervalo = 1h, bool com_pasta = true) {
    if (com_pasta) escrever(trabalho.caminho("config_path.txt"), destino.path().toLocal8Bit());
    Configuracoes cfg = configuracoes_para(servidor);
    cfg.tempo_pagina = cfg.tempo_episodio = tempo_limite;
    cfg.intervalo_vigilante = intervalo;
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    janela = std::make_unique<LirovaDekEBC>(cfg);
    janela->entry_url->setText(QString::fromStdString(servidor.origem()) + "/pagina");
    janela->show();
  }
  QString episodio() const { return destino.filePath("VOZ_DO_BRASIL.mp3"); }
  int pedidos(const std::string& alvo) const {
    int n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }
  QColor cor_status() const { return janela->status_label->palette().color(QPalette::WindowText); }

  PastaDeTrabalho trabalho;
  QTemporaryDir destino;
  Servidor servidor;
  std::unique_ptr<LirovaDekEBC> janela;
};

}  // namespace

class TesteLigacoes : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void botao_baixa_e_mostra() {
    Montagem m;
    const std::string corpo(300 * 1024, 'e');
    m.servidor.rota("/voz.mp3", responder(200, corpo));
    m.janela->entry_nome_arquivo->setText(" Programa ");
    m.janela->btn_baixar->click();
    QVERIFY(!m.janela->btn_baixar->isEnabled());  // disabled while the job runs
    QTRY_VERIFY_WITH_TIMEOUT(m.janela->btn_baixar->isEnabled(), espera_ms);
    QCOMPARE(m.janela->status_label->text(), QStringLiteral("Status: Programa.mp3 OK!"));
    QCOMPARE(m.cor_status(), QColor("#15803D"));
    QCOMPARE(m.janela->progress_bar->value(), m.janela->progress_bar->maximum());
    QCOMPARE(ler(m.destino.filePath("Programa.mp3")), QByteArray::fromStdString(corpo));
  }

  void falha_aparece_na_janela() {
    Montagem m;
    m.servidor.rota("/voz.mp3", responder(404, "<html>Not Found</html>"));
    escrever(m.episodio(), ontem);
    m.janela->btn_baixar->click();
    QTRY_VERIFY_WITH_TIMEOUT(m.janela->btn_baixar->isEnabled(), espera_ms);
    QCOMPARE(m.janela->status_label->text(), QStringLiteral("Status: Erro de Conexão"));
    QCOMPARE(m.cor_status(), QColor("#B91C1C"));
    QCOMPARE(ler(m.episodio()), ontem);
  }

  // Disabling the focused button moves the focus to the next control (the site link, where
  // Enter opens the site); when the job ends, whatever its outcome, the focus goes back, so
  // Enter or Space downloads again.
  void foco_volta_ao_botao_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("texto");
    QTest::newRow("episodio salvo") << 200 << "Status: VOZ_DO_BRASIL.mp3 OK!";
    QTest::newRow("falha") << 404 << "Status: Erro de Conexão";
  }
  void foco_volta_ao_botao() {
    QFETCH(int, status);
    QFETCH(QString, texto);
    std::atomic<bool> liberar{false};  // before the server, whose script reads it
    Montagem m;
    m.servidor.rota("/voz.mp3", [&](const Requisicao& r, Canal& canal) {
      while (!liberar && canal.pausar(10ms)) {}
      responder(status, "EPISODIO")(r, canal);
    });
    QVERIFY(QTest::qWaitForWindowActive(m.janela.get()));
    QPushButton* botao = m.janela->btn_baixar;
    botao->setFocus(Qt::TabFocusReason);

    QTest::keyClick(botao, Qt::Key_Space);
    QVERIFY(!botao->isEnabled());
    QCOMPARE(QApplication::focusWidget(), m.janela->link_site);
    liberar = true;
    QTRY_VERIFY_WITH_TIMEOUT(botao->isEnabled(), espera_ms);
    QCOMPARE(m.janela->status_label->text(), texto);
    QCOMPARE(QApplication::focusWidget(), botao);

    // Enter on the button it came back to starts the next download, and the focus comes back
    // again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!botao->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(botao->isEnabled(), espera_ms);
    QCOMPARE(m.pedidos("/voz.mp3"), 2);
    QCOMPARE(QApplication::focusWidget(), botao);
  }

  // Where the focus was elsewhere (a screen reader pressed the button), it stays there; where
  // the user moved it during the job, the job's end leaves it where the user put it.
  void foco_fica_onde_estava_ou_foi_posto() {
    std::atomic<bool> liberar{false};
    Montagem m;
    m.servidor.rota("/voz.mp3", [&](const Requisicao& r, Canal& canal) {
      while (!liberar && canal.pausar(10ms)) {}
      responder(200, "EPISODIO")(r, canal);
    });
    QVERIFY(QTest::qWaitForWindowActive(m.janela.get()));
    QPushButton* botao = m.janela->btn_baixar;

    m.janela->entry_nome_arquivo->setFocus(Qt::TabFocusReason);
    botao->click();
    liberar = true;
    QTRY_VERIFY_WITH_TIMEOUT(botao->isEnabled(), espera_ms);
    QCOMPARE(QApplication::focusWidget(), m.janela->entry_nome_arquivo);

    liberar = false;
    botao->setFocus(Qt::TabFocusReason);
    QTest::keyClick(botao, Qt::Key_Space);
    QVERIFY(!botao->isEnabled());
    QTest::mouseClick(m.janela->entry_url, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), m.janela->entry_url);
    liberar = true;
    QTRY_VERIFY_WITH_TIMEOUT(botao->isEnabled(), espera_ms);
    QCOMPARE(m.pedidos("/voz.mp3"), 2);
    QCOMPARE(QApplication::focusWidget(), m.janela->entry_url);
  }

  void interruptor_liga_e_desliga_o_vigilante() {
    std::atomic<bool> liberar{false};  // before the server, whose script reads it
    Montagem m;
    // The page waits until the test has seen the cycle's first line.
    m.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
      while (!liberar && canal.pausar(10ms)) {}
      canal.enviar("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<a href='" + m.servidor.origem() +
                   "/voz.mp3'>baixar</a>");
    });
    m.servidor.rota("/voz.mp3", responder(200, "EPISODIO"));
    const QTime antes = QTime::currentTime();
    QTest::mouseClick(m.janela->switch_auto, Qt::LeftButton);
    QVERIFY(m.janela->switch_auto->isChecked());
    QVERIFY(m.janela->auto_mode);
    // The first cycle starts at once, showing its time.
    QTRY_COMPARE_WITH_TIMEOUT(m.pedidos("/pagina"), 1, espera_ms);
    const QTime depois = QTime::currentTime();
    const QString texto = m.janela->status_label->text();
    QVERIFY2(texto == regras::texto_atualizado(antes) || texto == regras::texto_atualizado(depois),
             qPrintable(texto));
    QCOMPARE(m.cor_status(), QColor("#0369A1"));
    liberar = true;
    // The file was missing: the cycle fetches it, and says so.
    QTRY_COMPARE_WITH_TIMEOUT(m.janela->status_label->text(),
                              QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"), espera_ms);
    QCOMPARE(ler(m.episodio()), QByteArray("EPISODIO"));

    QTest::mouseClick(m.janela->switch_auto, Qt::LeftButton);
    QVERIFY(!m.janela->auto_mode);
    QTRY_VERIFY_WITH_TIMEOUT(!m.janela->vigilante_em_execucao(), espera_ms);  // woke from its hour's sleep
    QCOMPARE(m.pedidos("/pagina"), 1);
  }

  void vigilante_troca_o_episodio_de_ontem() {
    // The switch left on across a day change: the playout system has moved today's file, the
    // cycle fetches the page's first link (the episode just aired) and from then on skips;
    // when the page offers the next episode, the watchdog replaces yesterday's file with it.
    Montagem m(10s, 100ms);
    auto oferecer = [&](const std::string& alvo) {
      m.servidor.rota("/pagina", responder(200, "<html><a href=\"" + m.servidor.origem() + alvo +
                                                    "\">baixar</a></html>"));
    };
    m.servidor.rota("/ontem.mp3", responder(200, "EPISODIO DE ONTEM"));
    m.servidor.rota("/hoje.mp3", responder(200, "EPISODIO DE HOJE"));
    oferecer("/ontem.mp3");
    QTest::mouseClick(m.janela->switch_auto, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ler(m.episodio()), QByteArray("EPISODIO DE ONTEM"), espera_ms);
    // The same link cycle after cycle: the page only.
    const int paginas = m.pedidos("/pagina");
    QTRY_VERIFY_WITH_TIMEOUT(m.pedidos("/pagina") >= paginas + 3, espera_ms);
    QCOMPARE(m.pedidos("/ontem.mp3"), 1);

    oferecer("/hoje.mp3");
    QTRY_COMPARE_WITH_TIMEOUT(ler(m.episodio()), QByteArray("EPISODIO DE HOJE"), espera_ms);
    const int depois = m.pedidos("/pagina");
    QTRY_VERIFY_WITH_TIMEOUT(m.pedidos("/pagina") >= depois + 3, espera_ms);
    QCOMPARE(m.pedidos("/hoje.mp3"), 1);
    QCOMPARE(m.pedidos("/ontem.mp3"), 1);
    QVERIFY(parciais(m.destino.path()).isEmpty());
  }

  void sem_pasta_avisa_e_nada_comeca() {
    Montagem m(10s, 1h, /*com_pasta=*/false);
    // The download button: a warning, the button stays enabled.
    auto aviso = fechar_proximo_aviso();
    m.janela->btn_baixar->click();
    QTRY_VERIFY_WITH_TIMEOUT(aviso->has_value(), espera_ms);
    QCOMPARE((*aviso)->titulo, QStringLiteral("Aviso"));
    QCOMPARE((*aviso)->texto, QStringLiteral("Selecione a pasta!"));
    QVERIFY(m.janela->btn_baixar->isEnabled());

    // The switch: the same warning, and it is off again.
    aviso = fechar_proximo_aviso();
    QTest::mouseClick(m.janela->switch_auto, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(aviso->has_value(), espera_ms);
    QCOMPARE((*aviso)->texto, QStringLiteral("Selecione a pasta!"));
    QVERIFY(!m.janela->switch_auto->isChecked());
    QVERIFY(!m.janela->auto_mode);
    QVERIFY(!m.janela->vigilante_em_execucao());

    QCOMPARE(m.janela->status_label->text(), QStringLiteral("Status: Pronto"));
    QTest::qWait(300);
    QCOMPARE(m.servidor.requisicoes().size(), std::size_t(0));
  }

  void fechar_no_meio_do_episodio() {
    // Declared before the server, whose script writes them until it is gone.
    std::atomic<bool> no_meio{false};
    std::atomic<bool> pausa_acabou{false};
    // Time-outs far longer than the test: only closing can end this transfer.
    Montagem m(120s);
    m.servidor.rota("/voz.mp3", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\nConnection: close\r\n\r\n");
      canal.enviar(std::string(600000, 'x'));
      no_meio = true;
      canal.pausar(60s);
      pausa_acabou = true;
    });
    escrever(m.episodio(), ontem);
    m.janela->btn_baixar->click();
    QTRY_VERIFY_WITH_TIMEOUT(no_meio.load(), espera_ms);
    QTRY_VERIFY_WITH_TIMEOUT(m.janela->progress_bar->value() > 0, espera_ms);
    m.janela->close();
    m.janela.reset();  // returns only once every worker has ended
    QVERIFY2(!pausa_acabou, "the window waited for the server instead of abandoning the job");
    QCOMPARE(ler(m.episodio()), ontem);
    QVERIFY(parciais(m.destino.path()).isEmpty());
  }
};

QTEST_MAIN(TesteLigacoes)
#include "teste_ligacoes.moc"
