// An episode over a link that drops: the program's engine beside curl resuming with `-C -`,
// against one local HTTPS server (the tests' own, serving ranges and validators) that resets the
// connection every so many bytes. For each run: wall time, bytes of the body the server sent,
// and how many presses (program) or curl runs it took; the saved file is compared byte for byte.
//
//   bench_retomada [MiB=100] [corte_MiB=10] [pares=3]
//
// The program runs with its shipped settings (a try that brings bytes is followed by the first
// wait, 1 s; it gives up after 5 tries in a row that bring nothing), and again with no wait
// between tries (what the transfers themselves cost), the destination folder on tmpfs; should a
// job end with the failure status it is pressed again, as the user (or the watchdog's next
// cycle) would, and the presses are counted. curl runs as a child process:
//   laco:   `curl -C - -o F URL` again until it exits 0, no wait between runs;
//   retry:  one `curl -C - --retry 20 --retry-all-errors --retry-delay 1 -o F URL`.

#include "apoio/roteiro_arquivo.h"
#include "apoio/servidor_teste.h"
#include "apoio/ouvinte_simples.h"
#include "retrieval/motor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using relogio = std::chrono::steady_clock;


double segundos(relogio::duration d) { return std::chrono::duration<double>(d).count(); }

int executar(const std::vector<std::string>& args) {
  const pid_t filho = fork();
  if (filho == 0) {
    std::freopen("/dev/null", "w", stderr);  // curl's word on each reset
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    execvp(v[0], v.data());
    _exit(127);
  }
  int estado = 0;
  waitpid(filho, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128;
}

bool igual(const QString& arquivo, const std::string& corpo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly) || f.size() != static_cast<qint64>(corpo.size())) return false;
  constexpr qint64 bloco = 1 << 20;
  for (qint64 pos = 0; pos < f.size(); pos += bloco) {
    const QByteArray b = f.read(bloco);
    if (std::string_view(b.constData(), static_cast<std::size_t>(b.size())) !=
        std::string_view(corpo).substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(b.size())))
      return false;
  }
  return true;
}

struct Rodada {
  double parede = 0;
  std::uint64_t enviados = 0;
  int vezes = 0;
  bool inteiro = false;
};

void imprimir(const char* quem, std::vector<Rodada> r) {
  std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.parede < b.parede; });
  const Rodada& m = r[r.size() / 2];
  bool todos = true;
  for (auto& x : r) todos = todos && x.inteiro;
  std::printf("%s parede_s=%.3f min_s=%.3f max_s=%.3f enviados_mib=%.2f vezes=%d inteiro=%s\n",
              quem, m.parede, r.front().parede, r.back().parede,
              static_cast<double>(m.enviados) / (1 << 20), m.vezes, todos ? "sim" : "NAO");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const std::uint64_t corte = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10;
  const int pares = argc > 3 ? std::atoi(argv[3]) : 3;

  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::string corpo(mib << 20, '\0');
  QRandomGenerator gerador(2026);
  for (std::size_t i = 0; i < corpo.size(); i += 4) {
    const quint32 v = gerador.generate();
    std::memcpy(corpo.data() + i, &v, std::min<std::size_t>(4, corpo.size() - i));
  }
  teste::ArquivoServido::Config c;
  c.corpo = corpo;
  c.etag = "\"episodio-1\"";
  c.corte_a_cada = corte << 20;
  teste::ArquivoServido arquivo(c);
  const auto cert = teste::gerar_certificado();
  {
    teste::Servidor servidor(cert);
    servidor.rota("/voz.mp3", arquivo.roteiro());
    servidor.rota("/pagina", teste::responder(200, "<html><a href=\"" + servidor.origem() +
                                                        "/voz.mp3\">baixar</a></html>"));
    const std::string url = servidor.origem() + "/voz.mp3";
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir pasta(base + QStringLiteral("/lirovadek-retomada-XXXXXX"));
    const QString destino = pasta.filePath(QStringLiteral("VOZ_DO_BRASIL.mp3"));
    const std::string arquivo_curl = pasta.filePath(QStringLiteral("curl.mp3")).toStdString();
    QDir::setCurrent(pasta.path());  // the program's record of saved episodes goes there too

    std::vector<Rodada> programa, sem_espera, laco, retry;
    for (int i = 0; i < pares; ++i) {
      const bool programa_primeiro = i % 2 == 0;
      for (int lado = 0; lado < 2; ++lado) {
        if ((lado == 0) == programa_primeiro) {
         for (const bool esperas : {true, false}) {
          QFile::remove(destino);
          teste::OuvinteSimples tela;
          tela.endereco = QString::fromStdString(servidor.origem() + "/pagina");
          Configuracoes cfg;
          cfg.host_radio = QString::fromStdString(servidor.host());
          cfg.arquivo_ca = QString::fromStdString(cert->arquivo_cert);
          if (!esperas) cfg.espera_retomada = std::chrono::milliseconds(0);
          Motor motor(cfg, tela, [&] { return tela.pedido(motor, Origem::vigilante_janela); });
          motor.pasta_selecionada.definir(pasta.path());
          Rodada r;
          const std::uint64_t antes = arquivo.enviados();
          const auto inicio = relogio::now();
          QString status;
          do {
            status = tela.baixar(motor);
            ++r.vezes;
          } while (status != teste::salvo_padrao && r.vezes < 20);
          r.parede = segundos(relogio::now() - inicio);
          r.enviados = arquivo.enviados() - antes;
          r.inteiro = igual(destino, corpo);
          (esperas ? programa : sem_espera).push_back(r);
         }
        } else {
          for (const bool com_retry : {false, true}) {
            std::remove(arquivo_curl.c_str());
            Rodada r;
            const std::uint64_t antes = arquivo.enviados();
            const auto inicio = relogio::now();
            std::vector<std::string> args{"curl", "-sS", "-C", "-", "--cacert", cert->arquivo_cert,
                                          "-o", arquivo_curl};
            if (com_retry) {
              for (const char* a : {"--retry", "20", "--retry-all-errors", "--retry-delay", "1"})
                args.emplace_back(a);
              args.push_back(url);
              executar(args);
              r.vezes = 1;
            } else {
              args.push_back(url);
              while (executar(args) != 0 && r.vezes < 50) ++r.vezes;
              ++r.vezes;
            }
            r.parede = segundos(relogio::now() - inicio);
            r.enviados = arquivo.enviados() - antes;
            r.inteiro = igual(QString::fromStdString(arquivo_curl), corpo);
            (com_retry ? retry : laco).push_back(r);
          }
        }
      }
    }
    std::printf("episodio_mib=%llu corte_mib=%llu pares=%d\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(corte), pares);
    imprimir("programa", programa);
    imprimir("programa_sem_espera", sem_espera);
    imprimir("curl_laco", laco);
    imprimir("curl_retry", retry);
  }
  curl_global_cleanup();
  return 0;
}
