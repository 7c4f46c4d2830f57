// Two copies of the program on one folder, both finding the episode missing (two windows, or a
// window and the companion): the server sends the episode once. The other copy is a process of
// its own, this very program started again with --copia, which runs one watchdog cycle and
// prints its outcome; it downloads first, held at the middle of the body until the test lets it
// go, while this process's job finds the episode being downloaded and waits.

#include "apoio/motor_de_teste.h"
#include "retrieval/motor.h"
#include "retrieval/registro_episodio.h"
#include "retrieval/regras_nome.h"
#include "retrieval/trava_episodio.h"

#include <QProcess>
#include <QtTest>

#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string_view>
#include <thread>

using namespace teste;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool sob_windows = true;
#else
constexpr bool sob_windows = false;
#endif

// The other copy: one watchdog cycle over `pasta`, against the page at `endereco` on `host`.
int copia(const char* endereco, const char* host, const char* pasta) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QString desfecho;
  {
    OuvinteFalso tela;
    tela.alterar([&](auto& e) { e.endereco = QString::fromUtf8(endereco); });
    Configuracoes cfg;
    cfg.host_radio = QString::fromUtf8(host);
    const QString destino = QString::fromUtf8(pasta);
    Motor motor(cfg, tela, [&] { return tela.pedido(destino); });
    motor.pasta_selecionada.definir(destino);
    motor.auto_mode = true;
    motor.processar_ebc(*tela.pedido(destino));
    desfecho = tela.estado().ultimo_descrito();
  }
  curl_global_cleanup();
  std::printf("%s\n", desfecho.toUtf8().constData());
  return 0;
}

// The playout system playing yesterday's file: this program started again with --segurar holds
// `arquivo` open for reading, sharing only reading (on Windows no one may then rename over it;
// POSIX has no such refusal), says "segurando" once it does, and lets go when its standard input
// gets a line or closes.
int segurar(const char* arquivo) {
  const fs::path caminho = regras::caminho_de(QString::fromUtf8(arquivo));
#ifdef _WIN32
  HANDLE h = ::CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
#else
  std::ifstream aberto(caminho, std::ios::binary);
  if (!aberto) return 1;
#endif
  std::printf("segurando\n");
  std::fflush(stdout);
  std::getchar();
#ifdef _WIN32
  ::CloseHandle(h);
#endif
  return 0;
}

// The episode, whose body stops halfway until the test opens the gate.
struct Comporta {
  std::atomic<bool> aberta{false};
  std::atomic<int> respostas{0};
};

Roteiro episodio_com_comporta(std::shared_ptr<Comporta> comporta, std::string corpo) {
  return [comporta, corpo](const Requisicao&, Canal& canal) {
    ++comporta->respostas;
    const std::size_t metade = corpo.size() / 2;
    if (!canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                      std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n") ||
        !canal.enviar(std::string_view(corpo).substr(0, metade)))
      return;
    while (!comporta->aberta)
      if (!canal.pausar(10ms)) return;
    canal.enviar(std::string_view(corpo).substr(metade));
  };
}

struct DuasCopias : MotorDeTeste {
  DuasCopias() : comporta(std::make_shared<Comporta>()) {
    corpo.resize(512 * 1024);
    for (std::size_t i = 0; i < corpo.size(); ++i) corpo[i] = static_cast<char>((i * 2654435761u) >> 13);
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() +
                                                "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", episodio_com_comporta(comporta, corpo));
    iniciar(configuracoes_para(servidor));
  }
  ~DuasCopias() {
    comporta->aberta = true;
    if (outra.state() != QProcess::NotRunning && !outra.waitForFinished(espera_ms)) outra.kill();
  }
  // The other copy starts and downloads until the gate; its lock is then held.
  bool outra_baixando() {
    outra.setWorkingDirectory(trabalho_da_outra.path());
    outra.start(QCoreApplication::applicationFilePath(),
                {"--copia", QString::fromStdString(servidor.origem() + "/pagina"),
                 QString::fromStdString(servidor.host()), destino.path()});
    if (!outra.waitForStarted(espera_ms)) return false;
    for (int i = 0; i < espera_ms / 10 && comporta->respostas == 0; ++i) QTest::qWait(10);
    return comporta->respostas == 1;
  }
  // This process's job has decided to download and found the lock held: it came to its skip
  // rule, and a job that goes on takes the lock right after. A few of its looks at the lock go
  // by.
  bool esta_esperando() {
    if (!QTest::qWaitFor([&] { return decisoes() == 1; }, espera_ms)) return false;
    QTest::qWait(600);
    return decisoes() == 1 && comporta->respostas == 1;
  }
  QString saida_da_outra() {
    if (!outra.waitForFinished(espera_ms)) return QStringLiteral("(still running)");
    return QString::fromUtf8(outra.readAllStandardOutput()).trimmed();
  }
  QStringList sobras() const {
    return QDir(destino.path()).entryList({"*.part", "*.desc", "*.lock"}, QDir::Files | QDir::Hidden);
  }

  std::string corpo;
  std::shared_ptr<Comporta> comporta;
  QTemporaryDir trabalho_da_outra;  // its own record file
  QProcess outra;
};

// One folder over the days: the page offers yesterday's link, then today's; the episodes answer
// plainly, and another copy of the program, from a working folder of its own, runs a cycle on
// demand.
struct Dias : MotorDeTeste {
  Dias() {
    servidor.rota("/ontem.mp3", responder(200, ontem, {{"Content-Type", "audio/mpeg"}}));
    servidor.rota("/hoje.mp3", responder(200, hoje, {{"Content-Type", "audio/mpeg"}}));
    oferecer("/ontem.mp3");
    iniciar(configuracoes_para(servidor));
    motor->auto_mode = true;
  }
  void oferecer(const std::string& alvo) {
    servidor.rota("/pagina", responder(200, "<html><a href=\"" + servidor.origem() + alvo +
                                                "\">baixar</a></html>"));
  }
  // One watchdog cycle of the other copy; its outcome, described.
  QString ciclo_da_outra() {
    QProcess outra;
    outra.setWorkingDirectory(trabalho_da_outra.path());
    outra.start(QCoreApplication::applicationFilePath(),
                {"--copia", QString::fromStdString(servidor.origem() + "/pagina"),
                 QString::fromStdString(servidor.host()), destino.path()});
    if (!outra.waitForFinished(espera_ms)) return QStringLiteral("(still running)");
    return QString::fromUtf8(outra.readAllStandardOutput()).trimmed();
  }
  QStringList sobras() const {
    return QDir(destino.path()).entryList({"*.part", "*.desc", "*.lock"}, QDir::Files | QDir::Hidden);
  }

  const std::string ontem = std::string(300 * 1024, 'o');
  const std::string hoje = std::string(400 * 1024, 'h');
  QTemporaryDir trabalho_da_outra;
};

// The playout system holding yesterday's file, as another process.
struct Segurador {
  explicit Segurador(const QString& arquivo) {
    processo.start(QCoreApplication::applicationFilePath(), {"--segurar", arquivo});
  }
  ~Segurador() { soltar(); }
  bool segurando() {
    while (!processo.canReadLine())
      if (!processo.waitForReadyRead(espera_ms)) return false;
    return processo.readLine().trimmed() == "segurando";
  }
  bool soltar() {
    if (processo.state() == QProcess::NotRunning) return true;
    processo.write("\n");
    processo.closeWriteChannel();
    return processo.waitForFinished(espera_ms) && processo.exitCode() == 0;
  }
  QProcess processo;
};

}  // namespace

class TesteDuasCopias : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void cleanupTestCase() { curl_global_cleanup(); }

  void uma_baixa_a_outra_espera_data() {
    QTest::addColumn<bool>("manual");
    QTest::newRow("ciclo do vigilante") << false;
    QTest::newRow("botao BAIXAR AGORA") << true;
  }
  void uma_baixa_a_outra_espera() {
    // Once the other is done, a watchdog cycle finds the episode in place and leaves it; a press
    // goes on as a press does, and downloads it again.
    QFETCH(bool, manual);
    DuasCopias d;
    QVERIFY(d.outra_baixando());
    std::jthread ciclo;
    // Whatever fails, the other copy is let go, so a job waiting for it can end.
    const auto soltar = qScopeGuard([&] { d.comporta->aberta = true; });
    if (manual) {
      d.baixar();
    } else {
      d.motor->auto_mode = true;
      ciclo = std::jthread([&] { d.processar(); });
    }
    QVERIFY(d.esta_esperando());
    d.comporta->aberta = true;
    QCOMPARE(d.saida_da_outra(), salvo_padrao);
    if (manual) {
      QTRY_COMPARE_WITH_TIMEOUT(d.visto().terminados(), 1, espera_ms);
      QCOMPARE(d.visto().historico, QStringList{salvo_padrao});
      QCOMPARE(d.comporta->respostas.load(), 2);
    } else {
      ciclo.join();
      // The other copy's save, recorded: the page's very episode.
      QCOMPARE(d.visto().historico, QStringList{"mantido da_pagina"});
      QCOMPARE(d.comporta->respostas.load(), 1);
    }
    // After the wait it decided afresh: it came to the skip rule a second time.
    QCOMPARE(d.decisoes(), 2);
    QCOMPARE(ler(d.arquivo()).toStdString(), d.corpo);
    QVERIFY2(d.sobras().isEmpty(), qPrintable(d.sobras().join(' ')));
  }

  void fechar_durante_a_espera() {
    // The window closes while its job waits for the other copy: the job ends at once, with the
    // other still held at the gate, and shows nothing.
    DuasCopias d;
    QVERIFY(d.outra_baixando());
    d.baixar();
    QVERIFY(d.esta_esperando());
    d.tela.fechar();
    std::atomic<bool> encerrado = false;
    std::jthread fechamento([&] {
      d.motor->encerrar();
      encerrado = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(encerrado, espera_ms);
    QCOMPARE(d.outra.state(), QProcess::Running);  // still holding the episode's lock
    QCOMPARE(d.visto().historico, QStringList());
    QCOMPARE(d.comporta->respostas.load(), 1);
    // The other copy's download was not disturbed.
    d.comporta->aberta = true;
    QCOMPARE(d.saida_da_outra(), salvo_padrao);
    QCOMPARE(ler(d.arquivo()).toStdString(), d.corpo);
  }

  void outra_termina_entre_a_olhada_e_a_trava() {
    // The other copy downloads the whole episode and lets go of its lock after this cycle has
    // looked at the folder (the episode missing) and before it takes the lock: the cycle finds
    // the episode in place all the same, and leaves it.
    DuasCopias d;
    d.comporta->aberta = true;
    QString saida;
    d.ao_decidir([&] {
      if (d.outra_baixando()) saida = d.saida_da_outra();
    });
    d.motor->auto_mode = true;
    d.processar();
    QCOMPARE(saida, salvo_padrao);
    QCOMPARE(d.comporta->respostas.load(), 1);
    QCOMPARE(d.visto().historico, QStringList{"mantido da_pagina"});
    QCOMPARE(ler(d.arquivo()).toStdString(), d.corpo);
    QVERIFY2(d.sobras().isEmpty(), qPrintable(d.sobras().join(' ')));
  }

  void troca_de_dia_depois_de_outra_copia() {
    // Yesterday this copy saved the episode; the playout system took it at air time, and
    // another copy (another operator's account, a window started elsewhere) found it missing and
    // saved it again. Today's link replaces that one all the same, once: the folder's record is
    // whoever saved it.
    Dias d;
    d.processar();
    QCOMPARE(ler(d.arquivo()).toStdString(), d.ontem);
    QVERIFY(QFile::remove(d.arquivo()));
    QCOMPARE(d.ciclo_da_outra(), salvo_padrao);
    QCOMPARE(d.pedidos("/ontem.mp3"), 2);

    d.oferecer("/hoje.mp3");
    d.processar();
    QCOMPARE(ler(d.arquivo()).toStdString(), d.hoje);
    QCOMPARE(d.visto().ultimo_descrito(), salvo_padrao);
    // The next cycles, of either copy, leave today's episode alone.
    d.processar();
    QCOMPARE(d.visto().ultimo_descrito(), QStringLiteral("mantido da_pagina"));
    QCOMPARE(d.ciclo_da_outra(), QStringLiteral("mantido da_pagina"));
    QCOMPARE(d.pedidos("/hoje.mp3"), 1);
    QVERIFY2(d.sobras().isEmpty(), qPrintable(d.sobras().join(' ')));
  }

  void arquivo_segurado_espera_inteiro_data() {
    QTest::addColumn<bool>("manual");
    QTest::newRow("ciclo do vigilante depois") << false;
    QTest::newRow("botao BAIXAR AGORA depois") << true;
  }
  void arquivo_segurado_espera_inteiro() {
    // Today's episode arrives while the playout system plays yesterday's. Where the system
    // refuses the rename (Windows), today's stays whole beside the name for as long as the file
    // is held, and the first cycle or press after the playout lets go puts it in place: the
    // server sends it once.
    QFETCH(bool, manual);
    Dias d;
    d.processar();
    QCOMPARE(ler(d.arquivo()).toStdString(), d.ontem);
    d.oferecer("/hoje.mp3");
    Segurador playout(d.arquivo());
    QVERIFY(playout.segurando());

    d.processar();
    QCOMPARE(d.pedidos("/hoje.mp3"), 1);
#ifdef _WIN32
    QCOMPARE(d.visto().ultimo_descrito(), QStringLiteral("falhou arquivo_em_uso"));
    QCOMPARE(ler(d.arquivo()).toStdString(), d.ontem);
    const QStringList esperando = parciais(d.destino.path());
    QCOMPARE(esperando.size(), 1);
    QVERIFY(ler(d.destino.filePath(esperando.front())).toStdString() == d.hoje);
    // Yesterday's in place and today's beside it, both described.
    QCOMPARE(registro_episodio::ler(regras::caminho_de(d.arquivo()), {}).size(), std::size_t(2));
    // Still held at the next cycle: nothing asked of the server, nothing lost.
    d.processar();
    QCOMPARE(d.pedidos("/hoje.mp3"), 1);
    QCOMPARE(parciais(d.destino.path()), esperando);
    QCOMPARE(ler(d.arquivo()).toStdString(), d.ontem);
#else
    // Nothing refuses it here: the new file takes the name at once.
    QCOMPARE(ler(d.arquivo()).toStdString(), d.hoje);
#endif
    QVERIFY(playout.soltar());

    const int terminados = d.visto().terminados();
    if (manual) {
      d.baixar();
      QTRY_COMPARE_WITH_TIMEOUT(d.visto().terminados(), terminados + 1, espera_ms);
    } else {
      d.processar();
    }
    QCOMPARE(ler(d.arquivo()).toStdString(), d.hoje);
    // Where the rename was refused, the cycle puts the waiting episode in place: a save.
    // Elsewhere today's is in place already: a cycle leaves it, a press downloads it again.
    QCOMPARE(d.visto().ultimo_descrito(),
             manual || sob_windows ? salvo_padrao : QStringLiteral("mantido da_pagina"));
    QCOMPARE(d.pedidos("/hoje.mp3"), manual && !sob_windows ? 2 : 1);
    QVERIFY2(d.sobras().isEmpty(), qPrintable(d.sobras().join(' ')));
    // The record describes only what is in place: today's, which the next cycle leaves.
    const auto registro = registro_episodio::ler(regras::caminho_de(d.arquivo()), {});
    QCOMPARE(registro.size(), std::size_t(1));
    QCOMPARE(registro.front().link, d.servidor.origem() + "/hoje.mp3");
    const int antes = d.pedidos("/hoje.mp3");
    d.processar();
    QCOMPARE(d.pedidos("/hoje.mp3"), antes);
  }

  void trava_de_um_processo_morto_nao_prende() {
    // A killed holder leaves its lock file (on POSIX) but not its lock: the next job takes it
    // over at once, and lets go of the file when done.
    DuasCopias d;
    d.comporta->aberta = true;
    const fs::path arquivo_trava = TravaEpisodio::arquivo_de(regras::caminho_de(d.arquivo()));
    escrever(regras::texto_de(arquivo_trava), "");
    d.baixar();
    QTRY_COMPARE_WITH_TIMEOUT(d.visto().terminados(), 1, espera_ms);
    QCOMPARE(d.visto().ultimo_descrito(), salvo_padrao);
    QVERIFY(!fs::exists(arquivo_trava));
  }
};

#ifdef __SANITIZE_THREAD__
// QProcess starts the other copy by fork and exec from a process that has threads (the server's,
// the engine's); the child runs nothing but exec, which ThreadSanitizer cannot tell. Its default
// (ending such a child) gives way here; TSAN_OPTIONS still overrides it.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--segurar") {
    QCoreApplication app(argc, argv);
    return segurar(argv[2]);
  }
  if (argc == 5 && std::string_view(argv[1]) == "--copia") {
    QCoreApplication app(argc, argv);
    return copia(argv[2], argv[3], argv[4]);
  }
  QCoreApplication app(argc, argv);
  TesteDuasCopias teste;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&teste, argc, argv);
}

#include "teste_duas_copias.moc"
