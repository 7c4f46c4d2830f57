// The whole-job benchmark's driver: the program's own window and engine, pressed without a
// mouse, with the measurements taken in-process. tarefa_inteira.sh runs it beside plain curl.
//
//   bench_tarefa tarefa HOST CA URL_PAGINA PASTA
//       builds the window as the program does, pointed at HOST (and trusting CA), saves PASTA as
//       the chosen folder in ./config_path.txt, sets the page address, clicks BAIXAR and exits
//       once the status line says OK. Prints, in key=value form: wall time from the click to
//       OK, the process's CPU time over the same span, its resident size before the click and
//       its peak during the job, how much of the growth at the end is anonymous memory and how
//       much pages of mapped files (libraries' code run for the first time), the longest the UI
//       thread went without running its event loop, and how many times the bar changed.
//   bench_tarefa ciclo HOST CA URL_PAGINA PASTA
//       the same, but switches VIGILANTE 24H on instead of clicking BAIXAR, and exits once its
//       first cycle's job has shown its outcome (OK or the failure) in the status line.
//   bench_tarefa medir COMMAND...
//       runs COMMAND and prints its wall time, CPU time and peak resident size.

#include "app/interruptor.h"
#include "app/lirovadek_ebc.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

using relogio = std::chrono::steady_clock;

double segundos(relogio::duration d) { return std::chrono::duration<double>(d).count(); }

double cpu_de(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double cpu_proprio() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return cpu_de(r);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* campo) {
  std::ifstream f("/proc/self/status");
  std::string linha;
  const std::string prefixo = std::string(campo) + ":";
  while (std::getline(f, linha))
    if (linha.rfind(prefixo, 0) == 0) return std::stol(linha.substr(prefixo.size()));
  return -1;
}

// Resets the peak resident size to the current one, so VmHWM afterwards is the job's own peak.
void zerar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

int tarefa(int argc, char** argv, bool ciclo) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_tarefa tarefa|ciclo HOST CA URL_PAGINA PASTA\n");
    return 2;
  }
  {
    std::ofstream config("config_path.txt");
    config << argv[5];
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int resultado = 1;
  {
    int argc_qt = 1;
    QApplication aplicacao(argc_qt, argv);
    Configuracoes cfg;
    cfg.host_radio = QString::fromUtf8(argv[2]);
    cfg.arquivo_ca = QString::fromUtf8(argv[3]);
    LirovaDekEBC janela(cfg);
    janela.entry_url->setText(QString::fromUtf8(argv[4]));
    janela.show();

    int mudancas_barra = 0;
    QObject::connect(janela.progress_bar, &QProgressBar::valueChanged,
                     [&] { ++mudancas_barra; });

    // A press's job ends by enabling the button again, after its status line (below). A cycle's
    // leaves the button as it was; its end is the outcome in the status line.
    // A cycle's leaves the button as it was; its end is the outcome in the status line.
    std::function<void()> ao_fim;
    const auto fim_do_ciclo = [&] {
      const QString status = janela.status_label->text();
      if (ciclo && ao_fim && (status.endsWith(QStringLiteral("OK!")) ||
                              status == QStringLiteral("Status: Erro de Conexão")))
        std::exchange(ao_fim, nullptr)();
    };

    // The UI thread's longest absence from its event loop, seen by a timer that asks to run
    // every few milliseconds: a gap between two runs beyond the interval is time spent elsewhere.
    constexpr auto passo_relogio = std::chrono::milliseconds(5);
    relogio::time_point ultima_volta{};
    relogio::duration maior_pausa{};
    QTimer sentinela;
    sentinela.setTimerType(Qt::PreciseTimer);
    sentinela.setInterval(passo_relogio);
    QObject::connect(&sentinela, &QTimer::timeout, [&] {
      const auto agora = relogio::now();
      if (ultima_volta != relogio::time_point{})
        maior_pausa = std::max(maior_pausa, agora - ultima_volta - passo_relogio);
      ultima_volta = agora;
      fim_do_ciclo();
    });

    relogio::time_point inicio{};
    double cpu_inicio = 0;
    long rss_antes = 0, anon_antes = 0, arquivos_antes = 0;
    // A press's job ends by enabling the button again, after its status line: that is the end.
    struct Fim : QObject {
      std::function<void()> ao_fim;
      bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() == QEvent::EnabledChange && static_cast<QWidget*>(alvo)->isEnabled())
          ao_fim();
        return false;
      }
    } fim;
    ao_fim = [&] {
      const auto parede = relogio::now() - inicio;
      const double cpu = cpu_proprio() - cpu_inicio;
      sentinela.stop();
      const QString status = janela.status_label->text();
      std::printf("parede_s=%.4f cpu_s=%.4f rss_antes_kib=%ld rss_pico_kib=%ld "
                  "anon_mais_kib=%ld arquivos_mais_kib=%ld "
                  "pausa_ui_ms=%.1f mudancas_barra=%d status=\"%s\"\n",
                  segundos(parede), cpu, rss_antes, status_kib("VmHWM"),
                  status_kib("RssAnon") - anon_antes, status_kib("RssFile") - arquivos_antes,
                  std::chrono::duration<double, std::milli>(maior_pausa).count(), mudancas_barra,
                  status.toUtf8().constData());
      std::fflush(stdout);
      resultado = status.endsWith(QStringLiteral("OK!")) ? 0 : 1;
      aplicacao.quit();
    };
    fim.ao_fim = [&] {
      if (!ciclo && ao_fim) std::exchange(ao_fim, nullptr)();
    };
    janela.btn_baixar->installEventFilter(&fim);

    QTimer::singleShot(0, [&] {
      zerar_pico();
      rss_antes = status_kib("VmRSS");
      anon_antes = status_kib("RssAnon");
      arquivos_antes = status_kib("RssFile");
      sentinela.start();
      cpu_inicio = cpu_proprio();
      inicio = relogio::now();
      if (ciclo) janela.switch_auto->click();
      else janela.btn_baixar->click();
    });
    aplicacao.exec();
  }
  curl_global_cleanup();
  return resultado;
}

// Forks and runs `argv`, timed until it ends, with its CPU time and peak resident size.
struct Medida {
  double parede = 0, cpu = 0;
  long rss_pico_kib = 0;
  int status = -1;
};

Medida executar(const std::vector<std::string>& args) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  const auto inicio = relogio::now();
  const pid_t filho = fork();
  if (filho == 0) {
    dup2(tubo[1], STDOUT_FILENO);
    close(tubo[0]);
    close(tubo[1]);
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    execvp(v[0], v.data());
    _exit(127);
  }
  close(tubo[1]);
  Medida m;
  char lixo[4096];
  while (read(tubo[0], lixo, sizeof lixo) > 0) {
  }
  int estado = 0;
  rusage r{};
  wait4(filho, &estado, 0, &r);
  m.parede = segundos(relogio::now() - inicio);
  close(tubo[0]);
  m.cpu = cpu_de(r);
  m.rss_pico_kib = r.ru_maxrss;
  m.status = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128;
  return m;
}

int medir(int argc, char** argv) {
  std::vector<std::string> args(argv + 2, argv + argc);
  if (args.empty()) return 2;
  const Medida m = executar(args);
  std::printf("parede_s=%.4f cpu_s=%.4f rss_pico_kib=%ld status=%d\n", m.parede, m.cpu,
              m.rss_pico_kib, m.status);
  return m.status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "tarefa" || modo == "ciclo") return tarefa(argc, argv, modo == "ciclo");
  if (modo == "medir") return medir(argc, argv);
  std::fprintf(stderr, "usage: bench_tarefa tarefa|ciclo|medir CMD...\n");
  return 2;
}
