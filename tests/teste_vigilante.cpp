// "VIGILANTE 24H" against a local server, with the interval shortened: the first cycle at once,
// a present file left alone at the cost of the page only, a missing one fetched, one loop only.
// No window: a stand-in records what the loop tells.

#include "apoio/motor_de_teste.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"
#include "retrieval/regras_pulo.h"

#include <QFile>

#include <QtTest>

#include <filesystem>

#include <curl/curl.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const QByteArray presente = "EPISODIO JA NA PASTA";
const std::string episodio = "EPISODIO NOVO DO DIA";

struct Vigia : MotorDeTeste {
  explicit Vigia(std::chrono::milliseconds intervalo = 200ms) {
    Configuracoes cfg = configuracoes_para(servidor);
    cfg.intervalo_vigilante = intervalo;
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", responder(200, episodio));
    iniciar(cfg);
  }
  // What flipping the switch does, with a folder set.
  void alternar() {
    motor->auto_mode = !motor->auto_mode;
    if (motor->auto_mode)
      motor->vigilante().ligar();
    else
      motor->vigilante().acordar();
  }
  bool em_execucao() const { return motor->vigilante().em_execucao(); }
  // The page now offers `alvo` as its first link.
  void oferecer(const std::string& alvo) {
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() + alvo +
                                                "\">baixar</a></html>"));
  }
  // The folder's record, beside the episode.
  QString registro() const { return arquivo() + QStringLiteral(".registro"); }
  // The link of the file in place, as the folder's record has it.
  std::string link_registrado() const {
    const auto no_lugar = registro_episodio::medir(regras::caminho_de(arquivo()), {});
    for (const auto& r : registro_episodio::ler(regras::caminho_de(arquivo()), {}))
      if (no_lugar && r.tamanho == no_lugar->tamanho && r.modificado == no_lugar->modificado)
        return r.link;
    return {};
  }
};

// What happens to the file in place, or to its record, before the day changes.
enum class Mexida {
  nenhuma,
  arquivo_trocado,    // another file of another size put in its place
  hora_mudada,        // its modification time moved back an hour
  sem_registro,       // the folder's record removed
  registro_ilegivel,  // the record overwritten with bytes of no format
};

}  // namespace

Q_DECLARE_METATYPE(Mexida)

class TesteVigilante : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  void arquivo_presente_so_a_pagina() {
    Vigia v;
    escrever(v.arquivo(), presente);
    const QDateTime antes = QDateTime::currentDateTime();
    v.alternar();
    QVERIFY(v.motor->auto_mode);
    // The first cycle starts at once, told with the time of its start.
    QTRY_VERIFY_WITH_TIMEOUT(v.pedidos("/pagina") >= 1, espera_ms);
    QTRY_VERIFY_WITH_TIMEOUT(v.visto().terminados() >= 3, espera_ms);
    const QDateTime depois = QDateTime::currentDateTime();
    const auto visto = v.visto();
    QVERIFY(visto.ciclos.first() >= antes && visto.ciclos.last() <= depois);
    // Each cycle: its beginning, then the episode left in place, and nothing else.
    for (qsizetype i = 0; i < visto.terminados(); ++i) {
      QCOMPARE(visto.historico[2 * i], QStringLiteral("ciclo"));
      QCOMPARE(visto.historico[2 * i + 1], QStringLiteral("mantido presente"));
      QCOMPARE(visto.origens[i], Origem::vigilante_janela);
    }
    QCOMPARE(v.pedidos("/voz.mp3"), 0);
    QCOMPARE(ler(v.arquivo()), presente);
    QVERIFY(visto.progressos.isEmpty());
    QVERIFY(!v.motor->manual_em_curso());
  }

  void arquivo_ausente_baixa() {
    Vigia v;
    v.alternar();
    QTRY_COMPARE_WITH_TIMEOUT(ler(v.arquivo()), QByteArray::fromStdString(episodio), espera_ms);
    // Later cycles find it there and leave it.
    const int paginas = v.pedidos("/pagina");
    QTRY_VERIFY_WITH_TIMEOUT(v.pedidos("/pagina") >= paginas + 2, espera_ms);
    QCOMPARE(v.pedidos("/voz.mp3"), 1);
  }

  // Without a folder (the companion's, read again before each cycle) a cycle is no cycle: its
  // job ends at once saying so, and the next asks again; once there is one, the cycle runs.
  void sem_pasta_pula_o_ciclo() {
    Vigia v;
    v.motor->pasta_selecionada.definir(QString());
    v.alternar();
    QTRY_VERIFY_WITH_TIMEOUT(v.visto().terminados() >= 3, espera_ms);
    QVERIFY(v.em_execucao());
    QCOMPARE(v.pedidos("/pagina"), 0);
    for (const QString& e : v.visto().historico) QCOMPARE(e, QStringLiteral("sem_pasta"));
    v.motor->pasta_selecionada.definir(v.destino.path());
    QTRY_VERIFY_WITH_TIMEOUT(v.visto().historico.contains(salvo_padrao), espera_ms);
    QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(episodio));
    const auto visto = v.visto();
    const qsizetype primeiro = visto.historico.indexOf(QStringLiteral("ciclo"));
    QVERIFY(primeiro > 0);
    QCOMPARE(visto.historico.mid(primeiro, 2), QStringList({"ciclo", salvo_padrao}));
  }

  void desligar_durante_o_sono() {
    // An interval far beyond the test's own time limit: only a wake-up can end this sleep.
    Vigia v(1h);
    escrever(v.arquivo(), presente);
    v.alternar();
    // Once the job has decided to skip, the loop is on its way to sleep.
    QTRY_COMPARE_WITH_TIMEOUT(v.visto().terminados(), 1, espera_ms);
    QCOMPARE(v.pedidos("/pagina"), 1);
    const QStringList antes = v.visto().historico;
    v.alternar();
    QVERIFY(!v.motor->auto_mode);
    // The sleeping loop wakes and ends, without another cycle.
    QTRY_VERIFY_WITH_TIMEOUT(!v.em_execucao(), espera_ms);
    QCOMPARE(v.pedidos("/pagina"), 1);
    QCOMPARE(v.visto().historico, antes);

    // Switching on again starts a fresh loop whose first cycle runs at once.
    v.alternar();
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/pagina"), 2, espera_ms);
  }

  void ligar_duas_vezes_um_laco() {
    Vigia v(1h);
    escrever(v.arquivo(), presente);
    std::atomic<int> simultaneos{0}, maximo{0};
    v.servidor.rota("/pagina", [&](const Requisicao&, Canal& canal) {
      const int agora = ++simultaneos;
      int m = maximo;
      while (agora > m && !maximo.compare_exchange_weak(m, agora)) {}
      canal.pausar(400ms);
      canal.enviar("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<a href='" + v.servidor.origem() +
                   "/voz.mp3'>x</a>");
      --simultaneos;
    });
    v.alternar();
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/pagina"), 1, espera_ms);
    v.alternar();
    v.alternar();
    QVERIFY(v.motor->auto_mode);
    // The running loop takes the new start as its own: one more cycle right after the current
    // job, never a second loop beside it.
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/pagina"), 2, espera_ms);
    QTRY_VERIFY_WITH_TIMEOUT(simultaneos == 0, espera_ms);
    QTest::qWait(300);
    QCOMPARE(v.pedidos("/pagina"), 2);
    QCOMPARE(maximo.load(), 1);
    v.motor.reset();  // closing during an hour's sleep; also before the counters go
  }

  void manual_na_fila_de_um_ciclo_nao_pula() {
    // The reverse: a manual run waits for a watchdog cycle's transfer. The cycle, ending, enables
    // the button; the manual run still downloads, since a manual run never skips.
    std::atomic<bool> liberar{false};  // before the server, whose script reads them
    std::atomic<int> episodios{0};
    Vigia v(1h);
    v.servidor.rota("/voz.mp3", [&](const Requisicao&, Canal& canal) {
      const int n = ++episodios;
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(episodio.size()) +
                   "\r\nConnection: close\r\n\r\n" + episodio.substr(0, 5));
      while (n == 1 && !liberar && canal.pausar(20ms)) {}
      canal.enviar(episodio.substr(5));
    });
    v.alternar();  // the file is missing: the first cycle starts fetching it
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/voz.mp3"), 1, espera_ms);
    v.baixar();  // pressed meanwhile: reads the page, then waits for the cycle's transfer
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/pagina"), 2, espera_ms);
    liberar = true;
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/voz.mp3"), 2, espera_ms);
    QTRY_COMPARE_WITH_TIMEOUT(v.decisoes(), 2, espera_ms);
    // The cycle's end already gave the press back and told its save; the manual run's own
    // save follows once its transfer is in place.
    QTRY_COMPARE_WITH_TIMEOUT(v.visto().terminados(), 2, espera_ms);
    const auto visto = v.visto();
    QCOMPARE(visto.historico, QStringList({"ciclo", salvo_padrao, salvo_padrao}));
    QCOMPARE(visto.origens, QList<Origem>({Origem::vigilante_janela, Origem::botao}));
    QVERIFY(!v.motor->manual_em_curso());
    QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(episodio));
    QVERIFY(parciais(v.destino.path()).isEmpty());
    v.motor.reset();
  }

  void ciclo_espera_o_manual_e_pula() {
    Vigia v(60s);
    std::atomic<bool> liberar{false};
    v.servidor.rota("/voz.mp3", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(episodio.size()) +
                   "\r\nConnection: close\r\n\r\n" + episodio.substr(0, 5));
      while (!liberar && canal.pausar(20ms)) {}
      canal.enviar(episodio.substr(5));
    });
    v.baixar();
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/voz.mp3"), 1, espera_ms);
    // The manual run is mid-transfer; the watchdog's first cycle reads the page, waits for it,
    // then finds the file there and the button enabled again, and skips.
    v.alternar();
    QTRY_COMPARE_WITH_TIMEOUT(v.pedidos("/pagina"), 2, espera_ms);
    liberar = true;
    QTRY_COMPARE_WITH_TIMEOUT(ler(v.arquivo()), QByteArray::fromStdString(episodio), espera_ms);
    // Both jobs have come to the skip rule: the manual one first, then the cycle, which leaves
    // the press's episode in place.
    QTRY_COMPARE_WITH_TIMEOUT(v.visto().terminados(), 2, espera_ms);
    QCOMPARE(v.decisoes(), 2);
    QCOMPARE(v.visto().historico, QStringList({"ciclo", salvo_padrao, "mantido da_pagina"}));
    QVERIFY(!v.motor->manual_em_curso());
    QCOMPARE(v.pedidos("/voz.mp3"), 1);
    v.motor.reset();
  }

  // The day change: the playout system has aired and moved today's file, a cycle has fetched
  // the page's first link again (the episode just aired), and later the page offers the next
  // one. Each case runs the two cycles' jobs directly, as the loop does, with the switch on.
  void troca_de_dia_data() {
    QTest::addColumn<bool>("novo_link");  // the page offers the next episode's link
    QTest::addColumn<Mexida>("mexida");
    QTest::addColumn<QString>("desfecho");  // the second cycle's, described
    const QString salvo = salvo_padrao;
    const QString presente = QStringLiteral("mantido presente");
    QTest::newRow("novo link na pagina") << true << Mexida::nenhuma << salvo;
    // Only the very file saved from the page's link is the page's episode.
    QTest::newRow("mesmo link") << false << Mexida::nenhuma << "mantido da_pagina";
    QTest::newRow("arquivo trocado por outro (tamanho)")
        << true << Mexida::arquivo_trocado << presente;
    QTest::newRow("arquivo mexido (hora)") << true << Mexida::hora_mudada << presente;
    QTest::newRow("sem registro") << true << Mexida::sem_registro << presente;
    QTest::newRow("registro ilegivel") << true << Mexida::registro_ilegivel << presente;
  }
  void troca_de_dia() {
    QFETCH(bool, novo_link);
    QFETCH(Mexida, mexida);
    QFETCH(QString, desfecho);
    Vigia v(1h);
    const std::string ontem = "EPISODIO DE ONTEM", hoje = "EPISODIO DE HOJE, OUTRO TAMANHO";
    v.servidor.rota("/ontem.mp3", responder(200, ontem));
    v.servidor.rota("/hoje.mp3", responder(200, hoje));
    v.motor->auto_mode = true;
    v.oferecer("/ontem.mp3");
    v.processar();  // the file is missing: fetched, and recorded
    QCOMPARE(v.visto().historico, QStringList{salvo_padrao});
    QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(ontem));
    QCOMPARE(v.link_registrado(), v.servidor.origem() + "/ontem.mp3");

    if (novo_link) v.oferecer("/hoje.mp3");
    namespace fs = std::filesystem;
    const fs::path arquivo = regras::caminho_de(v.arquivo());
    static const char lixo[] = "\x00\xff lixo\tsem\tformato";
    switch (mexida) {
      case Mexida::nenhuma:
        break;
      case Mexida::arquivo_trocado:
        escrever(v.arquivo(), "VINHETA DA EMISSORA");
        break;
      case Mexida::hora_mudada:
        fs::last_write_time(arquivo, fs::last_write_time(arquivo) - 1h);
        break;
      case Mexida::sem_registro:
        QVERIFY(QFile::remove(v.registro()));
        break;
      case Mexida::registro_ilegivel:
        escrever(v.registro(), QByteArray(lixo, sizeof lixo - 1));
        break;
    }
    const QByteArray antes = ler(v.arquivo());
    v.servidor.limpar_requisicoes();

    v.processar();
    QCOMPARE(v.visto().historico, (QStringList{salvo_padrao, desfecho}));
    const bool substitui = desfecho == salvo_padrao;
    QCOMPARE(v.pedidos("/pagina"), 1);
    QCOMPARE(v.pedidos("/hoje.mp3"), substitui ? 1 : 0);
    QCOMPARE(v.pedidos("/ontem.mp3"), 0);
    if (substitui) {
      QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(hoje));
      QCOMPARE(v.link_registrado(), v.servidor.origem() + "/hoje.mp3");
    } else {
      QCOMPARE(ler(v.arquivo()), antes);
    }
    QVERIFY(parciais(v.destino.path()).isEmpty());
  }

  void registro_antigo_ainda_troca_o_dia() {
    // A station upgrading: yesterday's episode was saved by an older version, which kept its
    // record in the working folder. The first day change still replaces it.
    Vigia v(1h);
    v.servidor.rota("/ontem.mp3", responder(200, "EPISODIO DE ONTEM"));
    v.servidor.rota("/hoje.mp3", responder(200, "EPISODIO DE HOJE"));
    v.motor->auto_mode = true;
    v.oferecer("/ontem.mp3");
    v.processar();
    const auto salvo = registro_episodio::medir(regras::caminho_de(v.arquivo()), {});
    QVERIFY(salvo);
    QVERIFY(QFile::remove(v.registro()));
    escrever(v.trabalho.caminho("episodios_salvos.txt"),
             "lirovadek-registro 1\n" + v.arquivo().toUtf8() + '\t' +
                 QByteArray::fromStdString(v.servidor.origem()) + "/ontem.mp3\t" +
                 QByteArray::number(qulonglong(salvo->tamanho)) + '\t' +
                 QByteArray::number(qlonglong(salvo->modificado)) + '\n');

    v.oferecer("/hoje.mp3");
    v.processar();
    QCOMPARE(ler(v.arquivo()), QByteArray("EPISODIO DE HOJE"));
    QCOMPARE(v.link_registrado(), v.servidor.origem() + "/hoje.mp3");
    v.processar();  // today's, from the folder's own record now: left alone
    QCOMPARE(v.pedidos("/hoje.mp3"), 1);
  }

  void substituicao_falha_mantem_o_de_ontem() {
    // Declared before the server, whose script reads them until it is gone.
    const std::string ontem = "EPISODIO DE ONTEM", hoje(200000, 'h');
    std::atomic<int> tentativas{0};
    std::atomic<bool> cortar{true};
    Vigia v(1h);
    v.servidor.rota("/ontem.mp3", responder(200, ontem));
    v.servidor.rota("/hoje.mp3", [&](const Requisicao&, Canal& canal) {
      canal.enviar("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(hoje.size()) +
                   "\r\nConnection: close\r\n\r\n");
      ++tentativas;
      if (cortar) {  // the connection drops half-way, every try of the first cycle
        canal.enviar(hoje.substr(0, hoje.size() / 2));
        canal.resetar();
        return;
      }
      canal.enviar(hoje);
    });
    v.motor->auto_mode = true;
    v.oferecer("/ontem.mp3");
    v.processar();
    const QByteArray registro_de_ontem = ler(v.registro());
    QVERIFY(!registro_de_ontem.isEmpty());

    v.oferecer("/hoje.mp3");
    v.processar();
    QCOMPARE(v.visto().ultimo_descrito(), QStringLiteral("falhou transferencia"));
    QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(ontem));
    QCOMPARE(ler(v.registro()), registro_de_ontem);
    QVERIFY(parciais(v.destino.path()).isEmpty());  // no validator: nothing worth keeping
    // Without a validator every try starts over: the first gets half-way, and the five after it
    // in a row get no further, which ends the job.
    QCOMPARE(tentativas.load(), 6);

    cortar = false;
    v.processar();  // the next cycle tries again
    QCOMPARE(tentativas.load(), 7);
    QCOMPARE(ler(v.arquivo()), QByteArray::fromStdString(hoje));
    QCOMPARE(v.link_registrado(), v.servidor.origem() + "/hoje.mp3");
  }

  void registro_que_nao_se_grava_nao_falha_o_download() {
    Vigia v(1h);
    QVERIFY(QDir().mkdir(v.registro()));  // a folder where the record's file should go
    v.servidor.rota("/ontem.mp3", responder(200, "ONTEM"));
    v.servidor.rota("/hoje.mp3", responder(200, "HOJE"));
    v.motor->auto_mode = true;
    v.oferecer("/ontem.mp3");
    v.processar();
    QCOMPARE(v.visto().ultimo_descrito(), salvo_padrao);
    QCOMPARE(ler(v.arquivo()), QByteArray("ONTEM"));
    // Without a record, a present file is left alone, as it always was.
    v.oferecer("/hoje.mp3");
    v.processar();
    QCOMPARE(v.pedidos("/hoje.mp3"), 0);
    QCOMPARE(ler(v.arquivo()), QByteArray("ONTEM"));
  }
};

QTEST_GUILESS_MAIN(TesteVigilante)
#include "teste_vigilante.moc"
