// The fetch job against a local server, started by hand as the download button does: the episode
// arrives whole under its name, and every failure leaves yesterday's episode exactly as it was,
// with no temporary file behind unless the server's answer can be resumed (teste_retomada). No
// window: a stand-in records what the job tells.

#include "apoio/motor_de_teste.h"
#include "platform/plataforma.h"
#include "retrieval/regras_nome.h"
#include "retrieval/retomada.h"

#include <QRandomGenerator>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const QByteArray ontem = "EPISODIO DE ONTEM, INTEIRO";

QByteArray bytes_aleatorios(int n) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator gerador(42);
  for (char& c : b) c = static_cast<char>(gerador.bounded(256));
  return b;
}

std::string pagina_com(const std::string& href) {
  return "<!doctype html><html><body><a href=\"/programas/outra.html\">outra</a>"
         "<p><a class=\"baixar\" href=\"" + href + "\">Baixar</a></p></body></html>";
}

Roteiro cabecalho_e(std::string cabecalho, std::string corpo, std::function<void(Canal&)> depois) {
  return [=](const Requisicao&, Canal& canal) {
    canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n" + cabecalho + "\r\n");
    canal.enviar(corpo);
    depois(canal);
  };
}

// Half of the 100000 bytes an episode's header declares.
const std::string metade(50000, 'x');

// How a job ended, as a case expects it: the one outcome it tells.
struct Esperado {
  enum class Tipo {
    salvo,     // the episode saved under `nome`
    falhou,    // the job failed, for `motivo`
    sem_link,  // the page offers no MP3 link
  } tipo = Tipo::salvo;
  MotivoFalha motivo = MotivoFalha::outro;
  QString nome = QStringLiteral("VOZ_DO_BRASIL.mp3");
};
Esperado salvo(const QString& nome = QStringLiteral("VOZ_DO_BRASIL.mp3")) {
  return {Esperado::Tipo::salvo, MotivoFalha::outro, nome};
}
Esperado falhou(MotivoFalha motivo) { return {Esperado::Tipo::falhou, motivo}; }
Esperado sem_link() { return {Esperado::Tipo::sem_link}; }

// The scenario's one job's outcome, as the stand-in heard it, against the one the case expects.
void conferir_desfecho(const OuvinteFalso::Estado& visto, const Esperado& esperado) {
  QCOMPARE(visto.terminados(), 1);
  const Desfecho& d = visto.desfechos.front();
  switch (esperado.tipo) {
    case Esperado::Tipo::salvo:
      QVERIFY2(std::holds_alternative<desfecho::Salvo>(d), qPrintable(descrever(d)));
      QCOMPARE(std::get<desfecho::Salvo>(d).nome, esperado.nome);
      break;
    case Esperado::Tipo::falhou:
      QVERIFY2(std::holds_alternative<desfecho::Falhou>(d), qPrintable(descrever(d)));
      QCOMPARE(nome_motivo(std::get<desfecho::Falhou>(d).motivo), nome_motivo(esperado.motivo));
      break;
    case Esperado::Tipo::sem_link:
      QVERIFY2(std::holds_alternative<desfecho::SemLink>(d), qPrintable(descrever(d)));
      break;
  }
  QCOMPARE(visto.origens, QList<Origem>{Origem::botao});
}
// The helper's checks end the test at the first mismatch, as a check in the test itself does.
#define CONFERIR_DESFECHO(visto, esperado)  \
  do {                                      \
    conferir_desfecho(visto, esperado);     \
    if (QTest::currentTestFailed()) return; \
  } while (false)

// What the server and the stand-in hold for a job that fails.
struct Falha {
  Roteiro episodio{};  // the episode's route; none: not served
  Roteiro pagina{};    // the page's; none: a page whose link is the episode's route
  std::optional<std::string> endereco{};  // as typed; none: the local server's page
  bool tls = false;
  bool confiar = true;  // the certificate is one the program was told to trust
  // The idle time-out of both transfers.
  std::chrono::milliseconds tempo_limite = 10s;
  bool sem_pasta = false;  // the destination folder is gone
};

// One download scenario: a destination folder, a server, and the engine pointed at both.
struct Cenario : MotorDeTeste {
  explicit Cenario(std::shared_ptr<Certificado> cert = nullptr, bool confiar = true,
                   std::chrono::milliseconds tempo_limite = 10s)
      : MotorDeTeste(cert) {
    Configuracoes cfg = configuracoes_para(servidor, confiar ? cert : nullptr);
    cfg.tempo_pagina = cfg.tempo_episodio = tempo_limite;
    iniciar(cfg);
  }
  QString episodio() const { return arquivo(); }
  bool sobrou_parcial() const { return !parciais(destino.path()).isEmpty(); }
  bool terminou() const { return tela.estado().terminados() > 0; }
  // The body's progress as last told; the whole of it, once saved, when its length was known.
  Progresso progresso() const { return tela.estado().progresso(); }
};

}  // namespace

Q_DECLARE_METATYPE(Esperado)
Q_DECLARE_METATYPE(Falha)

class TesteTarefa : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void salva_e_substitui() {
    Cenario c;
    const QByteArray corpo = bytes_aleatorios(3 * 1024 * 1024 + 17);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/ep/voz.mp3")));
    c.servidor.rota("/ep/voz.mp3", responder(200, corpo.toStdString()));
    escrever(c.episodio(), ontem);

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), salvo());
    QCOMPARE(ler(c.episodio()), corpo);  // a manual run replaces the file
    QVERIFY(!c.sobrou_parcial());
    QCOMPARE(c.progresso().recebidos, std::uint64_t(corpo.size()));
    QCOMPARE(c.progresso().total, std::uint64_t(corpo.size()));

    const auto pedidos = c.servidor.requisicoes();
    QCOMPARE(pedidos.size(), std::size_t(2));
    QCOMPARE(pedidos[0].cabecalhos.at("user-agent"), std::string("Mozilla/5.0"));
    QCOMPARE(pedidos[1].cabecalhos.at("user-agent"), std::string("LirovaDekSync/" LIROVADEK_VERSAO));
  }

  void progresso_em_bytes() {
    // Progress is told in bytes, in order, against the declared length, from the first piece
    // to the whole (the window's bar turns it into what it draws: teste_ligacoes).
    Cenario c;
    const QByteArray corpo = bytes_aleatorios(4 * 1024 * 1024);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/voz.mp3")));
    c.servidor.rota("/voz.mp3", responder(200, corpo.toStdString()));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), salvo());
    QCOMPARE(ler(c.episodio()), corpo);
    const QList<Progresso> vistos = c.visto().progressos;
    QVERIFY(vistos.size() > 1);
    QVERIFY2(vistos.front().recebidos <= 512 * 1024, qPrintable(QString::number(vistos.front().recebidos)));
    QCOMPARE(vistos.back().recebidos, std::uint64_t(corpo.size()));
    for (qsizetype i = 0; i < vistos.size(); ++i) {
      QCOMPARE(vistos[i].total, std::uint64_t(corpo.size()));
      if (i > 0) QVERIFY(vistos[i].recebidos >= vistos[i - 1].recebidos);
    }
  }

  void sobras_de_downloads_interrompidos_saem() {
    // What earlier downloads left in the folder, of this episode's name or of a name the user has
    // since changed, goes on the way to a download; what may still be of use, and whatever
    // another copy of the program holds, stays.
    Cenario c;
    const std::string hoje = c.servidor.origem() + "/voz.mp3";
    c.servidor.rota("/pagina", responder(200, pagina_com(hoje)));
    c.servidor.rota("/voz.mp3", responder(200, "ID3-de-hoje"));
    namespace fs = std::filesystem;
    using std::chrono::hours;
    const auto em = [&](const std::string& nome) {
      return regras::caminho_de(c.destino.filePath(QString::fromStdString(nome)));
    };
    const auto envelhecer = [&](const std::string& nome, hours idade) {
      fs::last_write_time(em(nome), fs::file_time_type::clock::now() - idade);
    };
    struct Sobra {
      const char* caso;
      std::string nome;
      hours idade{0};
      std::string link;    // of the description beside it; none when empty
      bool travado = false; // held by another copy of the program
      bool fica = false;
    };
    const std::string ontem_link = c.servidor.origem() + "/ontem.mp3";
    const std::vector<Sobra> sobras = {
        {"sem descricao, velho", "VOZ_DO_BRASIL.mp3.0badc0de.part", hours(7), ""},
        {"sem descricao, recente", "VOZ_DO_BRASIL.mp3.00c0ffee.part", hours(0), "", false, true},
        {"outro nome sem descricao, velho", "OUTRO.mp3.0badc0de.part", hours(48), ""},
        {"outro nome sem descricao, recente", "outro.MP3.0000000a.part", hours(1), "", false, true},
        {"outro nome, link de ontem", "OUTRO.mp3.00000001.part", hours(0), ontem_link},
        {"outro nome, link de hoje", "OUTRO.mp3.00000002.part", hours(0), hoje, false, true},
        {"outro nome, descricao de mais de um dia", "OUTRO.mp3.00000003.part", hours(25), hoje},
        {"este nome, descricao de mais de um dia", "VOZ_DO_BRASIL.mp3.00000004.part", hours(25), hoje},
        {"outro nome travado por outra copia", "OUTRO.mp3.00000005.part", hours(48), ontem_link, true, true},
        {"arquivo de outro programa", "notas.txt.00000006.part", hours(48), "", false, true},
    };
    std::vector<std::FILE*> outra_copia;
    for (const Sobra& s : sobras) {
      escrever(c.destino.filePath(QString::fromStdString(s.nome)), "metade de um episodio");
      if (!s.link.empty()) {
        const fs::path d = fs::path(em(s.nome)) += ".desc";
        std::ofstream(d, std::ios::binary) << *retomada::escrever_descricao({s.link, "\"v1\"", 100});
        fs::last_write_time(d, fs::file_time_type::clock::now() - s.idade);
      }
      envelhecer(s.nome, s.idade);
      if (s.travado) {
        outra_copia.push_back(plataforma::abrir_para_continuar(em(s.nome)));
        QVERIFY(outra_copia.back() && plataforma::travar(outra_copia.back()));
      }
    }
    // A description's temporary file, as a crash while QSaveFile writes it leaves one: of a free
    // partial, of none, and of the other copy's.
    const std::vector<std::pair<std::string, bool>> temporarias = {
        {"outro.MP3.0000000a.part.desc.AbCdEf", false},
        {"OUTRO.mp3.00000007.part.desc.XyZabc", false},
        {"OUTRO.mp3.00000005.part.desc.QwErTy", true},
    };
    for (const auto& [nome, fica] : temporarias) escrever(c.destino.filePath(QString::fromStdString(nome)), "x");
    // A record's temporary file, likewise: an old one was cut short, a recent one may be another
    // copy's, being written.
    const std::vector<std::pair<std::string, bool>> registros = {
        {"OUTRO.mp3.registro.AbCdEf", false},
        {"VOZ_DO_BRASIL.mp3.registro.QwErTy", true},
    };
    for (const auto& [nome, fica] : registros) {
      escrever(c.destino.filePath(QString::fromStdString(nome)), "lirovadek-episodio 1\n");
      if (!fica) envelhecer(nome, hours(7));
    }
    escrever(c.destino.filePath("OUTRO.mp3.00000008.part.desc"), "sem o seu parcial");
    // Lock files of another name: one a killed holder left, one another copy holds.
    escrever(c.destino.filePath("OUTRO.mp3.lock"), "");
    std::FILE* trava_viva = nullptr;
    QCOMPARE(plataforma::tomar_trava(em("TERCEIRO.mp3.lock"), trava_viva), plataforma::Posse::minha);

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), salvo());
    for (const Sobra& s : sobras) {
      QVERIFY2(fs::exists(em(s.nome)) == s.fica, s.caso);
      if (!s.link.empty()) QVERIFY2(fs::exists(fs::path(em(s.nome)) += ".desc") == s.fica, s.caso);
    }
    for (const auto& [nome, fica] : temporarias) QVERIFY2(fs::exists(em(nome)) == fica, nome.c_str());
    for (const auto& [nome, fica] : registros) QVERIFY2(fs::exists(em(nome)) == fica, nome.c_str());
    QVERIFY(!fs::exists(em("OUTRO.mp3.00000008.part.desc")));
    QVERIFY(!fs::exists(em("OUTRO.mp3.lock")));
    QVERIFY(fs::exists(em("TERCEIRO.mp3.lock")));
    // The stale partial of today's link was not taken up: the episode came whole, unasked.
    QCOMPARE(c.pedidos("/voz.mp3"), 1);
    for (const auto& r : c.servidor.requisicoes()) QVERIFY(!r.cabecalhos.contains("range"));
    // This job's own lock went with its download.
    QVERIFY(!fs::exists(em("VOZ_DO_BRASIL.mp3.lock")));
    for (std::FILE* f : outra_copia) std::fclose(f);
    plataforma::soltar_trava(em("TERCEIRO.mp3.lock"), trava_viva);
  }

  // Over TLS the body's end is the server's close_notify (a bare close is a failure, below).
  void sem_tamanho_salva_inteiro_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Esperado>("esperado");
    QTest::newRow("http") << false << salvo("Programa.MP3");
    QTest::newRow("https") << true << salvo("Programa.MP3");
  }
  void sem_tamanho_salva_inteiro() {
    QFETCH(bool, tls);
    QFETCH(Esperado, esperado);
    if (tls && sob_wine())
      QSKIP("Wine's Schannel decrypts close_notify as no data (SEC_E_OK) where Windows says "
            "SEC_I_CONTEXT_EXPIRED, so curl takes it for a bare close");
    Cenario c(tls ? gerar_certificado() : nullptr);
    const QByteArray corpo = bytes_aleatorios(700 * 1024);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/voz.mp3")));
    c.servidor.rota("/voz.mp3", responder(200, corpo.toStdString(), {}, /*sem_tamanho=*/true));
    c.tela.alterar([](auto& e) { e.nome = "  Programa.MP3 "; });

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), esperado);
    QCOMPARE(ler(c.destino.filePath("Programa.MP3")), corpo);
    // No length: the bytes are told, and no total to set a bar by.
    for (const Progresso& p : c.visto().progressos) QCOMPARE(p.total, std::uint64_t(0));
    QCOMPARE(c.progresso().recebidos, std::uint64_t(corpo.size()));
  }

  void link_relativo_pela_origem_https() {
    // Relative links are put after https:// and the radio site's host; the local server plays
    // that site here, with a certificate the window was told to trust.
    Cenario c(gerar_certificado());
    c.servidor.rota("/pagina", responder(200, pagina_com("/audio/voz%20hoje.mp3?x=1&amp;y=2")));
    c.servidor.rota("/audio/voz%20hoje.mp3?x=1&y=2", responder(200, "ID3-episodio"));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), salvo());
    QCOMPARE(ler(c.episodio()), QByteArray("ID3-episodio"));
  }

  void falhas_data() {
    // Each failure also tells its reason, which a front end with a history writes beside it.
    QTest::addColumn<Falha>("caso");
    QTest::addColumn<Esperado>("esperado");
    QTest::addColumn<bool>("barra_no_meio");  // the bar shows how far it got; the file does not
    const std::string declara = "Content-Length: 100000\r\n";
    using M = MotivoFalha;
    QTest::newRow("episodio 404") << Falha{.episodio = responder(404, "<html>Not Found</html>")}
                                  << falhou(M::status_de_erro) << false;
    QTest::newRow("episodio 500") << Falha{.episodio = responder(500, "<html>erro</html>")}
                                  << falhou(M::status_de_erro) << false;
    // curl itself refuses such a header, as a broken transfer.
    QTest::newRow("tamanho que nao e numero")
        << Falha{.episodio = responder(200, "ID3", {{"Content-Length", "abc"}}, true)}
        << falhou(M::transferencia) << false;
    QTest::newRow("corpo mais curto que o tamanho")
        << Falha{.episodio = cabecalho_e(declara, metade, [](Canal&) {})}
        << falhou(M::transferencia) << true;
    QTest::newRow("conexao resetada no meio")
        << Falha{.episodio = cabecalho_e(declara, metade, [](Canal& canal) { canal.resetar(); })}
        << falhou(M::transferencia) << true;
    // Until the server goes: only the idle time-out, kept short, ends it.
    QTest::newRow("servidor para de mandar")
        << Falha{.episodio = cabecalho_e(declara, metade, [](Canal& canal) { canal.pausar(24h); }),
                 .tempo_limite = 2s}
        << falhou(M::transferencia) << false;
    QTest::newRow("redireciona para file://")
        << Falha{.episodio = redirecionar(302, "file:///etc/passwd")} << falhou(M::transferencia)
        << false;
    QTest::newRow("pagina sem servidor")
        << Falha{.endereco = "http://127.0.0.1:1/pagina"} << falhou(M::pagina_inacessivel) << false;
    QTest::newRow("endereco vazio")
        << Falha{.endereco = "   "} << falhou(M::pagina_inacessivel) << false;
    QTest::newRow("pasta que sumiu")
        << Falha{.episodio = responder(200, "ID3 episodio", {{"Content-Type", "audio/mpeg"}}),
                 .sem_pasta = true}
        << falhou(M::pasta) << false;
    QTest::newRow("certificado nao confiavel")
        << Falha{.tls = true, .confiar = false} << falhou(M::pagina_inacessivel) << false;
    QTest::newRow("https sem tamanho nem close_notify")
        << Falha{.episodio =
                     cabecalho_e("", metade, [](Canal& canal) { canal.fechar_sem_aviso(); }),
                 .tls = true}
        << falhou(M::transferencia) << false;
    QTest::newRow("episodio vazio")
        << Falha{.episodio = responder(200, "")} << falhou(M::outro) << false;
    QTest::newRow("204 sem corpo")
        << Falha{.episodio = responder(204, "", {}, true)} << falhou(M::outro) << false;
    QTest::newRow("pagina html com 200 no lugar do episodio")
        << Falha{.episodio = responder(200, "<html>Portal: faca login</html>",
                                       {{"Content-Type", "text/html; charset=utf-8"}})}
        << falhou(M::pagina_de_texto) << false;
    QTest::newRow("pagina do site com erro e sem link")
        << Falha{.pagina = responder(503, "<html>Em manutencao</html>")}
        << falhou(M::status_de_erro) << false;
  }

  void falhas() {
    QFETCH(Falha, caso);
    QFETCH(Esperado, esperado);
    QFETCH(bool, barra_no_meio);
    if (!caso.confiar && sob_wine())
      QSKIP("Wine's Schannel accepts any certificate; the Linux build shows the refusal");
    Cenario c(caso.tls ? gerar_certificado() : nullptr, caso.confiar, caso.tempo_limite);
    const std::string ep = "/voz.mp3";
    c.servidor.rota("/pagina", caso.pagina ? caso.pagina
                                           : responder(200, pagina_com(c.servidor.origem() + ep)));
    if (caso.episodio) c.servidor.rota(ep, caso.episodio);
    if (caso.endereco) c.endereco(*caso.endereco);
    if (caso.sem_pasta)
      QVERIFY(c.destino.remove());
    else
      escrever(c.episodio(), ontem);

    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), esperado);
    if (!caso.sem_pasta) QCOMPARE(ler(c.episodio()), ontem);
    QVERIFY(!c.sobrou_parcial());
    if (barra_no_meio) {
      QVERIFY(c.progresso().recebidos > 0);
      QVERIFY(c.progresso().recebidos < c.progresso().total);
    }
  }

  void pagina_sem_link() {
    Cenario c;
    c.servidor.rota("/pagina", responder(200, "<html><a href='/voz.html'>voz</a><link href='x.mp3'></html>"));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), sem_link());
    QCOMPARE(c.servidor.requisicoes().size(), std::size_t(1));
  }

  void pagina_lida_so_ate_o_link() {
    // A huge page: the transfer stops at the link, long before the page would have ended.
    Cenario c;
    c.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n");
      canal.enviar(pagina_com(c.servidor.origem() + "/voz.mp3"));
      const std::string enchimento(64 * 1024, 'z');
      for (int i = 0; i < 2000; ++i)  // 128 MB, if anyone read it all
        if (!canal.enviar("<p>" + enchimento + "</p>")) return;
    });
    c.servidor.rota("/voz.mp3", responder(200, "ID3"));
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(c.terminou(), espera_ms);
    CONFERIR_DESFECHO(c.visto(), salvo());
    QCOMPARE(ler(c.episodio()), QByteArray("ID3"));
  }

  void fechar_no_meio_data() {
    // The route that holds its connection open once it has sent `antes`; the page's, if not
    // the one held, links to the episode.
    QTest::addColumn<QString>("parado");
    QTest::addColumn<QByteArray>("antes");
    QTest::addColumn<bool>("parcial_fica");  // kept with its description for the next start
    QTest::newRow("pedindo a pagina") << "/pagina" << QByteArray() << false;
    // With a validator: what arrived can be resumed by the next start, and is kept for it.
    QTest::newRow("recebendo o episodio")
        << "/voz.mp3"
        << "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n"
           "Content-Length: 10000000\r\nETag: \"e1\"\r\n\r\n" +
               QByteArray(600000, 'x')
        << true;
  }

  void fechar_no_meio() {
    QFETCH(QString, parado);
    QFETCH(QByteArray, antes);
    QFETCH(bool, parcial_fica);
    // Declared before the server, whose scripts write them until it is gone.
    std::atomic<bool> no_meio{false};
    std::atomic<bool> pausa_acabou{false};
    // Time-outs far longer than the test: only closing can end these transfers.
    Cenario c(nullptr, true, 120s);
    c.servidor.rota("/pagina", responder(200, pagina_com(c.servidor.origem() + "/voz.mp3")));
    c.servidor.rota(parado.toStdString(), [&, antes](const Requisicao&, Canal& canal) {
      if (!antes.isEmpty()) canal.enviar(antes.toStdString());
      no_meio = true;
      canal.pausar(60s);
      pausa_acabou = true;
    });
    escrever(c.episodio(), ontem);
    c.baixar();
    QTRY_VERIFY_WITH_TIMEOUT(no_meio.load(), espera_ms);
    if (parcial_fica) QTRY_VERIFY_WITH_TIMEOUT(c.sobrou_parcial(), espera_ms);
    c.motor.reset();  // as the window closing: returns only once every worker has ended
    QVERIFY2(!pausa_acabou, "the window waited for the server instead of abandoning the job");
    QCOMPARE(ler(c.episodio()), ontem);
    if (!parcial_fica) {
      QVERIFY(!c.sobrou_parcial());
    } else {
      // The partial and its description, and nothing else.
      const QStringList p = parciais(c.destino.path());
      QCOMPARE(p.size(), 1);
      QCOMPARE(QDir(c.destino.path()).entryList(QDir::Files | QDir::Hidden),
               QStringList({"VOZ_DO_BRASIL.mp3", p.front(), p.front() + ".desc"}));
    }
  }
};

QTEST_GUILESS_MAIN(TesteTarefa)
#include "teste_tarefa.moc"
