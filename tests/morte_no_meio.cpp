// A program killed in the middle of an episode (SIGKILL: no cleanup at all) leaves a partial
// that the next start resumes. Three processes: the server, the program that is killed, and this
// one, which starts the program again over the same folder once the first is dead (the lock file
// the dead one left holds nobody back).
//
// The server stalls the first answer after 600 KiB, and cuts any later answer that starts at
// byte 0 before it sends anything, so only a resumed transfer can bring the episode.

#include "apoio/ajuda_teste.h"
#include "apoio/roteiro_arquivo.h"
#include "apoio/servidor_teste.h"
#include "apoio/ouvinte_simples.h"
#include "retrieval/motor.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t tamanho = 2 * 1024 * 1024 + 3;
constexpr std::size_t parada = 600 * 1024;

std::string corpo() {
  std::string b(tamanho, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
  return b;
}

[[noreturn]] void servir(int escrever_porta, int esperar_fim) {
  teste::ArquivoServido::Config c;
  c.corpo = corpo();
  c.etag = "\"morte\"";
  c.cortes = {parada, 0};
  c.corte = teste::ArquivoServido::Config::Corte::parar;
  teste::ArquivoServido arquivo(c);
  {
    teste::Servidor servidor;
    servidor.rota("/voz.mp3", arquivo.roteiro());
    servidor.rota("/pagina", teste::responder(200, "<html><a href=\"" + servidor.origem() +
                                                        "/voz.mp3\">baixar</a></html>"));
    const std::uint16_t porta = servidor.porta();
    if (::write(escrever_porta, &porta, sizeof porta) != sizeof porta) std::_Exit(3);
    char c2;
    while (::read(esperar_fim, &c2, 1) > 0) {}
  }
  std::_Exit(0);
}


// One run of the program over `pasta`: a press of the button.
QString rodar(int argc, char** argv, std::uint16_t porta, const QString& pasta) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QString status;
  {
    teste::OuvinteSimples tela;
    const std::string host = "127.0.0.1:" + std::to_string(porta);
    tela.endereco = QString::fromStdString("http://" + host + "/pagina");
    Configuracoes cfg;
    cfg.host_radio = QString::fromStdString(host);
    cfg.tempo_episodio = 2s;  // the second answer, if ever asked from 0, stalls: fail soon
    Motor motor(cfg, tela, [&] { return tela.pedido(motor, Origem::vigilante_janela); });
    motor.pasta_selecionada.definir(pasta);
    status = tela.baixar(motor);
  }
  curl_global_cleanup();
  return status;
}

int falhou(const char* o_que) {
  std::printf("FALHOU: %s\n0 passed, 1 failed\n", o_que);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Both children are forked before this process starts any thread.
  int porta_pipe[2], fim_pipe[2];
  if (::pipe(porta_pipe) != 0 || ::pipe(fim_pipe) != 0) return 3;
  const pid_t servidor = ::fork();
  if (servidor < 0) return 3;
  if (servidor == 0) {
    ::close(porta_pipe[0]);
    ::close(fim_pipe[1]);
    servir(porta_pipe[1], fim_pipe[0]);
  }
  ::close(porta_pipe[1]);
  ::close(fim_pipe[0]);
  std::uint16_t porta = 0;
  if (::read(porta_pipe[0], &porta, sizeof porta) != sizeof porta) return 3;

  char modelo[] = "/tmp/lirovadek-morte-XXXXXX";
  if (!::mkdtemp(modelo)) return 3;
  const fs::path trabalho = modelo;
  const fs::path pasta = trabalho / "destino";
  fs::create_directories(pasta);
  const QString qpasta = QString::fromStdString(pasta.string());

  const pid_t programa = ::fork();
  if (programa < 0) return 3;
  if (programa == 0) {
    ::chdir(trabalho.c_str());
    rodar(argc, argv, porta, qpasta);  // stalls until killed
    std::_Exit(0);
  }

  // Until the partial holds what the write buffer has let through (256 KiB), and its
  // description is there.
  bool pronto = false;
  for (int i = 0; i < 6000 && !pronto; ++i) {
    std::this_thread::sleep_for(10ms);
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(pasta, erro)) {
      const std::string nome = e.path().filename().string();
      if (nome.ends_with(".part") && fs::file_size(e.path(), erro) >= 256 * 1024 &&
          fs::exists(fs::path(e.path()) += ".desc", erro))
        pronto = true;
    }
  }
  ::kill(programa, SIGKILL);
  int estado = 0;
  ::waitpid(programa, &estado, 0);
  if (!pronto) return falhou("o programa nao chegou a escrever o parcial");
  // The killed program's lock file is still there; its lock went with the process.
  if (!fs::exists(pasta / "VOZ_DO_BRASIL.mp3.lock")) return falhou("o programa morto nao deixou a trava");

  ::chdir(trabalho.c_str());
  const QString status = rodar(argc, argv, porta, qpasta);
  ::close(fim_pipe[1]);
  ::waitpid(servidor, &estado, 0);

  QFile f(QString::fromStdString((pasta / "VOZ_DO_BRASIL.mp3").string()));
  const QByteArray salvo = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  const QStringList sobras = QDir(qpasta).entryList({"*.part", "*.desc", "*.lock"}, QDir::Files);
  std::error_code erro;
  fs::remove_all(trabalho, erro);
  std::printf("desfecho depois do reinicio: %s\n", status.toUtf8().constData());
  if (status != teste::salvo_padrao) return falhou("nao salvou");
  if (salvo.toStdString() != corpo()) return falhou("o episodio salvo nao e o do servidor");
  if (!sobras.isEmpty()) return falhou("sobraram arquivos temporarios");
  std::printf("1 passed, 0 failed\n");
  return 0;
}
