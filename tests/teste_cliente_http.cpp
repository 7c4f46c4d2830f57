// http::buscar against a loopback server that misbehaves on purpose: what arrives whole, what
// must fail, what the caller gets to judge, and that cancellation ends every kind of stall.

#include <QtTest>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "apoio/gzip.h"
#include "apoio/locale_turco.h"
#include "apoio/servidor_teste.h"
#include "retrieval/cliente_http.h"
#include "retrieval/datas_certificado.h"
#include "retrieval/eventos.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(http::Fim)
Q_DECLARE_METATYPE(http::DatasCertificado)
Q_DECLARE_METATYPE(MotivoFalha)
Q_DECLARE_METATYPE(teste::Roteiro)

namespace {

const char* nome_fim(http::Fim f) {
  switch (f) {
    case http::Fim::completo: return "completo";
    case http::Fim::interrompido: return "interrompido";
    case http::Fim::cancelado: return "cancelado";
    case http::Fim::falha: return "falha";
  }
  return "?";
}

// Bytes whose order shows: a piece delivered twice, dropped or swapped changes the whole.
std::string corpo_de(std::size_t tam) {
  std::string s(tam, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}


// A script that writes exactly these bytes and closes.
teste::Roteiro cru(std::string bytes) {
  return [bytes](const teste::Requisicao&, teste::Canal& c) { c.enviar(bytes); };
}

// A one-way latch the other threads of a test raise.
class Sinal {
 public:
  void dar() {
    std::lock_guard t(m_);
    dado_ = true;
    cv_.notify_all();
  }
  bool esperar(std::chrono::milliseconds limite = 60s) {
    std::unique_lock t(m_);
    return cv_.wait_for(t, limite, [&] { return dado_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool dado_ = false;
};

// What the callbacks saw.
struct Registro {
  int cabecalhos = 0;
  bool pedaco_antes_do_cabecalho = false;
  http::Cabecalho cabecalho;
  std::vector<std::size_t> pedacos;
  std::string corpo;
};

http::Fim buscar(const http::Pedido& p, Registro& r, std::stop_token parar = {},
                 std::function<bool(const http::Cabecalho&)> sobre_cabecalho = {},
                 std::function<bool(std::string_view)> sobre_pedaco = {}) {
  return http::buscar(
      p, parar,
      [&](const http::Cabecalho& c) {
        ++r.cabecalhos;
        r.cabecalho = c;
        return sobre_cabecalho ? sobre_cabecalho(c) : true;
      },
      [&](std::string_view pedaco) {
        if (r.cabecalhos == 0) r.pedaco_antes_do_cabecalho = true;
        r.pedacos.push_back(pedaco.size());
        r.corpo.append(pedaco);
        return sobre_pedaco ? sobre_pedaco(pedaco) : true;
      });
}

// Generous by default: only the tests of the time-out itself want it to run out.
http::Pedido pedido(std::string url, std::chrono::milliseconds limite = 10s) {
  http::Pedido p;
  p.url = std::move(url);
  p.user_agent = "LirovaDekSync-teste/1.0";
  p.tempo_limite = limite;
  return p;
}

// A transfer stuck at one stage: the fixture for both time-outs and cancellation.
struct Palco {
  Sinal chegou;  // the transfer has reached the stuck stage (outlives the server's scripts)
  std::unique_ptr<teste::Servidor> servidor;
  std::unique_ptr<teste::Ouvinte_mudo> ouvinte;
  std::string url;
  bool observavel = true;

  explicit Palco(const QString& etapa) {
    if (etapa == "conexao") {
      ouvinte = std::make_unique<teste::Ouvinte_mudo>(true);
      url = "http://127.0.0.1:" + std::to_string(ouvinte->porta()) + "/x.mp3";
      observavel = false;  // a SYN nobody answers leaves no trace to wait for
    } else if (etapa == "handshake_tls") {
      ouvinte = std::make_unique<teste::Ouvinte_mudo>(false);
      url = "https://127.0.0.1:" + std::to_string(ouvinte->porta()) + "/x.mp3";
    } else {
      servidor = std::make_unique<teste::Servidor>();
      std::string cabeca;  // "cabecalho": the request is read and never answered
      if (etapa == "corpo")
        cabeca = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + corpo_de(5000);
      servidor->rota("/x.mp3", [this, cabeca](const teste::Requisicao&, teste::Canal& c) {
        if (!cabeca.empty() && !c.enviar(cabeca)) return;
        if (cabeca.empty()) chegou.dar();
        c.pausar(24h);  // until the server goes: the stall never ends by itself
      });
      url = servidor->origem() + "/x.mp3";
    }
  }
  // Waits until the transfer is stuck where it should be; `r` shows body pieces arriving.
  bool esperar(std::atomic<bool>& recebeu_pedaco, const QString& etapa) {
    if (!observavel) {
      std::this_thread::sleep_for(300ms);  // let curl get into its connect
      return true;
    }
    if (etapa == "handshake_tls") return ouvinte->esperar_recepcao();
    if (etapa == "corpo") {
      for (int i = 0; i < 6000 && !recebeu_pedaco; ++i) std::this_thread::sleep_for(10ms);
      return recebeu_pedaco;
    }
    return chegou.esperar();
  }
};

void tabela_etapas() {
  QTest::addColumn<QString>("etapa");
#ifdef __linux__
  QTest::newRow("conexao") << "conexao";
#endif
  QTest::newRow("handshake_tls") << "handshake_tls";
  QTest::newRow("cabecalho") << "cabecalho";
  QTest::newRow("corpo") << "corpo";
}

}  // namespace

class TesteClienteHttp : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The certificate dates as curl's Schannel back end hands them over, read with nothing taken
  // for granted: a form it does not write, or a date that is none, reads as nothing.
  void datas_lidas_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<qlonglong>("segundos");  // since the epoch; -1: nothing
    QTest::newRow("data") << "2027-01-02 18:56:47 GMT" << 1798916207LL;
    QTest::newRow("com fração") << "2027-01-02 18:56:47.250 GMT" << 1798916207LL;
    QTest::newRow("sem GMT") << "2027-01-02 18:56:47" << -1LL;
    QTest::newRow("outro fuso") << "2027-01-02 18:56:47 UTC" << -1LL;
    QTest::newRow("mês 13") << "2027-13-02 18:56:47 GMT" << -1LL;
    QTest::newRow("30 de fevereiro") << "2027-02-30 18:56:47 GMT" << -1LL;
    QTest::newRow("hora 24") << "2027-01-02 24:00:00 GMT" << -1LL;
    QTest::newRow("sinal no ano") << "-027-01-02 18:56:47 GMT" << -1LL;
    QTest::newRow("cortada") << "2027-01-0" << -1LL;
    QTest::newRow("vazia") << "" << -1LL;
  }
  void datas_lidas() {
    QFETCH(QString, texto);
    QFETCH(qlonglong, segundos);
    const std::string bytes = texto.toStdString();
    const auto lida = http::certificado::ler_data(bytes);
    QCOMPARE(lida.has_value(), segundos >= 0);
    if (lida) QCOMPARE(qlonglong(lida->time_since_epoch().count()), segundos);
  }
  void datas_julgadas() {
    // Two certificates of a chain: one not valid yet outweighs one expired.
    const auto agora = std::chrono::sys_days(std::chrono::year(2027) / 1 / 2);
    curl_slist folha{const_cast<char*>("Start date:2027-02-01 00:00:00 GMT"), nullptr};
    curl_slist folha_fim{const_cast<char*>("Expire date:2028-02-01 00:00:00 GMT"), nullptr};
    folha.next = &folha_fim;
    curl_slist raiz{const_cast<char*>("Expire date:2026-12-01 00:00:00 GMT"), nullptr};
    curl_slist* certificados[] = {&folha, &raiz};
    curl_certinfo info{2, certificados};
    QCOMPARE(http::certificado::julgar_datas(info, agora), http::DatasCertificado::ainda_nao_valido);
    info.num_of_certs = 1;
    certificados[0] = &raiz;
    QCOMPARE(http::certificado::julgar_datas(info, agora), http::DatasCertificado::expirado);
    certificados[0] = &folha_fim;
    QCOMPARE(http::certificado::julgar_datas(info, agora), http::DatasCertificado::em_ordem);
  }

  void initTestCase() {
    QCOMPARE(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    // Loopback only: a proxy from the environment must not get in between.
    qputenv("no_proxy", "*");
    qputenv("NO_PROXY", "*");
    cert_ = teste::gerar_certificado();
  }
  void cleanupTestCase() {
    cert_.reset();
    curl_global_cleanup();
  }

  void corpo_inteiro_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("sem_tamanho");
    QTest::newRow("200 pequeno") << 200 << 11 << false;
    QTest::newRow("200 de 2 MB") << 200 << 2'000'000 << false;
    QTest::newRow("200 sem Content-Length") << 200 << 700'000 << true;
    QTest::newRow("200 vazio") << 200 << 0 << false;
    QTest::newRow("404 com corpo: quem julga e quem chama") << 404 << 300 << false;
  }
  void corpo_inteiro() {
    QFETCH(int, status);
    QFETCH(int, tamanho);
    QFETCH(bool, sem_tamanho);
    const std::string corpo = corpo_de(static_cast<std::size_t>(tamanho));
    teste::Servidor s;
    s.rota("/ep.mp3", teste::responder(status, corpo, {{"Content-Type", "audio/mpeg"}}, sem_tamanho));
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r)), "completo");
    QCOMPARE(r.cabecalhos, 1);
    QVERIFY(!r.pedaco_antes_do_cabecalho);
    QCOMPARE(r.cabecalho.status, static_cast<long>(status));
    QCOMPARE(r.cabecalho.content_type, std::string("audio/mpeg"));
    QCOMPARE(r.cabecalho.codificado, false);
    if (sem_tamanho)
      QVERIFY(!r.cabecalho.content_length);
    else
      QCOMPARE(r.cabecalho.content_length.value_or("-"), std::to_string(tamanho));
    QVERIFY(r.corpo == corpo);
    for (std::size_t p : r.pedacos) QVERIFY(p > 0 && p <= 512 * 1024);
  }

  void user_agent_enviado() {
    teste::Servidor s;
    s.rota("/p?a=1", teste::responder(200, "ok"));
    Registro r;
    auto p = pedido(s.origem() + "/p?a=1");
    p.user_agent = "Mozilla/5.0 (LirovaDek Sync)";
    QCOMPARE(nome_fim(buscar(p, r)), "completo");
    const auto reqs = s.requisicoes();
    QCOMPARE(reqs.size(), std::size_t{1});
    QCOMPARE(reqs[0].alvo, std::string("/p?a=1"));
    QCOMPARE(reqs[0].cabecalhos.count("user-agent"), std::size_t{1});
    QCOMPARE(reqs[0].cabecalhos.at("user-agent"), p.user_agent);
  }

  // Extra headers go out as given, and the validators and range come back from the final
  // answer only: a redirect's own ETag must not pass for the episode's.
  void cabecalhos_extras_e_validadores() {
    teste::Servidor s;
    s.rota("/velho.mp3", cru("HTTP/1.1 302 Found\r\nLocation: /ep.mp3\r\nETag: \"do-redirecionamento\"\r\n"
                             "Content-Range: bytes 0-0/1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    s.rota("/ep.mp3", teste::responder(206, "cdef", {{"ETag", "\"v1\""},
                                                     {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"},
                                                     {"Content-Range", "bytes 2-5/6"}}));
    Registro r;
    auto p = pedido(s.origem() + "/velho.mp3");
    p.cabecalhos = {"Range: bytes=2-", "If-Range: \"v1\""};
    QCOMPARE(nome_fim(buscar(p, r)), "completo");
    QCOMPARE(r.cabecalho.status, 206L);
    QCOMPARE(r.cabecalho.etag, std::string("\"v1\""));
    QCOMPARE(r.cabecalho.last_modified, std::string("Tue, 15 Dec 2026 10:00:00 GMT"));
    QCOMPARE(r.cabecalho.content_range, std::string("bytes 2-5/6"));
    const auto reqs = s.requisicoes();
    QCOMPARE(reqs.size(), std::size_t{2});
    for (const auto& req : reqs) {
      QCOMPARE(req.cabecalhos.at("range"), std::string("bytes=2-"));
      QCOMPARE(req.cabecalhos.at("if-range"), std::string("\"v1\""));
    }
    // Without them, nothing of the kind is sent.
    s.limpar_requisicoes();
    Registro r2;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r2)), "completo");
    QCOMPARE(s.requisicoes().at(0).cabecalhos.count("range"), std::size_t{0});
  }

  // Header names and the values read as words are matched in any case, and the same under a
  // locale whose tolower() does not make 'I' an 'i' (the program runs under the user's locale:
  // QCoreApplication sets it).
  void cabecalhos_em_qualquer_caixa_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("o do teste") << QByteArray();
    teste::linhas_de_locale_turco();
  }
  void cabecalhos_em_qualquer_caixa() {
    QFETCH(QByteArray, locale);
    std::optional<teste::LocaleTurco> turco;
    if (!locale.isEmpty()) {
      turco.emplace(locale.constData());
      if (const char* porque = turco->sem_efeito()) QSKIP(porque);
    }
    teste::Servidor s;
    s.rota("/ep.mp3", cru("HTTP/1.1 206 Partial Content\r\nCONTENT-LENGTH: 4\r\n"
                          "CONTENT-TYPE: AUDIO/MPEG\r\nContent-Encoding: IDENTITY\r\n"
                          "ETAG: \"v1\"\r\nLAST-MODIFIED: Tue, 15 Dec 2026 10:00:00 GMT\r\n"
                          "CONTENT-RANGE: bytes 2-5/6\r\nDATE: Wed, 16 Dec 2026 10:00:00 GMT\r\n"
                          "Connection: close\r\n\r\ncdef"));
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r)), "completo");
    QCOMPARE(r.cabecalho.status, 206L);
    QCOMPARE(r.cabecalho.content_length.value_or("-"), std::string("4"));
    QCOMPARE(r.cabecalho.content_type, std::string("AUDIO/MPEG"));
    QCOMPARE(r.cabecalho.codificado, false);
    QCOMPARE(r.cabecalho.etag, std::string("\"v1\""));
    QCOMPARE(r.cabecalho.last_modified, std::string("Tue, 15 Dec 2026 10:00:00 GMT"));
    QCOMPARE(r.cabecalho.content_range, std::string("bytes 2-5/6"));
    QCOMPARE(r.cabecalho.date, std::string("Wed, 16 Dec 2026 10:00:00 GMT"));
    QCOMPARE(r.corpo, std::string("cdef"));
  }

  void redirecionamentos_data() {
    QTest::addColumn<int>("saltos");
    QTest::addColumn<http::Fim>("esperado");
    QTest::newRow("1") << 1 << http::Fim::completo;
    QTest::newRow("10, o limite") << 10 << http::Fim::completo;
    QTest::newRow("11, um a mais") << 11 << http::Fim::falha;
  }
  void redirecionamentos() {
    QFETCH(int, saltos);
    QFETCH(http::Fim, esperado);
    teste::Servidor s;
    const int codigos[] = {302, 301, 303, 307, 308};
    for (int i = 0; i < saltos; ++i) {
      const std::string proximo = i + 1 == saltos ? "/final.mp3" : "/r" + std::to_string(i + 1);
      // The hops carry a body and heads of their own; none of it may reach the caller.
      s.rota("/r" + std::to_string(i),
             teste::responder(codigos[i % 5], "<html>movido</html>",
                              {{"Location", i % 2 ? s.origem() + proximo : proximo},
                               {"Content-Type", "text/html"},
                               {"Content-Encoding", "identity"}}));
    }
    s.rota("/final.mp3", teste::responder(200, "episodio", {{"Content-Type", "audio/mpeg"}}));
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/r0"), r)), nome_fim(esperado));
    if (esperado == http::Fim::completo) {
      QCOMPARE(r.cabecalhos, 1);
      QCOMPARE(r.cabecalho.status, 200L);
      QCOMPARE(r.cabecalho.content_type, std::string("audio/mpeg"));
      QCOMPARE(r.cabecalho.content_length.value_or("-"), std::string("8"));
      QCOMPARE(r.corpo, std::string("episodio"));
      QCOMPARE(s.requisicoes().size(), std::size_t(saltos + 1));
    } else {
      QVERIFY(r.corpo.empty());
      QCOMPARE(s.requisicoes().size(), std::size_t(11));  // the 11th Location is never fetched
    }
  }

  void so_http_e_https_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("redirecionado para file://") << "file";
    QTest::newRow("redirecionado para ftp://") << "ftp";
    QTest::newRow("file:// pedido direto") << "direto";
  }
  void so_http_e_https() {
    QFETCH(QString, como);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const std::string segredo_txt = "conteudo que nunca deve sair daqui";
    const std::string segredo = pasta.filePath("segredo.mp3").toStdString();
    {
      std::FILE* f = std::fopen(segredo.c_str(), "wb");
      QVERIFY(f);
      std::fputs(segredo_txt.c_str(), f);
      std::fclose(f);
    }
    // Tells whether curl ever connected to the FTP address.
    teste::Ouvinte_mudo ftp(false);
    teste::Servidor s;
    s.rota("/file", teste::redirecionar(302, "file://" + segredo));
    s.rota("/ftp", teste::redirecionar(302, "ftp://127.0.0.1:" + std::to_string(ftp.porta()) + "/x.mp3"));
    const std::string url = como == "direto" ? "file://" + segredo : s.origem() + "/" + como.toStdString();
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(url), r)), "falha");
    QVERIFY(r.corpo.empty());
    QVERIFY(!ftp.esperar_conexao(300ms));
  }

  // The value is the caller's to read; only a value curl itself refuses ends the transfer here.
  void content_length_cru_data() {
    QTest::addColumn<QString>("cabecalhos");
    QTest::addColumn<int>("corpo");
    QTest::addColumn<http::Fim>("esperado");
    QTest::addColumn<QString>("valor");
    // curl 7.88 refuses a length that is not a number (CURLE_WEIRD_SERVER_REPLY), before any
    // body: the caller never sees such a response at all.
    QTest::newRow("letras") << "Content-Length: abc\r\n" << 10 << http::Fim::falha << "";
    QTest::newRow("negativo") << "Content-Length: -5\r\n" << 10 << http::Fim::falha << "";
    // A number too large for curl is ignored by it and the body read to the close.
    QTest::newRow("grande demais") << "Content-Length: 99999999999999999999999\r\n" << 10
                                   << http::Fim::completo << "99999999999999999999999";
    QTest::newRow("espacos em volta") << "Content-Length: \t 10  \r\n" << 10 << http::Fim::completo << "10";
    QTest::newRow("repetido") << "Content-Length: 10\r\ncontent-length: 10\r\n" << 10
                              << http::Fim::completo << "10,10";
    QTest::newRow("contraditorio") << "Content-Length: 4\r\nContent-Length: 10\r\n" << 10
                                   << http::Fim::completo << "4,10";
  }
  void content_length_cru() {
    QFETCH(QString, cabecalhos);
    QFETCH(int, corpo);
    QFETCH(http::Fim, esperado);
    QFETCH(QString, valor);
    teste::Servidor s;
    s.rota("/ep.mp3", cru("HTTP/1.1 200 OK\r\n" + cabecalhos.toStdString() + "Connection: close\r\n\r\n" +
                          std::string(static_cast<std::size_t>(corpo), 'x')));
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r)), nome_fim(esperado));
    if (esperado == http::Fim::completo) {
      QCOMPARE(r.cabecalhos, 1);
      QCOMPARE(r.cabecalho.content_length.value_or("-"), valor.toStdString());
    } else {
      QCOMPARE(r.cabecalhos, 0);
      QVERIFY(r.corpo.empty());
    }
  }

  void corpo_incompleto_data() {
    // What the episode's route sends of a body of 100 000 bytes (`corpo_de`).
    QTest::addColumn<teste::Roteiro>("roteiro");
    const std::string corpo = corpo_de(100'000);
    QTest::newRow("cortado antes do tamanho declarado")
        << cru("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
               corpo.substr(0, 500));
    QTest::newRow("reset no meio do corpo")
        << teste::Roteiro([corpo](const teste::Requisicao&, teste::Canal& c) {
             c.enviar("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                      corpo.substr(0, 40'000));
             c.pausar(200ms);
             c.resetar();
           });
    // The declared length counts the bytes as sent, compressed.
    const std::string z = teste::gzip(corpo);
    QVERIFY(z.size() > 1000);
    QTest::newRow("gzip cortado antes do tamanho declarado") << cru(
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(z.size()) +
        "\r\nConnection: close\r\n\r\n" + z.substr(0, z.size() / 2));
  }
  void corpo_incompleto() {
    QFETCH(teste::Roteiro, roteiro);
    teste::Servidor s;
    s.rota("/ep.mp3", roteiro);
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r)), "falha");
    QVERIFY(r.corpo.size() < corpo_de(100'000).size());
  }

  void codificacao_data() {
    QTest::addColumn<QString>("codificacao");
    QTest::addColumn<bool>("codificado");
    QTest::newRow("gzip") << "gzip" << true;
    QTest::newRow("identity") << "identity" << false;
  }
  void codificacao() {
    QFETCH(QString, codificacao);
    QFETCH(bool, codificado);
    std::string corpo;
    for (int i = 0; corpo.size() < 300'000; ++i) corpo += "linha " + std::to_string(i) + " do programa\n";
    const std::string enviado = codificado ? teste::gzip(corpo) : corpo;
    QVERIFY(!enviado.empty());
    if (codificado) QVERIFY(enviado.size() < corpo.size() / 2);
    teste::Servidor s;
    s.rota("/ep.mp3", teste::responder(200, enviado, {{"Content-Encoding", codificacao.toStdString()}}));
    Registro r;
    QCOMPARE(nome_fim(buscar(pedido(s.origem() + "/ep.mp3"), r)), "completo");
    QCOMPARE(r.cabecalho.codificado, codificado);
    QCOMPARE(r.cabecalho.content_length.value_or("-"), std::to_string(enviado.size()));  // as sent
    QVERIFY(r.corpo == corpo);
    for (std::size_t p : r.pedacos) QVERIFY(p > 0 && p <= 512 * 1024);
  }

  void https_data() {
    QTest::addColumn<bool>("confiar");
    QTest::addColumn<bool>("por_nome");
    QTest::addColumn<http::Fim>("esperado");
    QTest::newRow("certificado confiado") << true << false << http::Fim::completo;
    QTest::newRow("certificado nao confiado") << false << false << http::Fim::falha;
    QTest::newRow("nome fora do certificado") << true << true << http::Fim::falha;
  }
  void https() {
    QFETCH(bool, confiar);
    QFETCH(bool, por_nome);
    QFETCH(http::Fim, esperado);
    // Given the CA file, curl checks the chain and the name itself, which refuses under Wine too.
    if (esperado == http::Fim::falha && !confiar && teste::sob_wine())
      QSKIP("Wine's Schannel accepts any certificate against the system's store; the Linux build "
            "shows the refusal");
    teste::Servidor s(cert_);
    s.rota("/ep.mp3", teste::responder(200, "seguro", {{"Content-Type", "audio/mpeg"}}));
    auto p = pedido((por_nome ? "https://localhost:" + std::to_string(s.porta()) : s.origem()) + "/ep.mp3");
    if (confiar) p.arquivo_ca = cert_->arquivo_cert;
    Registro r;
    QCOMPARE(nome_fim(buscar(p, r)), nome_fim(esperado));
    if (esperado == http::Fim::completo) {
      QCOMPARE(r.corpo, std::string("seguro"));
      QCOMPARE(s.requisicoes().size(), std::size_t{1});
    } else {
      QVERIFY(s.requisicoes().empty());  // nothing was sent over a connection not trusted
    }
  }

  // A certificate refused for its dates says which side of them this computer's clock is on;
  // a refusal for anything else, and a certificate in its dates, say nothing of them. The
  // session keeps the finding of its last request only. `certificados`: each server's, in
  // order, the first one asked; with two, the first redirects to the second. `confiados`: the
  // CA file holds all of them ("todos") or a stranger's only ("outro").
  void datas_do_certificado_data() {
    QTest::addColumn<QList<int>>("certificados");  // teste::Vigencia
    QTest::addColumn<QString>("confiados");
    QTest::addColumn<http::Fim>("esperado");
    QTest::addColumn<http::DatasCertificado>("datas");
    QTest::addColumn<MotivoFalha>("motivo");
    const int valido = int(teste::Vigencia::valido), futuro = int(teste::Vigencia::futuro),
              vencido = int(teste::Vigencia::vencido);
    QTest::newRow("em dia") << QList{valido} << "todos" << http::Fim::completo
                            << http::DatasCertificado::em_ordem << MotivoFalha::outro;
    QTest::newRow("ainda não válido: o relógio atrasado")
        << QList{futuro} << "todos" << http::Fim::falha << http::DatasCertificado::ainda_nao_valido
        << MotivoFalha::relogio_atrasado;
    QTest::newRow("expirado") << QList{vencido} << "todos" << http::Fim::falha
                              << http::DatasCertificado::expirado
                              << MotivoFalha::certificado_expirado;
    QTest::newRow("redirecionado a um ainda não válido")
        << QList{valido, futuro} << "todos" << http::Fim::falha
        << http::DatasCertificado::ainda_nao_valido << MotivoFalha::relogio_atrasado;
    QTest::newRow("redirecionado a um expirado")
        << QList{valido, vencido} << "todos" << http::Fim::falha << http::DatasCertificado::expirado
        << MotivoFalha::certificado_expirado;
    QTest::newRow("em dia, de outra autoridade")
        << QList{valido} << "outro" << http::Fim::falha << http::DatasCertificado::em_ordem
        << MotivoFalha::outro;
  }
  void datas_do_certificado() {
    QFETCH(QList<int>, certificados);
    QFETCH(QString, confiados);
    QFETCH(http::Fim, esperado);
    QFETCH(http::DatasCertificado, datas);
    QFETCH(MotivoFalha, motivo);
    std::vector<std::shared_ptr<teste::Certificado>> certs;
    std::vector<std::unique_ptr<teste::Servidor>> servidores;
    for (int v : certificados) {
      certs.push_back(teste::gerar_certificado(static_cast<teste::Vigencia>(v)));
      servidores.push_back(std::make_unique<teste::Servidor>(certs.back()));
    }
    if (servidores.size() == 2)
      servidores[0]->rota("/ep.mp3", teste::redirecionar(302, servidores[1]->origem() + "/ep.mp3"));
    servidores.back()->rota("/ep.mp3",
                            teste::responder(200, "seguro", {{"Content-Type", "audio/mpeg"}}));

    // The CA file: the servers' certificates one after the other, or the stranger's.
    const std::string ca = certs.front()->pasta + "/confiados.pem";
    {
      std::ofstream saida(ca, std::ios::binary);
      if (confiados == "outro") {
        saida << std::ifstream(cert_->arquivo_cert, std::ios::binary).rdbuf();
      } else {
        for (const auto& c : certs)
          saida << std::ifstream(c->arquivo_cert, std::ios::binary).rdbuf();
      }
      QVERIFY(saida.good());
    }
    http::Sessao sessao;
    auto p = pedido(servidores.front()->origem() + "/ep.mp3");
    p.arquivo_ca = ca;
    p.sessao = &sessao;
    Registro r;
    QCOMPARE(nome_fim(buscar(p, r)), nome_fim(esperado));
    QCOMPARE(sessao.datas_certificado(), datas);
    QCOMPARE(http::motivo_da_falha(sessao, MotivoFalha::outro), motivo);
    if (esperado == http::Fim::completo) {
      QCOMPARE(r.corpo, std::string("seguro"));
    } else {
      QCOMPARE(r.cabecalhos, 0);
      // Nothing was sent over the refused connection, not even to find its dates out.
      QVERIFY(servidores.back()->requisicoes().empty());
    }

    // The session's next request, which fails on no certificate, says nothing of dates.
    teste::Servidor simples;
    simples.rota("/ep.mp3", teste::responder(404, "nada"));
    Registro r2;
    auto p2 = pedido(simples.origem() + "/ep.mp3");
    p2.sessao = &sessao;
    QCOMPARE(nome_fim(buscar(p2, r2)), "completo");
    QCOMPARE(sessao.datas_certificado(), http::DatasCertificado::em_ordem);
    QCOMPARE(http::motivo_da_falha(sessao, MotivoFalha::transferencia), MotivoFalha::transferencia);
  }

  // Over TLS a body of no declared length ends with the connection: whole only when the server
  // says so with close_notify, since a bare TCP close is what a cut connection looks like too.
  // Through a redirect, the first connection ends with its own close_notify: only the alert on
  // the connection that carried the body counts.
  void fim_do_corpo_tls_data() {
    QTest::addColumn<bool>("com_tamanho");
    QTest::addColumn<bool>("close_notify");
    QTest::addColumn<bool>("redirecionado");
    QTest::addColumn<http::Fim>("esperado");
    QTest::newRow("sem Content-Length, close_notify") << false << true << false << http::Fim::completo;
    QTest::newRow("sem Content-Length, sem close_notify") << false << false << false << http::Fim::falha;
    QTest::newRow("com Content-Length, sem close_notify") << true << false << false << http::Fim::completo;
    QTest::newRow("redirecionado, sem close_notify no corpo") << false << false << true << http::Fim::falha;
    QTest::newRow("redirecionado, close_notify no corpo") << false << true << true << http::Fim::completo;
  }
  void fim_do_corpo_tls() {
    QFETCH(bool, com_tamanho);
    QFETCH(bool, close_notify);
    QFETCH(bool, redirecionado);
    QFETCH(http::Fim, esperado);
    if (!com_tamanho && close_notify && teste::sob_wine())
      QSKIP("Wine's Schannel decrypts close_notify as no data (SEC_E_OK) where Windows says "
            "SEC_I_CONTEXT_EXPIRED, so curl takes it for a bare close");
    const std::string corpo = corpo_de(700'000);
    teste::Servidor s(cert_);
    s.rota("/ep.mp3", [&](const teste::Requisicao& req, teste::Canal& c) {
      teste::responder(200, corpo, {{"Content-Type", "audio/mpeg"}}, !com_tamanho)(req, c);
      if (!close_notify) c.fechar_sem_aviso();
    });
    s.rota("/velho.mp3", teste::redirecionar(302, "/ep.mp3"));
    auto p = pedido(s.origem() + (redirecionado ? "/velho.mp3" : "/ep.mp3"));
    p.arquivo_ca = cert_->arquivo_cert;
    Registro r;
    QCOMPARE(nome_fim(buscar(p, r)), nome_fim(esperado));
    if (esperado == http::Fim::completo) QVERIFY(r.corpo == corpo);
  }

  void callback_interrompe_data() {
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("no_cabecalho");
    QTest::addColumn<int>("pedacos_esperados");
    QTest::newRow("cabecalho recusado") << 2'000'000 << true << 0;
    QTest::newRow("cabecalho de corpo vazio recusado") << 0 << true << 0;
    QTest::newRow("primeiro pedaco recusado") << 2'000'000 << false << 1;
  }
  void callback_interrompe() {
    QFETCH(int, tamanho);
    QFETCH(bool, no_cabecalho);
    QFETCH(int, pedacos_esperados);
    teste::Servidor s;
    s.rota("/ep.mp3", teste::responder(200, corpo_de(static_cast<std::size_t>(tamanho))));
    Registro r;
    const auto fim = buscar(
        pedido(s.origem() + "/ep.mp3"), r, {}, [&](const http::Cabecalho&) { return !no_cabecalho; },
        [](std::string_view) { return false; });
    QCOMPARE(nome_fim(fim), "interrompido");
    QCOMPARE(r.cabecalhos, 1);
    QCOMPARE(static_cast<int>(r.pedacos.size()), pedacos_esperados);
  }

  // One job's requests share a session: a page stopped at its first piece, then the episode
  // and another request, each whole, over plain HTTP and TLS.
  void sessao_depois_de_parar_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
  }
  void sessao_depois_de_parar() {
    QFETCH(bool, tls);
    teste::Servidor s(tls ? cert_ : nullptr);
    const std::string pagina = corpo_de(2'000'000), episodio = corpo_de(700'000);
    s.rota("/pagina", teste::responder(200, pagina));
    s.rota("/ep.mp3", teste::responder(200, episodio));
    http::Sessao sessao;
    const auto na_sessao = [&](const std::string& alvo) {
      auto p = pedido(s.origem() + alvo);
      if (tls) p.arquivo_ca = cert_->arquivo_cert;
      p.sessao = &sessao;
      return p;
    };
    Registro r1, r2, r3;
    QCOMPARE(nome_fim(buscar(na_sessao("/pagina"), r1, {}, {}, [](std::string_view) { return false; })),
             "interrompido");
    QCOMPARE(r1.pedacos.size(), std::size_t{1});
    QCOMPARE(nome_fim(buscar(na_sessao("/ep.mp3"), r2)), "completo");
    QVERIFY(r2.corpo == episodio);
    QCOMPARE(nome_fim(buscar(na_sessao("/pagina"), r3)), "completo");
    QVERIFY(r3.corpo == pagina);
  }

  // The caller's progress hook runs only once the head is out, and a false from it ends the
  // transfer like a refused piece: not one more piece, not one more call.
  void gancho_de_progresso() {
    teste::Servidor s;
    s.rota("/ep.mp3", teste::responder(200, corpo_de(3'000'000)));
    Registro r;
    int chamadas = 0, chamadas_antes_do_cabecalho = 0;
    std::size_t pedacos_ao_parar = 0;
    auto p = pedido(s.origem() + "/ep.mp3");
    p.ao_progresso = [&] {
      ++chamadas;
      if (r.cabecalhos == 0) ++chamadas_antes_do_cabecalho;
      pedacos_ao_parar = r.pedacos.size();
      return chamadas < 3;
    };
    QCOMPARE(nome_fim(buscar(p, r)), "interrompido");
    QCOMPARE(chamadas, 3);
    QCOMPARE(chamadas_antes_do_cabecalho, 0);
    QCOMPARE(r.pedacos.size(), pedacos_ao_parar);
  }

  void tempo_esgotado_data() { tabela_etapas(); }
  void tempo_esgotado() {
    QFETCH(QString, etapa);
    Palco palco(etapa);
    Registro r;
    // The stall outlasts the test, so only the time-out can end the transfer; should it not, the
    // test fails here and the transfer is stopped on the way out.
    std::promise<http::Fim> resultado;
    auto futuro = resultado.get_future();
    std::jthread fio([&](std::stop_token parar) { resultado.set_value(buscar(pedido(palco.url, 1000ms), r, parar)); });
    QCOMPARE(futuro.wait_for(60s), std::future_status::ready);
    QCOMPARE(nome_fim(futuro.get()), "falha");
    if (etapa == "corpo") QVERIFY(!r.corpo.empty());  // it did stall mid-body
  }

  // Each stall lasts far longer than the test waits: only the stop request can end it.
  void cancelamento_data() { tabela_etapas(); }
  void cancelamento() {
    QFETCH(QString, etapa);
    Palco palco(etapa);
    std::atomic<bool> recebeu_pedaco{false};
    std::promise<http::Fim> resultado;
    auto futuro = resultado.get_future();
    Registro r;
    std::jthread fio([&](std::stop_token parar) {
      resultado.set_value(buscar(pedido(palco.url, 30s), r, parar, {}, [&](std::string_view) {
        recebeu_pedaco = true;
        return true;
      }));
    });
    QVERIFY(palco.esperar(recebeu_pedaco, etapa));
    QCOMPARE(futuro.wait_for(0s), std::future_status::timeout);  // still stuck, not failed
    fio.request_stop();
    QCOMPARE(futuro.wait_for(5s), std::future_status::ready);
    QCOMPARE(nome_fim(futuro.get()), "cancelado");
  }

  void cancelamento_no_proprio_fio_data() {
    QTest::addColumn<bool>("antes");
    QTest::newRow("pedido ja cancelado") << true;
    QTest::newRow("cancelado de dentro de ao_pedaco") << false;
  }
  void cancelamento_no_proprio_fio() {
    QFETCH(bool, antes);
    teste::Servidor s;
    s.rota("/ep.mp3", teste::responder(200, corpo_de(2'000'000)));
    std::stop_source fonte;
    if (antes) fonte.request_stop();
    Registro r;
    const auto fim = buscar(pedido(s.origem() + "/ep.mp3"), r, fonte.get_token(), {}, [&](std::string_view) {
      fonte.request_stop();
      return true;  // the callback does not refuse: the stop alone must end the transfer
    });
    QCOMPARE(nome_fim(fim), "cancelado");
    if (antes)
      QVERIFY(s.requisicoes().empty());
    else
      QCOMPARE(r.pedacos.size(), std::size_t{1});  // nothing more once stopped
  }

  // Transfers on several threads at once, each with its own server route and body.
  void varias_ao_mesmo_tempo() {
    teste::Servidor s;
    constexpr int n = 6;
    std::vector<std::string> corpos;
    for (int i = 0; i < n; ++i) {
      corpos.push_back(corpo_de(300'000 + static_cast<std::size_t>(i) * 1000));
      s.rota("/" + std::to_string(i), teste::responder(200, corpos.back()));
    }
    std::vector<Registro> rs(n);
    std::vector<http::Fim> fins(n, http::Fim::falha);
    {
      std::vector<std::jthread> fios;
      for (int i = 0; i < n; ++i)
        fios.emplace_back([&, i] { fins[i] = buscar(pedido(s.origem() + "/" + std::to_string(i)), rs[i]); });
    }
    for (int i = 0; i < n; ++i) {
      QCOMPARE(nome_fim(fins[i]), "completo");
      QVERIFY(rs[i].corpo == corpos[i]);
    }
  }

 private:
  std::shared_ptr<teste::Certificado> cert_;
};

QTEST_GUILESS_MAIN(TesteClienteHttp)
#include "teste_cliente_http.moc"
