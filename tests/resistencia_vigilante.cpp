// Months of "VIGILANTE 24H" in a few seconds: the real watchdog loop and fetch job, at a
// shortened interval, against a local server that mixes every day's trouble (a new episode link,
// error pages, stalls, resets, an episode cut short, and on every other day a larger episode
// whose connection is reset every megabyte, which is resumed), while the file keeps being moved
// away as the playout system does. At cycle 100 and at the end it measures the process: resident memory,
// open file descriptors, threads, and temporary files left in the folder. It fails when any of
// the last three grew at all, or memory by more than 1 MiB, or when more than one partial (with
// its description) was ever seen at the start of a cycle.
//
//   resistencia_vigilante [--ciclos N] [--sem-memoria]
//
// The server runs in a child process, so that only the program's own resources are counted.

#include "apoio/ajuda_teste.h"
#include "apoio/roteiro_arquivo.h"
#include "apoio/servidor_teste.h"
#include "retrieval/eventos.h"
#include "retrieval/motor.h"

#include <QCoreApplication>
#include <QDir>

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

using namespace std::chrono_literals;

namespace {

// What the server does for the k-th page request and the k-th episode request.
teste::Roteiro pagina(std::atomic<int>& k, std::string origem) {
  return [&k, origem](const teste::Requisicao&, teste::Canal& canal) {
    const int n = k++;
    if (n % 13 == 7) return teste::responder(503, "<html>manutencao</html>")({}, canal);
    if (n % 17 == 3) {  // reset in the middle of the page
      canal.enviar("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<html><body><p>");
      return canal.resetar();
    }
    if (n % 37 == 11) {  // stalls past the time-out
      canal.enviar("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<html>");
      canal.pausar(2s);
      return;
    }
    // A new episode every 25 pages: the day changes. Every other day's is served with a
    // validator and ranges, over a connection reset every megabyte.
    const int dia = n / 25;
    const std::string link =
        origem + (dia % 2 ? "/retomar/" : "/ep/") + std::to_string(dia % 4) + ".mp3";
    teste::responder(200, "<html><body><a href='/x.html'>x</a><a href='" + link +
                              "'>baixar</a>" + std::string(4000, ' ') + "</body></html>",
                     {{"Content-Type", "text/html; charset=utf-8"}})({}, canal);
  };
}

teste::Roteiro episodio(std::atomic<int>& k, int qual) {
  return [&k, qual](const teste::Requisicao&, teste::Canal& canal) {
    const std::string corpo(64 * 1024 + qual, static_cast<char>('a' + qual));
    canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                 std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n");
    if (k++ % 9 == 4) {  // cut short
      canal.enviar(corpo.substr(0, corpo.size() / 2));
      return canal.resetar();
    }
    canal.enviar(corpo);
  };
}

// The server's process: serves until its parent closes the pipe.
[[noreturn]] void servir(int escrever_porta, int esperar_fim) {
  std::atomic<int> paginas{0}, episodios{0};
  std::vector<std::unique_ptr<teste::ArquivoServido>> retomaveis;
  for (int i = 0; i < 4; ++i) {
    teste::ArquivoServido::Config c;
    c.corpo = std::string(3 * 1024 * 1024 + i, static_cast<char>('A' + i));
    c.etag = "\"r" + std::to_string(i) + "\"";
    c.corte_a_cada = 1024 * 1024;
    retomaveis.push_back(std::make_unique<teste::ArquivoServido>(std::move(c)));
  }
  {
    teste::Servidor servidor;
    for (int i = 0; i < 4; ++i)
      servidor.rota("/retomar/" + std::to_string(i) + ".mp3", retomaveis[i]->roteiro());
    servidor.rota("/pagina", pagina(paginas, servidor.origem()));
    for (int i = 0; i < 4; ++i)
      servidor.rota("/ep/" + std::to_string(i) + ".mp3", episodio(episodios, i));
    const std::uint16_t porta = servidor.porta();
    if (::write(escrever_porta, &porta, sizeof porta) != sizeof porta) std::_Exit(3);
    ::close(escrever_porta);
    char c;
    while (::read(esperar_fim, &c, 1) > 0) {}
    // Requests are only kept for tests that look at them; clearing also bounds this process.
    servidor.limpar_requisicoes();
  }
  std::_Exit(0);
}

struct Medida {
  long rss_kib = 0;
  int descritores = 0;
  int threads = 0;
  int parciais = 0;    // temporary files, partials and their descriptions together
  int so_parciais = 0;  // partials alone
};

long campo_status(const char* nome) {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.rfind(nome, 0) == 0) return std::strtol(linha.c_str() + std::strlen(nome), nullptr, 10);
  return -1;
}

Medida medir(const QString& pasta) {
  Medida m;
  m.rss_kib = campo_status("VmRSS:");
  m.threads = static_cast<int>(campo_status("Threads:"));
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++m.descritores;
  m.so_parciais = static_cast<int>(teste::parciais(pasta).size());
  m.parciais = static_cast<int>(
      QDir(pasta).entryList({"*.part", "*.desc"}, QDir::Files | QDir::Hidden).size());
  return m;
}

void imprimir(int ciclo, const Medida& m) {
  std::printf("ciclo %5d: memoria residente %6ld KiB, descritores %3d, threads %2d, "
              "temporarios %d\n",
              ciclo, m.rss_kib, m.descritores, m.threads, m.parciais);
  std::fflush(stdout);
}

// The front end, as the loop sees it: each cycle's beginning is told. That is where the
// process is measured (no transfer is under way then) and where the playout system takes the
// file away, every third cycle.
class TelaDeResistencia : public Ouvinte {
 public:
  TelaDeResistencia(QString arquivo, QString pasta, int ciclos)
      : arquivo_(std::move(arquivo)), pasta_(std::move(pasta)), ciclos_(ciclos) {}

  std::optional<PedidoTrabalho> pedido() const {
    return PedidoTrabalho{endereco, QStringLiteral("VOZ_DO_BRASIL"), pasta_,
                          Origem::vigilante_janela};
  }
  bool progresso(const Progresso&) override { return true; }
  void terminou(Origem, const Desfecho& desfecho) override {
    if (std::holds_alternative<desfecho::Salvo>(desfecho)) {
      ++salvos;
      // One of the large episodes: whole, in its own bytes.
      QFile f(arquivo_);
      if (f.open(QIODevice::ReadOnly)) {
        const QByteArray primeiro = f.read(1);
        const int i = primeiro.isEmpty() ? -1 : primeiro[0] - 'A';
        if (i >= 0 && i < 4) {
          if (f.size() == 3 * 1024 * 1024 + i) ++salvos_grandes;
          else ++grandes_errados;
        }
      }
    } else if (std::holds_alternative<desfecho::Falhou>(desfecho)) {
      ++falhas;
    }
  }
  bool ciclo_iniciado(const QDateTime&) override {
    const int ciclo = ++ciclo_;
    {
      const Medida agora = medir(pasta_);
      mais_parciais = std::max(mais_parciais.load(), agora.so_parciais);
      mais_temporarios = std::max(mais_temporarios.load(), agora.parciais);
    }
    if (ciclo == 100) inicio = medir(pasta_);
    if (ciclo > ciclos_) {
      fim = medir(pasta_);
      std::lock_guard trava(mutex_);
      terminou_ = true;
      acabou_.notify_all();
      return false;  // as a closed window: the loop ends here
    }
    if (ciclo % 3 == 0) QFile::remove(arquivo_);
    return true;
  }
  void esperar() {
    std::unique_lock trava(mutex_);
    acabou_.wait(trava, [&] { return terminou_; });
  }

  QString endereco;
  Medida inicio, fim;
  std::atomic<int> salvos{0}, falhas{0};
  std::atomic<int> mais_parciais{0}, mais_temporarios{0};  // the most seen at a cycle's start
  std::atomic<int> salvos_grandes{0}, grandes_errados{0};

 private:
  const QString arquivo_, pasta_;
  const int ciclos_;
  std::atomic<int> ciclo_{0};
  std::mutex mutex_;
  std::condition_variable acabou_;
  bool terminou_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int ciclos = 2000;
  bool com_memoria = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ciclos") == 0 && i + 1 < argc) ciclos = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--sem-memoria") == 0) com_memoria = false;
    else {
      std::fprintf(stderr, "uso: %s [--ciclos N] [--sem-memoria]\n", argv[0]);
      return 2;
    }
  }
  if (ciclos < 101) ciclos = 101;

  // The server's process is forked before this one starts any thread.
  int porta_pipe[2], fim_pipe[2];
  if (::pipe(porta_pipe) != 0 || ::pipe(fim_pipe) != 0) return 3;
  const pid_t filho = ::fork();
  if (filho < 0) return 3;
  if (filho == 0) {
    ::close(porta_pipe[0]);
    ::close(fim_pipe[1]);
    servir(porta_pipe[1], fim_pipe[0]);
  }
  ::close(porta_pipe[1]);
  ::close(fim_pipe[0]);
  std::uint16_t porta = 0;
  if (::read(porta_pipe[0], &porta, sizeof porta) != sizeof porta) return 3;
  ::close(porta_pipe[0]);

  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int resultado = 0;
  {
    teste::PastaDeTrabalho trabalho;
    QTemporaryDir destino;
    TelaDeResistencia tela(destino.filePath("VOZ_DO_BRASIL.mp3"), destino.path(), ciclos);
    const std::string host = "127.0.0.1:" + std::to_string(porta);
    tela.endereco = QString::fromStdString("http://" + host + "/pagina");

    Configuracoes cfg;
    cfg.host_radio = QString::fromStdString(host);
    cfg.tempo_pagina = 300ms;
    cfg.tempo_episodio = 300ms;
    cfg.intervalo_vigilante = 1ms;
    cfg.espera_retomada = 1ms;
    {
      Motor motor(cfg, tela, [&] { return tela.pedido(); });
      motor.pasta_selecionada.definir(destino.path());
      motor.auto_mode = true;
      motor.vigilante().ligar();
      tela.esperar();
      motor.auto_mode = false;
    }

    imprimir(100, tela.inicio);
    imprimir(ciclos, tela.fim);
    std::printf("episodios grandes (resetados a cada MiB) salvos inteiros %d\n",
                tela.salvos_grandes.load());
    std::printf("episodios salvos %d, falhas mostradas %d, no maximo %d parcial(is) e %d "
                "temporario(s) no inicio de um ciclo\n",
                tela.salvos.load(), tela.falhas.load(), tela.mais_parciais.load(),
                tela.mais_temporarios.load());
    const long cresceu = tela.fim.rss_kib - tela.inicio.rss_kib;
    auto falhou = [&](bool cond, const char* o_que) {
      if (!cond) return;
      std::printf("FALHOU: %s\n", o_que);
      resultado = 1;
    };
    falhou(tela.fim.descritores > tela.inicio.descritores, "os descritores abertos cresceram");
    falhou(tela.fim.threads > tela.inicio.threads, "as threads cresceram");
    // A partial that can be resumed may wait for the next cycle, with its description; one per
    // episode at most, and never more.
    falhou(tela.mais_parciais > 1 || tela.mais_temporarios > 2,
           "mais de um arquivo parcial na pasta");
    falhou(tela.fim.parciais > std::max(tela.inicio.parciais, 2),
           "sobraram arquivos temporarios na pasta");
    falhou(com_memoria && cresceu > 1024, "a memoria residente cresceu mais de 1 MiB");
    falhou(tela.salvos == 0 || tela.falhas == 0, "a mistura de casos nao aconteceu");
    falhou(tela.salvos_grandes == 0, "nenhum episodio de conexao resetada foi salvo");
    falhou(tela.grandes_errados > 0, "um episodio de conexao resetada foi salvo incompleto");
    std::printf("memoria residente cresceu %ld KiB entre o ciclo 100 e o fim\n", cresceu);
  }
  ::close(fim_pipe[1]);
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  curl_global_cleanup();
  std::printf("%s\n", resultado == 0 ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return resultado;
}
