// The page step against a local server: a page that has not changed costs a 304 and no body,
// and the job goes on with the link of the page's last full answer; a page that goes on
// without the link, however it is sent, ends in a failure. No window: a stand-in records what
// the job tells.

#include "apoio/motor_de_teste.h"
#include "apoio/roteiro_pagina.h"

#include <QtTest>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const std::string episodio = "EPISODIO DO DIA";
const QString falhou_outro = QStringLiteral("falhou outro");
const std::string sem_link = "<html><body><p>Nenhum episódio hoje.</p></body></html>";

struct Pagina : MotorDeTeste {
  Pagina() {
    servidor.rota("/voz.mp3", responder(200, episodio));
    reiniciar();
  }
  // A new engine over the same folder and working directory, as the next start of the program.
  void reiniciar() { iniciar(configuracoes_para(servidor)); }
  std::string com_link() const {
    return "<html><body><a href=\"/outra.html\">outra</a><a href=\"" + servidor.origem() +
           "/voz.mp3\">baixar</a></body></html>";
  }
  // One watchdog cycle, on this thread.
  void ciclo() {
    motor->auto_mode = true;
    processar();
  }
  // The request headers of the n-th request for a page (the episode's are left out).
  std::map<std::string, std::string> pedido_pagina(std::size_t n) const {
    std::vector<Requisicao> paginas;
    for (const auto& r : servidor.requisicoes())
      if (r.alvo != "/voz.mp3") paginas.push_back(r);
    return n < paginas.size() ? paginas[n].cabecalhos : std::map<std::string, std::string>{};
  }
};

// `valor` empty means the header must be absent.
void conferir_cabecalho(const std::map<std::string, std::string>& cabecalhos, const char* nome,
                        const QString& valor) {
  const auto it = cabecalhos.find(nome);
  if (valor.isEmpty()) {
    if (it != cabecalhos.end())
      QFAIL(qPrintable(QStringLiteral("sent %1: %2").arg(nome, QString::fromStdString(it->second))));
  } else {
    QVERIFY2(it != cabecalhos.end(), nome);
    QCOMPARE(QString::fromStdString(it->second), valor);
  }
}

}  // namespace

class TestePagina : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  // Two watchdog cycles. The first meets `primeira`: the page with the link and whichever
  // validators the row gives ("condicional"), the same without the link, the same with an error
  // status, or a 304 although nothing was asked. Then the folder, the address or the engine may
  // change, and the second cycle meets a page with the link that answers 304 to its own
  // validators.
  void pedidos_condicionais_data() {
    QTest::addColumn<QString>("primeira");
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<QString>("entre");  // nada | apagar | endereco | reiniciar
    QTest::addColumn<QString>("desfecho_primeira");
    QTest::addColumn<QString>("if_none_match");      // sent by the second cycle; empty: absent
    QTest::addColumn<QString>("if_modified_since");  // likewise
    QTest::addColumn<bool>("resposta_304");
    QTest::addColumn<int>("episodios");  // requests for the episode in all
    QTest::addColumn<bool>("mantido");  // the second cycle left the episode in place

    const QString forte = QStringLiteral("\"5f2a-64b1c\"");
    const QString fraco = QStringLiteral("W/\"5f2a-64b1c\"");
    const QString data = QStringLiteral("Fri, 18 Dec 2026 09:30:00 GMT");
    const QString salvo = salvo_padrao;
    const QString nada = QStringLiteral("sem_link");

    QTest::newRow("304 com o arquivo na pasta: só a página")
        << "condicional" << forte << data << "nada" << salvo << forte << data << true << 1 << true;
    QTest::newRow("304 sem o arquivo: baixa o link lembrado")
        << "condicional" << forte << data << "apagar" << salvo << forte << data << true << 2 << false;
    QTest::newRow("só ETag fraco, devolvido como veio")
        << "condicional" << fraco << QString() << "nada" << salvo << fraco << QString() << true << 1 << true;
    QTest::newRow("só Last-Modified")
        << "condicional" << QString() << data << "nada" << salvo << QString() << data << true << 1 << true;
    QTest::newRow("sem validadores: pedido simples")
        << "condicional" << QString() << QString() << "nada" << salvo << QString() << QString() << false << 1 << true;
    QTest::newRow("página sem link não é lembrada")
        << "sem_link" << forte << data << "nada" << nada << QString() << QString() << false << 1 << false;
    QTest::newRow("página de erro não é lembrada")
        << "erro" << forte << data << "nada" << salvo << QString() << QString() << false << 1 << true;
    QTest::newRow("outro endereço: pedido simples")
        << "condicional" << forte << data << "endereco" << salvo << QString() << QString() << false << 1 << true;
    QTest::newRow("novo motor: pedido simples")
        << "condicional" << forte << data << "reiniciar" << salvo << QString() << QString() << false << 1 << true;
    QTest::newRow("304 sem link lembrado: falha, e o próximo pede sem validadores")
        << "304" << forte << data << "nada" << falhou_outro << QString() << QString() << false << 1 << false;
  }
  void pedidos_condicionais() {
    QFETCH(QString, primeira);
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(QString, entre);
    QFETCH(QString, desfecho_primeira);
    QFETCH(QString, if_none_match);
    QFETCH(QString, if_modified_since);
    QFETCH(bool, resposta_304);
    QFETCH(int, episodios);
    QFETCH(bool, mantido);

    Pagina p;
    const std::string e = etag.toStdString(), lm = last_modified.toStdString();
    if (primeira == "condicional")
      p.servidor.rota("/pagina", pagina_condicional(p.com_link(), e, lm));
    else if (primeira == "sem_link")
      p.servidor.rota("/pagina", pagina_condicional(sem_link, e, lm));
    else if (primeira == "erro")
      p.servidor.rota("/pagina", pagina_condicional(p.com_link(), e, lm, nullptr, 503));
    else
      p.servidor.rota("/pagina", sempre_304());

    p.ciclo();
    QCOMPARE(p.visto().historico, QStringList{desfecho_primeira});
    // A fresh engine knows nothing of the page.
    conferir_cabecalho(p.pedido_pagina(0), "if-none-match", {});
    conferir_cabecalho(p.pedido_pagina(0), "if-modified-since", {});

    auto contagem = std::make_shared<ContagemPagina>();
    std::string alvo = "/pagina";
    if (entre == "apagar") QVERIFY(QFile::remove(p.arquivo()));
    if (entre == "endereco") {
      alvo = "/outra";
      p.endereco(p.servidor.origem() + alvo);
    }
    if (entre == "reiniciar") p.reiniciar();
    p.servidor.rota(alvo, pagina_condicional(p.com_link(), e, lm, contagem));

    const int progressos_antes = int(p.visto().progressos.size());
    p.ciclo();
    const OuvinteFalso::Estado depois = p.visto();

    conferir_cabecalho(p.pedido_pagina(1), "if-none-match", if_none_match);
    conferir_cabecalho(p.pedido_pagina(1), "if-modified-since", if_modified_since);
    QCOMPARE(contagem->nao_modificadas.load(), resposta_304 ? 1 : 0);
    QCOMPARE(contagem->completas.load(), resposta_304 ? 0 : 1);
    QCOMPARE(p.pedidos("/voz.mp3"), episodios);
    QCOMPARE(ler(p.arquivo()), QByteArray::fromStdString(episodio));
    QCOMPARE(depois.terminados(), 2);
    if (mantido) {
      QVERIFY2(depois.ultimo_descrito().startsWith(QStringLiteral("mantido")),
               qPrintable(depois.ultimo_descrito()));
      QCOMPARE(depois.progressos.size(), progressos_antes);
    } else {
      QCOMPARE(depois.ultimo_descrito(), salvo_padrao);
    }
  }

  // A page that does not end, or ends only after gigabytes once inflated, is cut off at its
  // bound: a failure, the press given back, the episode on disk untouched, and the
  // next job asks afresh, without the validators of the good page seen before.
  void pagina_sem_limite_data() {
    QTest::addColumn<QString>("tipo");
    QTest::newRow("texto sem fim, 2 MiB/s") << "sem_fim";
    QTest::newRow("gzip de 2 MB que infla a 2 GiB") << "bomba";
  }
  void pagina_sem_limite() {
    QFETCH(QString, tipo);
    Pagina p;
    QCOMPARE(p.motor->configuracoes().limite_pagina, std::uint64_t{16} << 20);
    p.servidor.rota("/pagina", pagina_condicional(p.com_link(), "\"v1\"", {}));
    p.baixar();
    QTRY_COMPARE_WITH_TIMEOUT(p.visto().terminados(), 1, espera_ms);
    QCOMPARE(p.visto().ultimo_descrito(), salvo_padrao);

    p.servidor.rota("/pagina", tipo == "sem_fim" ? pagina_sem_fim(2 << 20) : bomba_gzip(2048));
    p.baixar();
    QTRY_COMPARE_WITH_TIMEOUT(p.visto().terminados(), 2, espera_ms);
    QCOMPARE(p.visto().ultimo_descrito(), falhou_outro);
    QVERIFY(!p.motor->manual_em_curso());
    QCOMPARE(ler(p.arquivo()), QByteArray::fromStdString(episodio));
    QCOMPARE(p.pedidos("/voz.mp3"), 1);

    p.servidor.rota("/pagina", pagina_condicional(p.com_link(), "\"v1\"", {}));
    p.baixar();
    QTRY_COMPARE_WITH_TIMEOUT(p.visto().terminados(), 3, espera_ms);
    QCOMPARE(p.visto().ultimo_descrito(), salvo_padrao);
    conferir_cabecalho(p.pedido_pagina(2), "if-none-match", {});
    QCOMPARE(p.pedidos("/voz.mp3"), 2);
  }
};

QTEST_GUILESS_MAIN(TestePagina)
#include "teste_pagina.moc"
