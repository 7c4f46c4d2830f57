// The companion (lirovadek-vigilante) as its own process, against a local HTTPS server: the tests'
// build of the program, which differs from the shipped one only in taking the server's host and
// certificate from the environment. Each test gives it a scratch working folder, as the home
// folder of its systemd unit or the Startup shortcut's folder would be.

#include "apoio/ajuda_teste.h"
#include "apoio/roteiro_arquivo.h"
#include "apoio/servidor_teste.h"
#include "companheiro/opcoes.h"
#include "companheiro/situacao_salva.h"
#include "retrieval/pasta_salva.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

using namespace teste;
using namespace std::chrono_literals;

namespace {

const QString pagina = QStringLiteral("/programas/a-voz-do-brasil-download");

std::string corpo(std::size_t tamanho) {
  std::string b(tamanho, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
  return b;
}

// The site as the companion sees it: the page at its fixed address, linking /voz.mp3.
struct Site {
  explicit Site(ArquivoServido::Config episodio, Vigencia vigencia = Vigencia::valido)
      : cert(gerar_certificado(vigencia)), arquivo(std::move(episodio)) {
    servidor.rota(pagina.toStdString(), responder(200, "<html><a href=\"" + servidor.origem() +
                                                           "/voz.mp3\">baixar</a></html>"));
    servidor.rota("/voz.mp3", arquivo.roteiro());
  }
  int pedidos(const std::string& alvo) const {
    int n = 0;
    for (const auto& r : servidor.requisicoes()) n += r.alvo == alvo;
    return n;
  }
  std::shared_ptr<Certificado> cert;
  Servidor servidor{cert};
  ArquivoServido arquivo;
};

ArquivoServido::Config episodio(std::size_t tamanho = 300 * 1024) {
  ArquivoServido::Config c;
  c.corpo = corpo(tamanho);
  c.etag = "\"v1\"";
  return c;
}

// A working folder and the destination folder inside it. `com_pasta`: config_path.txt names the
// destination, as the window leaves it.
struct Pastas {
  explicit Pastas(bool com_pasta = true) {
    QDir(trabalho.path()).mkpath(QStringLiteral("destino"));
    if (com_pasta) escolher();
  }
  void escolher() const { pasta_salva::gravar(trabalho.filePath("config_path.txt"), destino()); }
  QString destino() const { return trabalho.filePath(QStringLiteral("destino")); }
  QString episodio() const { return QDir(destino()).filePath(QStringLiteral("VOZ_DO_BRASIL.mp3")); }
  QTemporaryDir trabalho;
};

// What a run may change of how it is started.
struct Ajustes {
  QString host;            // the page's host in place of the server's
  QString arquivo_saida;   // standard output into this file instead of a pipe
  QString journal_stream;  // JOURNAL_STREAM, as systemd sets it; empty: none at all
};

// One run of the program, its output read line by line as it comes.
class Companheiro {
 public:
  Companheiro(const QString& trabalho, const Servidor& servidor, const Certificado& cert,
              const QStringList& argumentos, const Ajustes& ajustes = {}) {
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("LIROVADEK_TESTE_HOST"),
                    ajustes.host.isEmpty() ? QString::fromStdString(servidor.host()) : ajustes.host);
    ambiente.insert(QStringLiteral("LIROVADEK_TESTE_CA"), QString::fromStdString(cert.arquivo_cert));
    ambiente.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The suite itself may run under systemd (a CI runner's unit).
    ambiente.remove(QStringLiteral("JOURNAL_STREAM"));
    if (!ajustes.journal_stream.isEmpty())
      ambiente.insert(QStringLiteral("JOURNAL_STREAM"), ajustes.journal_stream);
    if (!ajustes.arquivo_saida.isEmpty()) processo_.setStandardOutputFile(ajustes.arquivo_saida);
    processo_.setProcessEnvironment(ambiente);
    processo_.setWorkingDirectory(trabalho);
    processo_.start(QStringLiteral(LIROVADEK_VIGILANTE), argumentos);
  }
  ~Companheiro() {
    if (processo_.state() != QProcess::NotRunning) {
      processo_.kill();
      processo_.waitForFinished();
    }
  }

  // Waits until a line of standard output matches; false if the program ends first or the wait
  // runs out.
  bool esperar_linha(const QString& padrao) {
    const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ") + padrao + u'$');
    QDeadlineTimer prazo(espera_ms);
    for (;;) {
      while (proxima_ < linhas().size())
        if (re.match(linhas()[proxima_++]).hasMatch()) return true;
      if (processo_.state() == QProcess::NotRunning || prazo.hasExpired()) return false;
      processo_.waitForReadyRead(100);
    }
  }
  // Waits for the end: the exit code, or -1 if the program did not end normally.
  int terminar() {
    if (!processo_.waitForFinished(espera_ms) || processo_.exitStatus() != QProcess::NormalExit)
      return -1;
    return processo_.exitCode();
  }
  QProcess& processo() { return processo_; }
  const QStringList& linhas() {
    saida_ += processo_.readAllStandardOutput();
    linhas_ = QString::fromUtf8(saida_).split(u'\n', Qt::SkipEmptyParts);
    return linhas_;
  }
  QString erros() { return QString::fromUtf8(processo_.readAllStandardError()); }

 private:
  QProcess processo_;
  QByteArray saida_;
  QStringList linhas_;
  qsizetype proxima_ = 0;
};

const QString linha_atualizado = QStringLiteral("Status: Atualizado em \\d\\d:\\d\\d\\.\\.\\.");
// The save, with the episode's date when its answer gave one, and its link.
const QString linha_ok = QStringLiteral("Status: VOZ_DO_BRASIL\\.mp3 OK! — .*/voz\\.mp3");
const QString linha_erro = QStringLiteral("Status: Erro de Conexão.*");
const QString linha_sem_pasta = QStringLiteral("Selecione a pasta!");

// A pattern for `texto` whose "DD/MM/AAAA" is the date this computer's clock showed while the
// program ran: the day it started or the one it ended (a run across midnight).
QString com_a_data(const QString& texto, const QDate& antes, const QDate& depois) {
  const QStringList partes = texto.split(QStringLiteral("DD/MM/AAAA"));
  const QString datas = u'(' + antes.toString(QStringLiteral("dd/MM/yyyy")) + u'|' +
                        depois.toString(QStringLiteral("dd/MM/yyyy")) + u')';
  QStringList escapadas;
  for (const QString& p : partes) escapadas << QRegularExpression::escape(p);
  return escapadas.join(datas);
}

// What the site and the folders hold for a cycle that fails.
struct Falha {
  Roteiro pagina{};                     // the page's route; none: the site's page, linking /voz.mp3
  Roteiro episodio{};                   // the episode's; none: the file as served
  std::vector<std::uint64_t> cortes{};  // where the file's answers end (ArquivoServido)
  bool host_fechado = false;            // the page's host a port nobody listens on any more
  bool sem_destino = false;             // config_path.txt names a folder that does not exist
  Vigencia vigencia = Vigencia::valido;  // the site's certificate
  bool episodio_vencido = false;        // the episode on another host, whose certificate expired
};

}  // namespace

Q_DECLARE_METATYPE(Falha)

class TesteCompanheiro : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A cycle with the file missing downloads it and records its link; the next one, with the file
  // in place, reads the page only and leaves the file alone.
  void ausente_baixa_presente_fica() {
    Site site(episodio());
    Pastas pastas;
    Companheiro primeiro(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QVERIFY(primeiro.esperar_linha(linha_atualizado));
    QVERIFY(primeiro.esperar_linha(linha_ok));
    QCOMPARE(primeiro.terminar(), 0);
    QCOMPARE(ler(pastas.episodio()).toStdString(), episodio().corpo);
    // The record goes beside the episode, not into the working folder.
    QVERIFY(ler(pastas.episodio() + ".registro").contains("/voz.mp3"));
    QVERIFY(!QFile::exists(pastas.trabalho.filePath("episodios_salvos.txt")));
    QCOMPARE(site.pedidos("/voz.mp3"), 1);

    Companheiro segundo(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(segundo.terminar(), 0);
    QCOMPARE(segundo.linhas().size(), 1);  // the cycle's line, and no status after it
    QVERIFY(segundo.esperar_linha(linha_atualizado));
    QCOMPARE(site.pedidos(pagina.toStdString()), 2);
    QCOMPARE(site.pedidos("/voz.mp3"), 1);
    QCOMPARE(ler(pastas.episodio()).toStdString(), episodio().corpo);
  }

  // --uma-vez's exit codes other than a saved episode, and the command line's.
  // Two companions, each in a working folder of its own, whose saved folder is the same one (as
  // the window and the companion on one station's folder): both find the episode missing at
  // once, and the server sends it once. The episode's answer is held back, so the second is sure
  // to look while the first is downloading.
  void duas_no_mesmo_destino_baixam_uma_vez() {
    Site site(episodio());
    site.servidor.rota("/voz.mp3", [r = site.arquivo.roteiro()](const Requisicao& q, Canal& c) {
      std::this_thread::sleep_for(1500ms);
      r(q, c);
    });
    Pastas a;
    Pastas b(false);
    pasta_salva::gravar(b.trabalho.filePath("config_path.txt"), a.destino());
    Companheiro primeiro(a.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    Companheiro segundo(b.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(primeiro.terminar(), 0);
    QCOMPARE(segundo.terminar(), 0);
    QCOMPARE(site.pedidos(pagina.toStdString()), 2);
    QCOMPARE(site.pedidos("/voz.mp3"), 1);
    QCOMPARE(ler(a.episodio()).toStdString(), episodio().corpo);
    // One of them saved it, and the other left it alone without a word after its cycle's line.
    const int salvos = primeiro.linhas().filter(QRegularExpression(linha_ok)).size() +
                       segundo.linhas().filter(QRegularExpression(linha_ok)).size();
    QCOMPARE(salvos, 1);
  }

  void codigos_de_saida_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QByteArray>("config");  // config_path.txt's bytes; null: no file
    QTest::addColumn<bool>("pagina_falha");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("saida");  // a line of standard output
    QTest::addColumn<QString>("erro");   // in standard error

    const QStringList uma = {"--uma-vez"};
    QTest::newRow("sem config_path.txt") << uma << QByteArray() << false << 2 << linha_sem_pasta
                                         << QString();
    QTest::newRow("config_path.txt em branco")
        << uma << QByteArray(" \r\n\t") << false << 2 << linha_sem_pasta << QString();
    QTest::newRow("página com erro") << uma << QByteArray("destino") << true << 1 << linha_erro
                                     << QString();
    const QString uso = QString::fromUtf8(opcoes::uso);
    for (const auto& [nome, args] : std::initializer_list<std::pair<const char*, QStringList>>{
             {"opção desconhecida", {"--uma-vez", "--depressa"}},
             {"palavra solta", {"agora"}},
             {"intervalo sem valor", {"--intervalo"}},
             {"intervalo zero", {"--intervalo", "0"}},
             {"intervalo com sinal", {"--intervalo=+5"}},
             {"intervalo não numérico", {"--intervalo", "dois"}},
             {"intervalo acima de um dia", {"--intervalo", "86401"}},
             {"estado com --uma-vez", {"--estado", "--uma-vez"}},
             {"estado com intervalo", {"--estado", "--intervalo", "5"}},
             {"pasta de trabalho sem --estado", {"--pasta-de-trabalho", "/tmp"}},
             {"pasta de trabalho vazia", {"--estado", "--pasta-de-trabalho="}}})
      QTest::newRow(nome) << args << QByteArray("destino") << false << 2 << QString() << uso;
  }
  void codigos_de_saida() {
    QFETCH(QStringList, argumentos);
    QFETCH(QByteArray, config);
    QFETCH(bool, pagina_falha);
    QFETCH(int, codigo);
    QFETCH(QString, saida);
    QFETCH(QString, erro);
    Site site(episodio());
    if (pagina_falha) site.servidor.rota(pagina.toStdString(), responder(500, "<html></html>"));
    Pastas pastas(false);
    if (!config.isNull()) escrever(pastas.trabalho.filePath("config_path.txt"), config);
    Companheiro c(pastas.trabalho.path(), site.servidor, *site.cert, argumentos);
    QCOMPARE(c.terminar(), codigo);
    if (!saida.isEmpty()) QVERIFY2(c.esperar_linha(saida), qPrintable(c.linhas().join(u'\n')));
    if (!erro.isEmpty()) QCOMPARE(c.erros().trimmed(), erro);
    QCOMPARE(site.pedidos("/voz.mp3"), 0);
    QVERIFY(!QFile::exists(pastas.episodio()));
  }

  // SIGTERM (or Ctrl+C's SIGINT) in the middle of the episode ends the program at once and
  // cleanly, and keeps the partial; the next start takes it up from where it stopped.
  void sinal_no_meio_guarda_o_parcial_data() {
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<int>("sinal");
    QTest::addColumn<int>("codigo");
    QTest::newRow("SIGTERM") << QStringList() << int(SIGTERM) << 0;
    QTest::newRow("SIGINT") << QStringList() << int(SIGINT) << 0;
    // A cycle it did not finish is no success for a scheduler.
    QTest::newRow("SIGTERM, --uma-vez") << QStringList{"--uma-vez"} << int(SIGTERM) << 1;
  }
  void sinal_no_meio_guarda_o_parcial() {
    QFETCH(QStringList, argumentos);
    QFETCH(int, sinal);
    QFETCH(int, codigo);
    ArquivoServido::Config c = episodio(2 * 1024 * 1024 + 3);
    c.cortes = {600 * 1024};  // the first answer stalls there, until the client gives up
    c.corte = ArquivoServido::Config::Corte::parar;
    Site site(c);
    Pastas pastas;
    {
      Companheiro vigia(pastas.trabalho.path(), site.servidor, *site.cert, argumentos);
      // Until the partial holds what the write buffer has let through, with its description.
      const QDir destino(pastas.destino());
      const auto parcial_escrito = [&] {
        for (const QString& p : parciais(destino.path()))
          if (QFileInfo(destino.filePath(p)).size() >= 256 * 1024 &&
              QFile::exists(destino.filePath(p + ".desc")))
            return true;
        return false;
      };
      QTRY_VERIFY_WITH_TIMEOUT(parcial_escrito(), espera_ms);
      QCOMPARE(::kill(static_cast<pid_t>(vigia.processo().processId()), sinal), 0);
      // The stalled answer would hold a program that waits for its time-out (15 s) or its
      // cycle (120 s); this one ends on the signal.
      QVERIFY(vigia.processo().waitForFinished(10000));
      QCOMPARE(vigia.processo().exitStatus(), QProcess::NormalExit);
      QCOMPARE(vigia.processo().exitCode(), codigo);
      QVERIFY(!vigia.esperar_linha(linha_erro));  // given up without a word, as a closing window
    }
    // The cycle the signal cut short is over for the monitoring too, not under way for hours.
    const auto estado =
        situacao_salva::ler(QDir(pastas.trabalho.path()).filePath(SituacaoSalva::arquivo));
    QVERIFY(estado);
    QVERIFY(estado->inicio_ciclo.isValid() && estado->fim_ciclo.isValid() &&
            estado->fim_ciclo >= estado->inicio_ciclo);
    QCOMPARE(parciais(pastas.destino()).size(), 1);
    QVERIFY(!QFile::exists(pastas.episodio()));

    Companheiro de_novo(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(de_novo.terminar(), 0);
    QVERIFY(de_novo.esperar_linha(linha_ok));
    QCOMPARE(ler(pastas.episodio()).toStdString(), c.corpo);
    QVERIFY(QDir(pastas.destino()).entryList({"*.part", "*.desc"}, QDir::Files).isEmpty());
    const auto pedidos = site.servidor.requisicoes();
    QVERIFY(!pedidos.empty() && pedidos.back().alvo == "/voz.mp3");
    QVERIFY(pedidos.back().cabecalhos.contains("range"));  // resumed, not started over
  }

  // One companion per working folder: a second one there ends at once and says so; one in
  // another folder runs; once the first has ended, its folder is free again.
  void segunda_copia_na_pasta_termina() {
    Site site(episodio());
    Pastas pastas, outras;
    Companheiro primeiro(pastas.trabalho.path(), site.servidor, *site.cert, {});
    QVERIFY(primeiro.esperar_linha(linha_ok));

    Companheiro segundo(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(segundo.terminar(), 3);
    QVERIFY(segundo.linhas().isEmpty());
    QVERIFY2(segundo.erros().contains(QStringLiteral("já está em execução nesta pasta")),
             "a second copy says why it ends");
    QCOMPARE(primeiro.processo().state(), QProcess::Running);

    Companheiro noutra(outras.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(noutra.terminar(), 0);

    primeiro.processo().terminate();
    QCOMPARE(primeiro.terminar(), 0);
    Companheiro depois(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(depois.terminar(), 0);
  }

  // Started as its systemd user unit starts it: the unit's command in the unit's working folder
  // (the home folder, %h). With no folder chosen it asks for one at every cycle; the folder the
  // window saves later takes effect at the next cycle, which downloads the missing episode; the
  // cycles after it leave the episode alone while it is there, and one fetches it again as soon
  // as it is gone.
  void como_a_sessao_o_inicia() {
    QFile arquivo_unidade(QStringLiteral(LIROVADEK_UNIDADE));
    QVERIFY(arquivo_unidade.open(QIODevice::ReadOnly));
    QString pasta_unidade, comando;
    for (const QString& linha : QString::fromUtf8(arquivo_unidade.readAll()).split(u'\n')) {
      if (linha.startsWith(u"WorkingDirectory=")) pasta_unidade = linha.section(u'=', 1);
      if (linha.startsWith(u"ExecStart=")) comando = linha.section(u'=', 1);
    }
    QCOMPARE(pasta_unidade, QStringLiteral("%h"));
    QStringList argumentos = comando.split(u' ', Qt::SkipEmptyParts);
    QVERIFY(!argumentos.isEmpty());
    QCOMPARE(argumentos.takeFirst(), QStringLiteral("/usr/bin/lirovadek-vigilante"));

    Site site(episodio());
    Pastas casa(false);  // the home folder
    Companheiro vigia(casa.trabalho.path(), site.servidor, *site.cert,
                      argumentos + QStringList{"--intervalo", "1"});
    QVERIFY(vigia.esperar_linha(linha_sem_pasta));
    QVERIFY(vigia.esperar_linha(linha_sem_pasta));  // and again at the next cycle
    QCOMPARE(site.pedidos(pagina.toStdString()), 0);

    casa.escolher();
    QVERIFY(vigia.esperar_linha(linha_atualizado));
    QVERIFY(vigia.esperar_linha(linha_ok));
    QCOMPARE(ler(casa.episodio()).toStdString(), episodio().corpo);
    QVERIFY(QFile::exists(casa.episodio() + ".registro"));
    for (int i = 0; i < 3; ++i) QVERIFY(vigia.esperar_linha(linha_atualizado));
    QCOMPARE(site.pedidos("/voz.mp3"), 1);

    QVERIFY(QFile::remove(casa.episodio()));
    QVERIFY(vigia.esperar_linha(linha_ok));
    QCOMPARE(site.pedidos("/voz.mp3"), 2);
    QCOMPARE(ler(casa.episodio()).toStdString(), episodio().corpo);
    vigia.processo().terminate();
    QCOMPARE(vigia.terminar(), 0);
  }

  // Each failure's line says why, after the status, in the operator's words; a page without an
  // MP3 link, which shows no status, gets a line of its own. For a scheduler every one of them is
  // a failure (exit code 1), and none leaves a file in the episode's place.
  void motivo_de_cada_falha_data() {
    QTest::addColumn<Falha>("caso");
    QTest::addColumn<QString>("linha");
    const auto erro = [](const char* motivo) {
      return QStringLiteral("Status: Erro de Conexão — ") + QString::fromUtf8(motivo);
    };
    QTest::newRow("página inacessível")
        << Falha{.host_fechado = true} << erro("página inacessível");
    QTest::newRow("página com erro") << Falha{.pagina = responder(500, "<html>erro</html>")}
                                     << erro("o site respondeu com erro");
    QTest::newRow("episódio com erro") << Falha{.episodio = responder(404, "<html>404</html>")}
                                       << erro("o site respondeu com erro");
    QTest::newRow("sem link de MP3")
        << Falha{.pagina = responder(200, "<html><a href=\"/sobre.html\">sobre</a></html>")}
        << QStringLiteral("Status: Nada baixado — a página não tem link de MP3");
    QTest::newRow("página de texto no lugar do episódio")
        << Falha{.episodio = responder(200, "<!DOCTYPE html><html>manutenção</html>",
                                       {{"Content-Type", "audio/mpeg"}})}
        << erro("uma página de texto veio no lugar do episódio");
    QTest::newRow("pasta que não existe")
        << Falha{.sem_destino = true} << erro("a pasta não pode ser gravada");
    // Every try cut before its first byte: it gives up after its five tries (15 s of waits).
    QTest::newRow("transferência que cai")
        << Falha{.cortes = {0, 0, 0, 0, 0, 0, 0, 0}} << erro("a transferência do episódio caiu");
    // The site's certificate not valid yet: the clock is behind, and the line says what it shows.
    QTest::newRow("certificado ainda não válido")
        << Falha{.vigencia = Vigencia::futuro}
        << erro("o relógio do computador está atrasado: DD/MM/AAAA");
    QTest::newRow("certificado expirado")
        << Falha{.vigencia = Vigencia::vencido}
        << erro("certificado expirado ou relógio adiantado: DD/MM/AAAA");
    // The page's is in order, the episode's host's has expired; its tries bring nothing either.
    QTest::newRow("certificado do episódio expirado")
        << Falha{.episodio_vencido = true}
        << erro("certificado expirado ou relógio adiantado: DD/MM/AAAA");
  }
  void motivo_de_cada_falha() {
    QFETCH(Falha, caso);
    QFETCH(QString, linha);
    ArquivoServido::Config arquivo = episodio();
    arquivo.cortes = caso.cortes;
    Site site(arquivo, caso.vigencia);
    if (caso.pagina) site.servidor.rota(pagina.toStdString(), caso.pagina);
    if (caso.episodio) site.servidor.rota("/voz.mp3", caso.episodio);
    Certificado confiados;  // the CA file the program is given: the site's, and any other's
    confiados.arquivo_cert = site.cert->arquivo_cert;
    std::unique_ptr<Servidor> outro;
    Ajustes ajustes;
    if (caso.host_fechado) {
      // A port nobody listens on any more.
      auto fechado = std::make_unique<Servidor>(site.cert);
      ajustes.host = QString::fromStdString(fechado->host());
    } else if (caso.episodio_vencido) {
      const auto cert_episodio = gerar_certificado(Vigencia::vencido);
      outro = std::make_unique<Servidor>(cert_episodio);
      outro->rota("/voz.mp3", site.arquivo.roteiro());
      site.servidor.rota(pagina.toStdString(), responder(200, "<html><a href=\"" + outro->origem() +
                                                                  "/voz.mp3\">baixar</a></html>"));
      confiados.arquivo_cert = site.cert->pasta + "/confiados.pem";
      escrever(QString::fromStdString(confiados.arquivo_cert),
               ler(QString::fromStdString(site.cert->arquivo_cert)) +
                   ler(QString::fromStdString(cert_episodio->arquivo_cert)));
    }
    Pastas pastas;
    if (caso.sem_destino)
      pasta_salva::gravar(pastas.trabalho.filePath("config_path.txt"),
                          pastas.trabalho.filePath("nao/existe"));
    const QDate antes = QDate::currentDate();
    Companheiro c(pastas.trabalho.path(), site.servidor, confiados, {"--uma-vez"}, ajustes);
    QCOMPARE(c.terminar(), 1);
    QVERIFY2(c.esperar_linha(com_a_data(linha, antes, QDate::currentDate())),
             qPrintable(c.linhas().join(u'\n')));
    QVERIFY(!QFile::exists(pastas.episodio()));
    if (outro) QCOMPARE(site.pedidos(pagina.toStdString()), 1);  // the page was read
  }

  // A clock behind the site's certificate is told as the first such failure comes, once: the
  // cycles failing the same way after it say nothing more of it (the count of failures still
  // warns, as for any failure).
  void relogio_atrasado_avisa_uma_vez() {
    Site site(episodio(), Vigencia::futuro);
    Pastas pastas;
    const QDate antes = QDate::currentDate();
    Companheiro vigia(pastas.trabalho.path(), site.servidor, *site.cert, {"--intervalo", "1"});
    const QString falha = QStringLiteral("Status: Erro de Conexão — o relógio do computador está "
                                         "atrasado: DD/MM/AAAA");
    const QString relogio = QStringLiteral("Aviso: o relógio do computador está atrasado (marca "
                                           "DD/MM/AAAA): acerte a data e a hora para o vigilante "
                                           "voltar a baixar.");
    const QString contagem = QStringLiteral("Aviso: o vigilante está falhando desde .*");
    QVERIFY2(vigia.esperar_linha(com_a_data(falha, antes, antes.addDays(1))),
             qPrintable(vigia.linhas().join(u'\n')));
    QVERIFY2(vigia.esperar_linha(com_a_data(relogio, antes, antes.addDays(1))),
             qPrintable(vigia.linhas().join(u'\n')));
    QVERIFY(vigia.esperar_linha(contagem));
    for (int i = 0; i < 2; ++i) QVERIFY(vigia.esperar_linha(linha_erro));
    vigia.processo().terminate();
    QCOMPARE(vigia.terminar(), 0);

    QStringList linhas = vigia.linhas();
    for (QString& l : linhas) l.remove(0, 9);  // the time
    const QRegularExpression aviso(u'^' + com_a_data(relogio, antes, QDate::currentDate()) + u'$');
    QCOMPARE(linhas.filter(aviso).size(), 1);
    // Right after the first failure's line; nothing reached the server over the refused
    // connections.
    QCOMPARE(linhas.indexOf(QRegularExpression(QStringLiteral("^Aviso: o relógio.*"))),
             linhas.indexOf(QRegularExpression(QStringLiteral("^Status: Erro de Conexão.*"))) + 1);
    QVERIFY(site.servidor.requisicoes().empty());
    // The watch's start and its end are lines of their own, the first and the last.
    QVERIFY2(linhas.front().startsWith(QStringLiteral("Vigilante iniciado (LirovaDek Sync ")),
             qPrintable(linhas.front()));
    QCOMPARE(linhas.back(), QStringLiteral("Vigilante encerrado"));
  }

  // Cycles that keep failing are told once, after the third in a row, with the reason and the
  // episode missing; the failures after it say nothing more; the first good cycle tells the
  // recovery, once. Each such line is also the notification of the Windows companion's icon.
  void avisa_uma_vez_e_a_volta_uma_vez() {
    Site site(episodio());
    site.servidor.rota(pagina.toStdString(), responder(503, "<html>fora do ar</html>"));
    Pastas pastas;
    Companheiro vigia(pastas.trabalho.path(), site.servidor, *site.cert, {"--intervalo", "1"});
    const QString falha = linha_erro;
    const QString alerta = QRegularExpression::escape(QStringLiteral(
                               "Aviso: o vigilante está falhando desde ")) +
                           QStringLiteral("\\d\\d:\\d\\d") +
                           QRegularExpression::escape(QStringLiteral(
                               " (3 falhas seguidas, a última: o site respondeu com erro); o "
                               "episódio não está na pasta!"));
    const QString volta = QRegularExpression::escape(
        QStringLiteral("Aviso: o vigilante voltou a funcionar; o episódio está na pasta."));
    for (int i = 0; i < 3; ++i) QVERIFY(vigia.esperar_linha(falha));
    QVERIFY2(vigia.esperar_linha(alerta), qPrintable(vigia.linhas().join(u'\n')));
    for (int i = 0; i < 3; ++i) QVERIFY(vigia.esperar_linha(falha));

    site.servidor.rota(pagina.toStdString(), responder(200, "<html><a href=\"" +
                                                                 site.servidor.origem() +
                                                                 "/voz.mp3\">baixar</a></html>"));
    QVERIFY(vigia.esperar_linha(linha_ok));
    QVERIFY(vigia.esperar_linha(volta));
    // Two more cycles, with the episode in place.
    for (int i = 0; i < 2; ++i) QVERIFY(vigia.esperar_linha(linha_atualizado));
    vigia.processo().terminate();
    QCOMPARE(vigia.terminar(), 0);

    const QStringList linhas = vigia.linhas();
    QCOMPARE(linhas.filter(QRegularExpression(QStringLiteral(" Aviso: "))).size(), 2);
    // The warning came right after the third failure of the run, not later.
    const qsizetype aviso = linhas.indexOf(QRegularExpression(QStringLiteral(".* Aviso: .*falhando.*")));
    QCOMPARE(linhas.mid(0, aviso).filter(QRegularExpression(QStringLiteral("Erro de Conexão"))).size(),
             3);
  }

  // --estado, the station's monitoring: each of its four answers from a working folder set up
  // by the companion's own runs, its one line and its exit code.
  void estado_para_o_monitoramento_data() {
    QTest::addColumn<bool>("com_pasta");
    QTest::addColumn<bool>("baixa_antes");  // a good cycle first saves the episode
    QTest::addColumn<int>("falhas");          // then a watch's failed cycles, the page answering 503
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("linha");  // the line's start
    QTest::newRow("sem pasta") << false << false << 0 << 3 << "UNKNOWN - nenhuma pasta escolhida";
    QTest::newRow("episódio na pasta") << true << true << 0 << 0 << "OK - episódio na pasta, de ";
    QTest::newRow("falhando, com o episódio")
        << true << true << 3 << 1 << "WARNING - o vigilante está falhando (3 falha(s) seguida(s)";
    QTest::newRow("falhando, sem o episódio")
        << true << false << 3 << 2
        << "CRITICAL - o episódio não está na pasta e o vigilante está falhando";
    QTest::newRow("nunca rodou") << true << false << 0 << 2
                                 << "CRITICAL - o episódio não está na pasta e o vigilante não "
                                    "está rodando (nenhum ciclo do vigilante registrado)";
  }
  void estado_para_o_monitoramento() {
    QFETCH(bool, com_pasta);
    QFETCH(bool, baixa_antes);
    QFETCH(int, falhas);
    QFETCH(int, codigo);
    QFETCH(QString, linha);
    Site site(episodio());
    Pastas pastas(com_pasta);
    if (baixa_antes) {
      Companheiro c(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
      QCOMPARE(c.terminar(), 0);
    }
    site.servidor.rota(pagina.toStdString(), responder(503, "<html>fora do ar</html>"));
    if (falhas > 0) {
      // A watch that fails cycle after cycle, ended once it has said so.
      Companheiro vigia(pastas.trabalho.path(), site.servidor, *site.cert, {"--intervalo", "1"});
      for (int i = 0; i < falhas; ++i) QVERIFY(vigia.esperar_linha(linha_erro));
      QVERIFY(vigia.esperar_linha(QStringLiteral("Aviso: o vigilante está falhando.*")));
      vigia.processo().terminate();
      QCOMPARE(vigia.terminar(), 0);
    }
    site.servidor.limpar_requisicoes();
    // Asked from another folder, as a monitoring agent runs it, pointed at the companion's.
    const QStringList antes = QDir(pastas.trabalho.path()).entryList(QDir::AllEntries | QDir::Hidden);
    QTemporaryDir agente;
    Companheiro estado(agente.path(), site.servidor, *site.cert,
                       {"--estado", "--pasta-de-trabalho", pastas.trabalho.path()});
    QCOMPARE(estado.terminar(), codigo);
    QCOMPARE(estado.linhas().size(), 1);
    QVERIFY2(estado.linhas().front().startsWith(linha), qPrintable(estado.linhas().front()));
    QVERIFY(estado.linhas().front().contains(QStringLiteral(" | idade_episodio=")));
    // It asked nothing of the site and wrote nothing, neither there nor where it ran.
    QVERIFY(site.servidor.requisicoes().empty());
    QCOMPARE(QDir(pastas.trabalho.path()).entryList(QDir::AllEntries | QDir::Hidden), antes);
    QVERIFY(QDir(agente.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }

  void estado_nao_toca_o_vigilante_em_execucao() {
    Site site(episodio());
    Pastas pastas;
    Companheiro vigia(pastas.trabalho.path(), site.servidor, *site.cert, {"--intervalo", "3600"});
    QVERIFY(vigia.esperar_linha(linha_ok));
    QTRY_VERIFY_WITH_TIMEOUT(
        situacao_salva::ler(QDir(pastas.trabalho.path()).filePath(SituacaoSalva::arquivo)) &&
            situacao_salva::ler(QDir(pastas.trabalho.path()).filePath(SituacaoSalva::arquivo))
                ->fim_ciclo.isValid(),
        espera_ms);
    Companheiro estado(pastas.trabalho.path(), site.servidor, *site.cert, {"--estado"});
    QCOMPARE(estado.terminar(), 0);
    QVERIFY2(estado.linhas().front().startsWith(QStringLiteral("OK - ")),
             qPrintable(estado.linhas().front()));
    // The running one still holds its folder: a second watch there ends at once.
    QCOMPARE(vigia.processo().state(), QProcess::Running);
    Companheiro segundo(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"});
    QCOMPARE(segundo.terminar(), 3);
    vigia.processo().terminate();
    QCOMPARE(vigia.terminar(), 0);
  }

  // Under systemd each line begins with its priority, for the journal (SyslogLevelPrefix=): the
  // program tells its standard output is the journal's stream by the device and inode that
  // JOURNAL_STREAM names. A JOURNAL_STREAM that names another stream (inherited by a program whose
  // output went elsewhere) and none at all both leave the lines bare.
  void prioridade_no_diario_data() {
    QTest::addColumn<QString>("stream");  // "saida": this run's output file; "outro": another
    QTest::addColumn<bool>("pagina_falha");
    QTest::addColumn<QStringList>("linhas");  // patterns, after the time
    // A cycle's beginning is routine: the journal files it under debug.
    const QString hora = QStringLiteral("\\d\\d:\\d\\d:\\d\\d ");
    QTest::newRow("sob o systemd, episódio salvo")
        << "saida" << false
        << QStringList{"<7>" + hora + linha_atualizado, "<6>" + hora + linha_ok};
    QTest::newRow("sob o systemd, falha")
        << "saida" << true << QStringList{"<7>" + hora + linha_atualizado, "<3>" + hora + linha_erro};
    QTest::newRow("JOURNAL_STREAM de outra saída")
        << "outro" << true << QStringList{hora + linha_atualizado, hora + linha_erro};
    QTest::newRow("sem JOURNAL_STREAM")
        << "" << true << QStringList{hora + linha_atualizado, hora + linha_erro};
  }
  void prioridade_no_diario() {
    QFETCH(QString, stream);
    QFETCH(bool, pagina_falha);
    QFETCH(QStringList, linhas);
    Site site(episodio());
    if (pagina_falha) site.servidor.rota(pagina.toStdString(), responder(500, "<html></html>"));
    Pastas pastas;
    const QString saida = pastas.trabalho.filePath("saida.txt");
    const QString outra = pastas.trabalho.filePath("outra.txt");
    escrever(saida, {});
    escrever(outra, {});
    const auto dispositivo_inode = [](const QString& arquivo) {
      struct stat e {};
      if (::stat(QFile::encodeName(arquivo).constData(), &e) != 0) return QString();
      return QStringLiteral("%1:%2").arg(e.st_dev).arg(e.st_ino);
    };
    Ajustes ajustes;
    ajustes.arquivo_saida = saida;
    if (!stream.isEmpty()) ajustes.journal_stream = dispositivo_inode(stream == u"saida" ? saida : outra);
    Companheiro c(pastas.trabalho.path(), site.servidor, *site.cert, {"--uma-vez"}, ajustes);
    QCOMPARE(c.terminar(), pagina_falha ? 1 : 0);
    const QStringList escritas = QString::fromUtf8(ler(saida)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(escritas.size(), linhas.size());
    for (qsizetype i = 0; i < linhas.size(); ++i)
      QVERIFY2(QRegularExpression(u'^' + linhas[i] + u'$').match(escritas[i]).hasMatch(),
               qPrintable(escritas[i]));
  }
};

QTEST_GUILESS_MAIN(TesteCompanheiro)
#include "teste_companheiro.moc"
