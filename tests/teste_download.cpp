// A press of "BAIXAR / AGORA" against a local server: the episode arrives whole under its name,
// and every failure leaves yesterday's episode exactly as it was, with no temporary file behind.

#include "apoio/ajuda_janela.h"
#include "app/lirovadek_ebc.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

// Saved at the episode's path before a download. Its text differs from every body the servers here
// send, so comparing bytes tells a replaced file from an untouched one.
const QByteArray ontem = "EPISODIO DE ONTEM, INTEIRO";

// The fixed seed gives the same bytes on every run. Values cover 0 to 255, so zero bytes and line
// breaks turn up in the body, and handling it as text anywhere would spoil the comparison.
QByteArray bytes_aleatorios(int n) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator gerador(42);
  for (char& c : b) c = static_cast<char>(gerador.bounded(256));
  return b;
}

// The first link is a decoy: the window has to pass over it and take the one to the audio. `href`
// goes in unescaped, so a caller that needs "&amp;" writes it itself.
std::string pagina_com(const std::string& href) {
  return "<!doctype html><html><body><a href=\"/programas/outra.html\">outra</a>"
         "<p><a class=\"baixar\" href=\"" + href + "\">Baixar</a></p></body></html>";
}

// Writes the response by hand so the announced length can disagree with the body. Each line in
// `cabecalho` must bring its own line break; the one added after it makes the blank line that ends
// the headers. The captures are copies because the script runs after this call has returned.
Roteiro cabecalho_e(std::string cabecalho, std::string corpo, std::function<void(Canal&)> depois) {
  return [=](const Requisicao&, Canal& canal) {
    canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n" + cabecalho + "\r\n");
    canal.enviar(corpo);
    depois(canal);
  };
}

// One download scenario: a working directory whose saved folder is `destino`, a server, and
// the window pointed at it.
struct Cenario {
  // With a certificate and `confiar` false, the server has the certificate but the window is not
  // told of it, which is how the untrusted case is made.
  explicit Cenario(std::shared_ptr<Certificado> cert = nullptr, bool confiar = true,
                   std::chrono::milliseconds tempo_limite = 2s)
      : servidor(cert) {
    // Must come before the window is built, since the window takes its folder from this file at
    // construction.
    escrever(trabalho.caminho("config_path.txt"), destino.path().toLocal8Bit());
    Configuracoes cfg = configuracoes_para(servidor, confiar ? cert : nullptr);
    cfg.tempo_pagina = cfg.tempo_episodio = tempo_limite;
    janela = std::make_unique<LirovaDekEBC>(cfg);
    janela->entry_url->setText(QString::fromStdString(servidor.origem()) + "/pagina");
    janela->show();
  }
  QString episodio() const { return destino.filePath("VOZ_DO_BRASIL.mp3"); }
  // Hidden files are listed too; without that flag a partial file whose name starts with a dot
  // would go unseen on POSIX.
  bool sobrou_parcial() const {
    return !QDir(destino.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty();
  }
  // A QVERIFY that fails here returns from this helper only, and the calling test goes on. The
  // check shows that the click disables the button before returning, so a later terminou() cannot
  // be true just because the job had not begun.
  void baixar() {
    janela->btn_baixar->click();
    QVERIFY(!janela->btn_baixar->isEnabled());
  }
  // Means something only after baixar(): the button is enabled before the press as well.
  bool terminou() const { return janela->btn_baixar->isEnabled(); }

  // Members are destroyed in reverse order, so the window goes first, while the server and both
  // folders still exist.
  PastaDeTrabalho trabalho;
  QTemporaryDir destino;
  Servidor servidor;
  std::unique_ptr<LirovaDekEBC> janela;
};

}  // namespace

// Each test builds its own Cenario, so no folder, server or window carries over from one to the
// next.
class TesteDownload : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Done once, before any window starts a transfer, because curl's global setup is not
    // thread-safe in every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void salva_e_substitui() {
    Cenario c;
    // 3,145,745 bytes: the odd 17 leave a short last piece after any power-of-two buffer, so a
    // lost tail would show.
    const QByteArray corpo = bytes_aleatorios(3 * 1024 * 1024 + 17);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/ep/voz.mp3")));
    c.servidor.rota("/ep/voz.mp3", responder(200, corpo.toStdString()));
    escrever(c.episodio(), ontem);

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QCOMPARE(c.janela->status_label->palette().color(QPalette::WindowText), QColor("#15803D"));
    QCOMPARE(ler(c.episodio()), corpo);  // a manual run replaces the file
    QVERIFY(!c.sobrou_parcial());
    QCOMPARE(c.janela->progress_bar->value(), c.janela->progress_bar->maximum());

    // One request for the page, then one for the episode, with no probe or repeat. The size check
    // returns on failure, which keeps the indexing below in range.
    const auto pedidos = c.servidor.requisicoes();
    QCOMPARE(pedidos.size(), std::size_t(2));
    QCOMPARE(pedidos[0].cabecalhos.at("user-agent"), std::string("Mozilla/5.0"));
    QCOMPARE(pedidos[1].cabecalhos.at("user-agent"), std::string("LirovaDekSync/" LIROVADEK_VERSAO));
  }

  void sem_tamanho_salva_inteiro() {
    Cenario c;
    const QByteArray corpo = bytes_aleatorios(700 * 1024);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/voz.mp3")));
    c.servidor.rota("/voz.mp3", responder(200, corpo.toStdString(), {}, /*sem_tamanho=*/true));
    // The spaces around the name are dropped, and ".MP3" already counts as the extension despite
    // its case, so the file is not named "Programa.MP3.mp3".
    c.janela->entry_nome_arquivo->setText("  Programa.MP3 ");

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: Programa.MP3 OK!"));
    QCOMPARE(ler(c.destino.filePath("Programa.MP3")), corpo);
    QCOMPARE(c.janela->progress_bar->value(), 0);  // no length, no movement
  }

  void link_relativo_pela_origem_https() {
    // Relative links are put after https:// and the radio site's host; the local server plays
    // that site here, with a certificate the window was told to trust.
    Cenario c(gerar_certificado());
    // The entity must be decoded and the "%20" left alone: the request has to match the route
    // below, "x=1&y=2" included.
    c.servidor.rota("/pagina", responder(200, pagina_com("/audio/voz%20hoje.mp3?x=1&amp;y=2")));
    c.servidor.rota("/audio/voz%20hoje.mp3?x=1&y=2", responder(200, "ID3-episodio"));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QCOMPARE(ler(c.episodio()), QByteArray("ID3-episodio"));
  }

  // The label is only for the report; falhas() branches on the string. A new row needs its own
  // branch there, or it runs with no route for the episode. "certificado" needs none, as it should
  // fail before any request.
  void falhas_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("episodio 404") << "404";
    QTest::newRow("episodio 500") << "500";
    QTest::newRow("tamanho que nao e numero") << "tamanho";
    QTest::newRow("corpo mais curto que o tamanho") << "truncado";
    QTest::newRow("conexao resetada no meio") << "reset";
    QTest::newRow("servidor para de mandar") << "parado";
    QTest::newRow("redireciona para file://") << "file";
    QTest::newRow("pagina sem servidor") << "recusada";
    QTest::newRow("endereco vazio") << "vazio";
    QTest::newRow("pasta que sumiu") << "pasta";
    QTest::newRow("certificado nao confiavel") << "certificado";
    QTest::newRow("episodio vazio") << "vazio200";
    QTest::newRow("204 sem corpo") << "204";
    QTest::newRow("pagina html com 200 no lugar do episodio") << "html";
    QTest::newRow("pagina do site com erro e sem link") << "pagina503";
  }

  void falhas() {
    QFETCH(QString, caso);
    const bool tls = caso == "certificado";
    Cenario c(tls ? gerar_certificado() : nullptr, /*confiar=*/false);
    const std::string ep = "/voz.mp3";
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + ep)));
    // Half of the 100,000 bytes announced below, so the bar should stop strictly between its ends.
    const std::string metade(50000, 'x');
    if (caso == "404") c.servidor.rota(ep, responder(404, "<html>Not Found</html>"));
    if (caso == "500") c.servidor.rota(ep, responder(500, "<html>erro</html>"));
    if (caso == "tamanho")
      c.servidor.rota(ep, responder(200, "ID3", {{"Content-Length", "abc"}}, true));
    if (caso == "truncado")
      c.servidor.rota(ep, cabecalho_e("Content-Length: 100000\r\n", metade, [](Canal&) {}));
    if (caso == "reset")
      c.servidor.rota(ep, cabecalho_e("Content-Length: 100000\r\n", metade,
                                      [](Canal& canal) { canal.resetar(); }));
    // The 30 s pause outlasts both the window's 2 s limit and the 20 s wait below, so only the
    // window's own limit can end this case in time.
    if (caso == "parado")
      c.servidor.rota(ep, cabecalho_e("Content-Length: 100000\r\n", metade,
                                      [](Canal& canal) { canal.pausar(30s); }));
    if (caso == "file") c.servidor.rota(ep, redirecionar(302, "file:///etc/passwd"));
    if (caso == "vazio200") c.servidor.rota(ep, responder(200, ""));
    if (caso == "204") c.servidor.rota(ep, responder(204, "", {}, true));
    // The status is a plain 200 and the body is not empty, so only the content type or the content
    // itself gives the page away.
    if (caso == "html")
      c.servidor.rota(ep, responder(200, "<html>Portal: faca login</html>",
                                    {{"Content-Type", "text/html; charset=utf-8"}}));
    // Unlike pagina_sem_link, where a good page without a link leaves the status alone, the 503
    // has to be reported as an error.
    if (caso == "pagina503")
      c.servidor.rota("/pagina", responder(503, "<html>Em manutencao</html>"));
    if (caso == "recusada") c.janela->entry_url->setText("http://127.0.0.1:1/pagina");
    if (caso == "vazio") c.janela->entry_url->setText("   ");
    // With the folder gone there is no earlier episode to write or compare, hence the two
    // exceptions for this case.
    if (caso == "pasta") QVERIFY(c.destino.remove());
    if (caso != "pasta") escrever(c.episodio(), ontem);

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: Erro de Conexão"));
    QCOMPARE(c.janela->status_label->palette().color(QPalette::WindowText), QColor("#B91C1C"));
    if (caso != "pasta") QCOMPARE(ler(c.episodio()), ontem);
    QVERIFY(!c.sobrou_parcial());
    if (caso == "truncado" || caso == "reset") {
      // The bar shows how far it got; the file does not.
      QVERIFY(c.janela->progress_bar->value() > 0);
      QVERIFY(c.janela->progress_bar->value() < c.janela->progress_bar->maximum());
    }
  }

  void pagina_sem_link() {
    Cenario c;
    // Neither should count: the anchor leads to an .html page, and the .mp3 address is on a `link`
    // element, not an anchor.
    c.servidor.rota("/pagina", responder(200, "<html><a href='/voz.html'>voz</a><link href='x.mp3'></html>"));
    c.janela->status_label->setText("Status: Pronto");
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: Pronto"));
    QCOMPARE(c.servidor.requisicoes().size(), std::size_t(1));
  }

  void pagina_lida_so_ate_o_link() {
    // A huge page: the transfer stops at the link, long before the page would have ended.
    Cenario c;
    // enviar() returning false ends the script once the client has gone. Capturing `c` by
    // reference works because the server running the script is a member of it.
    c.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n");
      canal.enviar(pagina_com(c.servidor.origem() + "/voz.mp3"));
      const std::string enchimento(64 * 1024, 'z');
      for (int i = 0; i < 2000; ++i)  // 128 MB, if anyone read it all
        if (!canal.enviar("<p>" + enchimento + "</p>")) return;
    });
    c.servidor.rota("/voz.mp3", responder(200, "ID3"));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), 20000);
    QCOMPARE(c.janela->status_label->text(), QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QCOMPARE(ler(c.episodio()), QByteArray("ID3"));
  }

  void fechar_no_meio_data() {
    QTest::addColumn<QString>("quando");
    QTest::newRow("pedindo a pagina") << "pagina";
    QTest::newRow("recebendo o episodio") << "episodio";
  }

  void fechar_no_meio() {
    QFETCH(QString, quando);
    // Declared before the server, whose scripts write them until it is gone.
    std::atomic<bool> no_meio{false};
    std::atomic<bool> pausa_acabou{false};
    // Time-outs far longer than the test: only closing can end these transfers.
    Cenario c(nullptr, true, 120s);
    const std::string ep = "/voz.mp3";
    if (quando == "pagina") {
      c.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
        no_meio = true;
        canal.pausar(60s);
        pausa_acabou = true;
      });
    } else {
      c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + ep)));
      // Only 600,000 of 10,000,000 bytes are sent, so the transfer cannot complete, yet there is
      // enough for a partial file to appear.
      c.servidor.rota(ep, cabecalho_e("Content-Length: 10000000\r\n", std::string(600000, 'x'),
                                      [&](Canal& canal) {
                                        no_meio = true;
                                        canal.pausar(60s);
                                        pausa_acabou = true;
                                      }));
    }
    escrever(c.episodio(), ontem);
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(no_meio.load(), 20000);
    // Polled, not checked once: the script sets its flag after sending, which may be before the
    // window has written anything to disk.
    if (quando == "episodio") QTRY_VERIFY(c.sobrou_parcial());
    c.janela->close();
    c.janela.reset();  // returns only once every worker has ended
    // The flag is set right after the 60 s pause, so finding it still false means the window was
    // destroyed while the server was holding the connection.
    QVERIFY2(!pausa_acabou, "the window waited for the server instead of abandoning the job");
    QCOMPARE(ler(c.episodio()), ontem);
    QVERIFY(!c.sobrou_parcial());
  }
};

// Creates the QApplication the widgets need, then runs initTestCase followed by the test slots in
// the order they are declared.
QTEST_MAIN(TesteDownload)
#include "teste_download.moc"
