// Broken episode transfers go on from where they stopped: within a job, and in the next job
// after a failure, the window closing or a restart. Through the real job against a local server
// that serves ranges and validators; and the pure rules behind it.

#include "apoio/gzip.h"
#include "apoio/motor_de_teste.h"
#include "apoio/roteiro_arquivo.h"
#include "platform/plataforma.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_episodio.h"
#include "retrieval/retomada.h"

#include <QRandomGenerator>
#include <QtTest>

#include <curl/curl.h>

#include <filesystem>
#include <fstream>

using namespace teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string bytes_aleatorios(std::size_t n, quint32 semente) {
  std::string b(n, '\0');
  QRandomGenerator gerador(semente);
  for (char& c : b) c = static_cast<char>(gerador.bounded(256));
  return b;
}


const std::string etag_v1 = "\"v1\"";
const std::string lm = "Fri, 18 Dec 2026 10:00:00 GMT";

// The episode's route and the engine pointed at it; the engine can be rebuilt over the same
// folder, as a restart of the program does.
// A base of its own, so that it outlives the server whose threads use it.
struct ComArquivo {
  explicit ComArquivo(ArquivoServido::Config c) : arquivo_servido(std::move(c)) {}
  ArquivoServido arquivo_servido;
};

struct Retomada : ComArquivo, MotorDeTeste {
  explicit Retomada(ArquivoServido::Config c, std::shared_ptr<Certificado> cert = nullptr)
      : ComArquivo(std::move(c)), MotorDeTeste(cert) {
    cfg = configuracoes_para(servidor, cert);
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", arquivo_servido.roteiro());
  }
  void baixar_e_esperar() {
    if (!motor) iniciar(cfg);
    baixar();
    QTRY_VERIFY_WITH_TIMEOUT(visto().habilitado, espera_ms);
  }
  // The requests for the episode, in order.
  std::vector<Requisicao> pedidos_episodio() const {
    std::vector<Requisicao> r;
    for (auto& p : servidor.requisicoes())
      if (p.alvo == "/voz.mp3") r.push_back(p);
    return r;
  }
  QStringList sobras() const {
    return QDir(destino.path()).entryList({"*.part", "*.desc"}, QDir::Files | QDir::Hidden);
  }
  fs::path parcial() const {
    const QStringList p = parciais(destino.path());
    return p.size() == 1 ? regras::caminho_de(destino.filePath(p.front())) : fs::path();
  }
  // The program closed (the window closing, or a job given up), then started again.
  void reiniciar() { motor.reset(); }

  Configuracoes cfg;
};

std::string faixa_de(const Requisicao& r) {
  const auto it = r.cabecalhos.find("range");
  return it == r.cabecalhos.end() ? std::string() : it->second;
}
std::string if_range_de(const Requisicao& r) {
  const auto it = r.cabecalhos.find("if-range");
  return it == r.cabecalhos.end() ? std::string() : it->second;
}

}  // namespace

class TesteRetomada : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  // ----- the pure rules -----

  void validador_data() {
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("esperado");  // "-" for none
    const QString l = QString::fromStdString(lm);
    QTest::newRow("etag forte") << "\"abc\"" << l << "" << "\"abc\"";
    QTest::newRow("etag fraco, sem data que sirva") << "W/\"abc\"" << "" << "" << "-";
    // With an entity tag at hand, a date may not go into If-Range, even a strong one.
    QTest::newRow("etag fraco com data forte") << "W/\"abc\"" << l << "Fri, 18 Dec 2026 11:00:00 GMT" << "-";
    QTest::newRow("data um segundo depois") << "" << l << "Fri, 18 Dec 2026 10:00:01 GMT" << l;
    QTest::newRow("data no mesmo segundo") << "" << l << l << "-";
    QTest::newRow("data antes") << "" << l << "Fri, 18 Dec 2026 09:59:59 GMT" << "-";
    QTest::newRow("sem Date") << "" << l << "" << "-";
    QTest::newRow("formato antigo rfc850") << "" << "Friday, 18-Dec-26 10:00:00 GMT"
                                           << "Fri, 18 Dec 2026 10:05:00 GMT"
                                           << "Friday, 18-Dec-26 10:00:00 GMT";
    QTest::newRow("Last-Modified ilegivel") << "" << "ontem" << "Fri, 18 Dec 2026 10:05:00 GMT" << "-";
    QTest::newRow("nada") << "" << "" << "" << "-";
  }
  void validador() {
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(QString, date);
    QFETCH(QString, esperado);
    const auto v = retomada::validador_forte(etag.toStdString(), last_modified.toStdString(),
                                             date.toStdString());
    QCOMPARE(v ? QString::fromStdString(*v) : QStringLiteral("-"), esperado);
  }

  void resposta_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("content_range");
    QTest::addColumn<bool>("codificado");
    QTest::addColumn<int>("decisao");
    using D = retomada::Decisao;
    // Asked: from byte 1000 of 5000.
    QTest::newRow("206 do resto") << 206 << "bytes 1000-4999/5000" << false << int(D::anexar);
    QTest::newRow("206 com espacos") << 206 << "  bytes 1000-4999/5000 " << false << int(D::anexar);
    QTest::newRow("200 inteiro") << 200 << "" << false << int(D::recomecar);
    QTest::newRow("416") << 416 << "bytes */5000" << false << int(D::recusada);
    QTest::newRow("206 de outro inicio") << 206 << "bytes 999-4999/5000" << false << int(D::recusada);
    QTest::newRow("206 de outro tamanho") << 206 << "bytes 1000-5000/5001" << false << int(D::recusada);
    QTest::newRow("206 que nao chega ao fim") << 206 << "bytes 1000-3999/5000" << false << int(D::recusada);
    QTest::newRow("206 de tamanho desconhecido") << 206 << "bytes 1000-4999/*" << false << int(D::recusada);
    QTest::newRow("206 sem Content-Range") << 206 << "" << false << int(D::recusada);
    QTest::newRow("206 de outra unidade") << 206 << "items 1000-4999/5000" << false << int(D::recusada);
    QTest::newRow("206 codificado") << 206 << "bytes 1000-4999/5000" << true << int(D::falhar);
    QTest::newRow("503") << 503 << "" << false << int(D::falhar);
    QTest::newRow("304") << 304 << "" << false << int(D::falhar);
  }
  void resposta() {
    QFETCH(int, status);
    QFETCH(QString, content_range);
    QFETCH(bool, codificado);
    QFETCH(int, decisao);
    QCOMPARE(int(retomada::decidir(status, content_range.toStdString(), codificado, 1000, 5000)),
             decisao);
  }

  void outra_versao_data() {
    QTest::addColumn<QString>("enviado");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<bool>("outra");
    const QString data = QStringLiteral("Fri, 18 Dec 2026 10:00:00 GMT");
    QTest::newRow("mesmo ETag") << "\"v1\"" << "\"v1\"" << data << false;
    QTest::newRow("outro ETag") << "\"v1\"" << "\"v2\"" << data << true;
    QTest::newRow("ETag fraco do mesmo") << "\"v1\"" << "W/\"v1\"" << QString() << true;
    QTest::newRow("sem ETag na resposta") << "\"v1\"" << QString() << QString() << false;
    QTest::newRow("mesma data") << data << QString() << data << false;
    QTest::newRow("outra data") << data << QString() << "Sat, 19 Dec 2026 10:00:00 GMT" << true;
    QTest::newRow("data, sem Last-Modified") << data << "\"v9\"" << QString() << false;
  }
  void outra_versao() {
    QFETCH(QString, enviado);
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(bool, outra);
    QCOMPARE(retomada::outra_versao(enviado.toStdString(), etag.toStdString(),
                                    last_modified.toStdString()),
             outra);
  }

  void content_range_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<qulonglong>("inicio");
    QTest::addColumn<qulonglong>("fim");
    QTest::addColumn<qulonglong>("completo");
    QTest::newRow("inteiro") << "bytes 0-9/10" << true << 0ull << 9ull << 10ull;
    QTest::newRow("ultimo byte") << "bytes 9-9/10" << true << 9ull << 9ull << 10ull;
    QTest::newRow("alem do fim") << "bytes 5-10/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("invertido") << "bytes 6-5/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("sinal") << "bytes -1-5/10" << false << 0ull << 0ull << 0ull;
    QTest::newRow("estouro") << "bytes 0-1/99999999999999999999999" << false << 0ull << 0ull << 0ull;
    QTest::newRow("sem barra") << "bytes 0-9" << false << 0ull << 0ull << 0ull;
  }
  void content_range() {
    QFETCH(QString, valor);
    QFETCH(bool, valido);
    const auto f = retomada::ler_content_range(valor.toStdString());
    QCOMPARE(f.has_value(), valido);
    if (!f) return;
    QFETCH(qulonglong, inicio);
    QFETCH(qulonglong, fim);
    QFETCH(qulonglong, completo);
    QCOMPARE(*f, (retomada::Faixa{inicio, fim, completo}));
  }

  void descricao() {
    const retomada::Descricao d{"https://x/voz.mp3", "\"v1\"", 12345};
    const auto texto = retomada::escrever_descricao(d);
    QVERIFY(texto);
    QCOMPARE(retomada::ler_descricao(*texto), std::optional(d));
    // Cut anywhere, or added to, it is no description.
    for (std::size_t n = 0; n < texto->size(); ++n)
      QVERIFY2(!retomada::ler_descricao(texto->substr(0, n)), qPrintable(QString::number(n)));
    QVERIFY(!retomada::ler_descricao(*texto + "x\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n0\n"));
    QVERIFY(!retomada::ler_descricao("lirovadek-parcial 1\nhttps://x\n\"v\"\n12a\n"));
    QVERIFY(!retomada::escrever_descricao({"https://x/\nvoz.mp3", "\"v1\"", 1}));
    QVERIFY(!retomada::escrever_descricao({"https://x/voz.mp3", "", 1}));

    using retomada::Destino;
    QCOMPARE(retomada::julgar_parcial(d, 1, d.link), Destino::retomar);
    QCOMPARE(retomada::julgar_parcial(d, 12345, d.link), Destino::retomar);
    QCOMPARE(retomada::julgar_parcial(d, 12346, d.link), Destino::remover);
    QCOMPARE(retomada::julgar_parcial(d, 0, d.link), Destino::remover);
    QCOMPARE(retomada::julgar_parcial(d, 100, "https://x/outro.mp3"), Destino::remover);

    QCOMPARE(retomada::inicio_retomada(100), std::uint64_t(0));
    QCOMPARE(retomada::inicio_retomada(64 * 1024), std::uint64_t(0));
    QCOMPARE(retomada::inicio_retomada(64 * 1024 + 1), std::uint64_t(1));
  }

  // ----- within one job -----

  void numa_tarefa_data() {
    QTest::addColumn<QString>("caso");
    for (const char* c : {"primeiro byte", "meio", "ultimo byte", "reset no meio", "parado no meio",
                          "tls resetado no meio", "so Last-Modified forte", "ignora Range",
                          "arquivo trocado", "arquivo trocado, If-Range ignorado",
                          "Content-Range com inicio errado",
                          "Content-Range com tamanho errado", "416", "etag fraco",
                          "Last-Modified no segundo do Date", "sem tamanho", "gzip"})
      QTest::newRow(c) << QString::fromLatin1(c);
  }
  void numa_tarefa() {
    QFETCH(QString, caso);
    const std::string corpo = bytes_aleatorios(1024 * 1024 + 17, 7);
    const std::string novo = bytes_aleatorios(900 * 1024 + 3, 8);
    const std::uint64_t n = corpo.size();
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;  // the body cut short: exactly where
    std::uint64_t corte = n / 2;
    if (caso == "primeiro byte") corte = 1;
    if (caso == "ultimo byte") corte = n - 1;
    c.cortes = {corte};
    if (caso == "reset no meio" || caso == "tls resetado no meio")
      c.corte = ArquivoServido::Config::Corte::resetar;
    if (caso == "parado no meio") c.corte = ArquivoServido::Config::Corte::parar;
    if (caso == "so Last-Modified forte" || caso == "Last-Modified no segundo do Date") {
      c.etag.clear();
      c.last_modified = lm;
      c.date = caso == "so Last-Modified forte" ? "Fri, 18 Dec 2026 10:00:01 GMT" : lm;
    }
    if (caso == "ignora Range") c.aceita_faixas = false;
    if (caso == "arquivo trocado, If-Range ignorado") c.ignora_if_range = true;
    if (caso == "gzip") {
      // Ranges of an encoded body count encoded bytes: never resumed, even with a strong ETag.
      c.corpo = gzip(corpo);
      c.content_encoding = "gzip";
      c.cortes = {c.corpo.size() / 2};
    }
    if (caso == "Content-Range com inicio errado") c.desvio_inicio = -1;
    if (caso == "Content-Range com tamanho errado") c.desvio_completo = 1;
    if (caso == "416") c.status_faixa = 416;
    if (caso == "etag fraco") {
      c.etag = "W/\"v1\"";
      c.last_modified = lm;
      c.date = "Fri, 18 Dec 2026 12:00:00 GMT";
    }
    const bool tls = caso == "tls resetado no meio";
    Retomada r(c, tls ? gerar_certificado() : nullptr);
    if (caso == "parado no meio") r.cfg.tempo_episodio = 1s;
    if (caso == "arquivo trocado")
      r.arquivo_servido.ao_cortar([&](int) { r.arquivo_servido.trocar(novo, "\"v2\""); });
    // A cache that serves the range of the new file, of the same length, whatever If-Range says.
    const std::string mesmo_tamanho = bytes_aleatorios(corpo.size(), 9);
    if (caso == "arquivo trocado, If-Range ignorado")
      r.arquivo_servido.ao_cortar([&](int) { r.arquivo_servido.trocar(mesmo_tamanho, "\"v2\""); });
    if (caso == "sem tamanho") {
      // No length declared: nothing to resume against, and a body cut short is not told from
      // a whole one; the rule of a body without length stays.
      r.servidor.rota("/voz.mp3", responder(200, corpo, {{"ETag", etag_v1}}, true));
    }
    r.baixar_e_esperar();

    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(r.visto().status, QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QCOMPARE(r.visto().historico.size(), 1);  // no failure shown on the way
    QVERIFY(r.sobras().isEmpty());
    QVERIFY(!pedidos.empty());
    QCOMPARE(faixa_de(pedidos[0]), std::string());  // a first request asks for the whole
    if (caso == "sem tamanho") {
      QCOMPARE(ler(r.arquivo()).toStdString() == corpo, true);
      QCOMPARE(pedidos.size(), std::size_t(1));
      return;
    }
    QVERIFY(pedidos.size() >= 2);
    const std::string faixa = faixa_de(pedidos[1]);
    const std::string if_range = if_range_de(pedidos[1]);
    // Never a range without If-Range.
    for (const auto& p : pedidos) QCOMPARE(faixa_de(p).empty(), if_range_de(p).empty());

    const QByteArray final = ler(r.arquivo());
    const std::uint64_t enviados = r.arquivo_servido.enviados();
    if (caso == "arquivo trocado, If-Range ignorado") {
      // The 206 names another ETag: its bytes are refused, and the new file comes whole.
      QVERIFY(final.toStdString() == mesmo_tamanho);
      QCOMPARE(pedidos.size(), std::size_t(3));
      QCOMPARE(faixa, "bytes=" + std::to_string(corte) + "-");
      QCOMPARE(faixa_de(pedidos[2]), std::string());
      return;
    }
    if (caso == "arquivo trocado") {
      // The new file whole, never a mix.
      QVERIFY(final.toStdString() == novo);
      QCOMPARE(pedidos.size(), std::size_t(2));
      QCOMPARE(if_range, etag_v1);
      QCOMPARE(enviados, corte + novo.size());
      return;
    }
    QVERIFY2(final.toStdString() == corpo, qPrintable(QString::number(final.size())));
    if (caso == "gzip") {
      QCOMPARE(faixa, std::string());
      QCOMPARE(pedidos.size(), std::size_t(2));
      QCOMPARE(enviados, c.cortes[0] + c.corpo.size());
    } else if (caso == "etag fraco" || caso == "Last-Modified no segundo do Date") {
      QCOMPARE(faixa, std::string());  // no resume: the try starts over
      QCOMPARE(pedidos.size(), std::size_t(2));
      QCOMPARE(enviados, corte + n);
    } else if (caso == "ignora Range") {
      QCOMPARE(faixa, "bytes=" + std::to_string(corte) + "-");
      QCOMPARE(enviados, corte + n);
    } else if (caso.startsWith("Content-Range") || caso == "416") {
      // The range refused: the partial is not trusted, and the job starts over at once.
      QCOMPARE(faixa, "bytes=" + std::to_string(corte) + "-");
      QCOMPARE(pedidos.size(), std::size_t(3));
      QCOMPARE(faixa_de(pedidos[2]), std::string());
    } else {
      QCOMPARE(if_range, caso == "so Last-Modified forte" ? lm : etag_v1);
      QCOMPARE(pedidos.size(), std::size_t(2));
      if (c.corte == ArquivoServido::Config::Corte::fechar) {
        QCOMPARE(faixa, "bytes=" + std::to_string(corte) + "-");
        QCOMPARE(enviados, n);  // not one byte twice
      } else {
        // What a reset or a stall lost on the way is asked for again, and nothing more.
        QVERIFY(faixa.starts_with("bytes="));
        QVERIFY(std::stoull(faixa.substr(6)) <= corte);
        QVERIFY(std::stoull(faixa.substr(6)) > 0);
        QVERIFY(enviados <= n + 512 * 1024);
      }
    }
  }

  void doze_mib_cortados_a_cada_tres() {
    // A station's bad link: the connection reset every 3 MiB of a 12 MiB episode. It arrives
    // whole, in one press, with about its size sent in all.
    const std::string corpo = bytes_aleatorios(12 * 1024 * 1024, 12);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte_a_cada = 3 * 1024 * 1024;
    // Long enough for a slow (sanitized) client to have read what was sent: the bytes a reset
    // throws away in flight are the link's loss, not the program's.
    c.antes_do_reset = 300ms;
    Retomada r(c);
    r.baixar_e_esperar();
    QCOMPARE(r.visto().status, QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QCOMPARE(r.pedidos_episodio().size(), std::size_t(4));
    const std::uint64_t enviados = r.arquivo_servido.enviados();
    QVERIFY2(enviados <= corpo.size() + corpo.size() / 20, qPrintable(QString::number(enviados)));
    // The bar went on from where it was: it never went back.
    const QList<int> vistos = r.visto().progressos;
    for (int i = 1; i < vistos.size(); ++i) QVERIFY(vistos[i] >= vistos[i - 1]);
    QCOMPARE(vistos.back(), 1000);
  }

  void desiste_so_quando_nada_vem() {
    // Tries are bounded, and a try that brings nothing ends the job: one failure shown, and the
    // partial with its description kept for the next job.
    for (const bool sem_bytes : {false, true}) {
      ArquivoServido::Config c;
      c.corpo = bytes_aleatorios(300 * 1024, 3);
      c.etag = etag_v1;
      c.corte = ArquivoServido::Config::Corte::fechar;
      c.corte_a_cada = 10 * 1024;  // every answer brings 10 KiB, then breaks
      if (sem_bytes) c.cortes = {10 * 1024, 10 * 1024};  // the second answer brings nothing
      Retomada r(c);
      r.baixar_e_esperar();
      QCOMPARE(r.visto().historico, QStringList{QStringLiteral("Status: Erro de Conexão")});
      QCOMPARE(r.pedidos_episodio().size(), std::size_t(sem_bytes ? 2 : 5));
      const fs::path parcial = r.parcial();
      QVERIFY(!parcial.empty());
      QCOMPARE(fs::file_size(parcial), std::uintmax_t(sem_bytes ? 10 * 1024 : 50 * 1024));
      QVERIFY(fs::exists(fs::path(parcial) += ".desc"));
      QVERIFY(!QFile::exists(r.arquivo()));
    }
  }

  // ----- across jobs and restarts -----

  void entre_tarefas_data() {
    QTest::addColumn<QString>("caso");
    for (const char* c : {"reinicio", "falha e nova tarefa", "cauda danificada",
                          "descricao danificada", "descricao de outro link",
                          "descricao menor que o arquivo", "travado por outra copia",
                          "completo mas nao renomeado"})
      QTest::newRow(c) << QString::fromLatin1(c);
  }
  void entre_tarefas() {
    QFETCH(QString, caso);
    const std::string corpo = bytes_aleatorios(700 * 1024 + 5, 21);
    const std::uint64_t n = corpo.size();
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    const std::uint64_t corte = caso == "completo mas nao renomeado" ? n : 400 * 1024;
    c.cortes = {corte};
    Retomada r(c);
    r.cfg.tentativas_episodio = 1;  // the first job gives up at the first break
    r.baixar_e_esperar();
    if (caso != "completo mas nao renomeado")
      QCOMPARE(r.visto().status, QStringLiteral("Status: Erro de Conexão"));
    r.reiniciar();
    if (caso == "completo mas nao renomeado") {
      // A job killed after the last byte, before the move: the file as it was left.
      QVERIFY(QFile::remove(r.arquivo()));
      QVERIFY(r.sobras().isEmpty());
      const fs::path p = regras::caminho_de(r.destino.filePath("VOZ_DO_BRASIL.mp3.0badc0de.part"));
      std::ofstream(p, std::ios::binary) << corpo;
      std::ofstream(fs::path(p) += ".desc", std::ios::binary)
          << *retomada::escrever_descricao({r.servidor.origem() + "/voz.mp3", etag_v1, n});
    }
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    const fs::path descricao = fs::path(parcial) += ".desc";
    QVERIFY(fs::exists(descricao));
    const std::uint64_t no_disco = fs::file_size(parcial);
    QCOMPARE(no_disco, corte);

    bool retoma = true;
    std::FILE* outra_copia = nullptr;
    if (caso == "cauda danificada") {
      std::fstream f(parcial, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(no_disco - 10));
      f.write("0000000000", 10);
    }
    if (caso == "descricao danificada") {
      std::ofstream(descricao, std::ios::binary | std::ios::trunc) << "lirovadek-parcial 1\nhttp";
      retoma = false;
    }
    if (caso == "descricao de outro link") {
      std::ofstream(descricao, std::ios::binary | std::ios::trunc)
          << *retomada::escrever_descricao({r.servidor.origem() + "/ontem.mp3", etag_v1, n});
      retoma = false;
    }
    if (caso == "descricao menor que o arquivo") {
      std::ofstream(descricao, std::ios::binary | std::ios::trunc)
          << *retomada::escrever_descricao({r.servidor.origem() + "/voz.mp3", etag_v1, no_disco - 1});
      retoma = false;
    }
    if (caso == "travado por outra copia") {
      outra_copia = plataforma::abrir_para_continuar(parcial);
      QVERIFY(outra_copia && plataforma::travar(outra_copia));
      retoma = false;
    }
    r.servidor.limpar_requisicoes();
    r.cfg.tentativas_episodio = 5;
    r.tela.alterar([](auto& e) { e.historico.clear(); });
    r.baixar_e_esperar();  // a new engine over the same folder: the next start

    QCOMPARE(r.visto().historico, QStringList{QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!")});
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    // The record of the saved episode is as after a fresh download.
    const fs::path final = regras::caminho_de(r.arquivo());
    const auto medido = registro_episodio::medir(final, r.servidor.origem() + "/voz.mp3");
    QVERIFY(medido && medido->tamanho == n);
    QCOMPARE(registro_episodio::ler(r.cfg.arquivo_registro, final), medido);
    const auto pedidos = r.pedidos_episodio();
    QVERIFY(!pedidos.empty());
    if (retoma) {
      // An overlap of 64 KiB is asked for again and compared with what is on disk.
      QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(no_disco - 64 * 1024) + "-");
      QCOMPARE(if_range_de(pedidos[0]), etag_v1);
    } else {
      QCOMPARE(faixa_de(pedidos[0]), std::string());
    }
    if (caso == "cauda danificada") {
      // The tail differs: the partial goes, and the job starts over at once.
      QCOMPARE(pedidos.size(), std::size_t(2));
      QCOMPARE(faixa_de(pedidos[1]), std::string());
    } else {
      QCOMPARE(pedidos.size(), std::size_t(1));
    }
    const QStringList sobras = r.sobras();
    if (caso == "descricao danificada") {
      // No usable description: the leftover rule of 6 hours decides, later.
      QCOMPARE(sobras.size(), 2);
    } else if (caso == "travado por outra copia") {
      QCOMPARE(sobras.size(), 2);  // the other copy's, untouched
      QCOMPARE(fs::file_size(parcial), std::uintmax_t(no_disco));
      std::fclose(outra_copia);
    } else {
      QVERIFY2(sobras.isEmpty(), qPrintable(sobras.join(' ')));
    }
    if (retoma && caso != "cauda danificada") {
      // What the server sent in all: the first piece once, the overlap twice.
      const std::uint64_t sobreposicao = std::min<std::uint64_t>(no_disco, 64 * 1024);
      QCOMPARE(r.arquivo_servido.enviados(), n + sobreposicao);
    }
  }

  // A portal's page (a captive portal, a quota page) answering in the episode's place, 200 as if
  // whole, leaves the partial as it was: the next job, once the link is back, goes on with it.
  void pagina_no_lugar_do_episodio() {
    const std::string corpo = bytes_aleatorios(600 * 1024 + 3, 31);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {300 * 1024};
    Retomada r(c);
    r.cfg.tentativas_episodio = 1;
    r.baixar_e_esperar();
    QCOMPARE(r.visto().status, QStringLiteral("Status: Erro de Conexão"));
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(300 * 1024));

    r.servidor.rota("/voz.mp3", responder(200, "<html><body>Sua franquia acabou</body></html>",
                                          {{"Content-Type", "text/html; charset=utf-8"}}));
    r.baixar_e_esperar();
    QCOMPARE(r.visto().status, QStringLiteral("Status: Erro de Conexão"));
    QCOMPARE(r.parcial(), parcial);
    QCOMPARE(fs::file_size(parcial), std::uintmax_t(300 * 1024));
    QVERIFY(fs::exists(fs::path(parcial) += ".desc"));

    r.servidor.rota("/voz.mp3", r.arquivo_servido.roteiro());
    r.servidor.limpar_requisicoes();
    r.baixar_e_esperar();
    QCOMPARE(r.visto().status, QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    QCOMPARE(faixa_de(r.pedidos_episodio().at(0)),
             "bytes=" + std::to_string(300 * 1024 - 64 * 1024) + "-");
  }

  void janela_fecha_na_espera() {
    // The window closes while the job waits to try again: it ends at once, and the partial stays
    // for the next start, which finishes it.
    const std::string corpo = bytes_aleatorios(500 * 1024 + 1, 5);
    ArquivoServido::Config c;
    c.corpo = corpo;
    c.etag = etag_v1;
    c.corte = ArquivoServido::Config::Corte::fechar;
    c.cortes = {200 * 1024};
    Retomada r(c);
    r.cfg.espera_retomada = 24h;  // only the window closing can end this wait
    r.iniciar(r.cfg);
    r.baixar();
    // The first piece has arrived and the server has cut the body at 200 KiB.
    QTRY_VERIFY_WITH_TIMEOUT(
        r.arquivo_servido.enviados() == 200 * 1024 && !r.visto().progressos.isEmpty(), espera_ms);
    QTest::qWait(200);
    QCOMPARE(r.arquivo_servido.respostas(), 1);
    r.tela.fechar();
    r.reiniciar();  // returns once the job has ended
    QCOMPARE(r.visto().historico, QStringList());  // nothing shown by a closing window
    const fs::path parcial = r.parcial();
    QVERIFY(!parcial.empty());
    QVERIFY(fs::exists(fs::path(parcial) += ".desc"));
    const std::uint64_t no_disco = fs::file_size(parcial);
    QVERIFY(no_disco > 0 && no_disco <= 200 * 1024);

    r.tela.reabrir();  // the program started again, over the same folder
    r.cfg.espera_retomada = 10ms;
    r.servidor.limpar_requisicoes();
    r.baixar_e_esperar();
    QCOMPARE(r.visto().status, QStringLiteral("Status: VOZ_DO_BRASIL.mp3 OK!"));
    QVERIFY(ler(r.arquivo()).toStdString() == corpo);
    const auto pedidos = r.pedidos_episodio();
    QCOMPARE(pedidos.size(), std::size_t(1));
    QCOMPARE(faixa_de(pedidos[0]), "bytes=" + std::to_string(retomada::inicio_retomada(no_disco)) + "-");
    QVERIFY(r.sobras().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TesteRetomada)
#include "teste_retomada.moc"
