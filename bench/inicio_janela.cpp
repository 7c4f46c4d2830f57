// Start-up as a double-click pays it: from the exec of a program to its top-level window mapped
// on the X server, and to the first drawing into it, for several programs in turn.
//
//   bench_inicio ROUNDS NAME=PROGRAM [NAME=PROGRAM...]
//
// DISPLAY must name an X server with no window manager (Xvfb), so a map request maps at once.
// Each round runs every program once, in an order that rotates from round to round, in a
// throwaway working folder; one round more, first and left out, warms the page cache and
// fontconfig's. The driver watches the root window's children as an X client of its own: the
// time is taken from just before fork to the MapNotify of the program's first top-level window
// that is not override-redirect ("mapeada"), and to the first Damage report on it that comes
// after the map ("pintada": the program has put its first frame there). Then the program is
// killed. Prints one line per run: NAME mapeada_ms=… pintada_ms=…
//
// The times come from the X server's events as they reach this client, so they include the
// server's own latency; every program pays the same.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using relogio = std::chrono::steady_clock;

double ms(relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Programa {
  std::string nome, caminho;
};

struct Medida {
  double mapeada = -1, pintada = -1;
};

class Observador {
 public:
  Observador() {
    conexao = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conexao)) {
      std::fprintf(stderr, "bench_inicio: no X server at DISPLAY\n");
      std::exit(2);
    }
    raiz = xcb_setup_roots_iterator(xcb_get_setup(conexao)).data->root;
    const uint32_t mascara = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conexao, raiz, XCB_CW_EVENT_MASK, &mascara);
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conexao, &xcb_damage_id);
    if (!damage || !damage->present) {
      std::fprintf(stderr, "bench_inicio: the X server has no DAMAGE extension\n");
      std::exit(2);
    }
    evento_damage = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(
        conexao, xcb_damage_query_version(conexao, XCB_DAMAGE_MAJOR_VERSION,
                                          XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    xcb_flush(conexao);
  }
  ~Observador() { xcb_disconnect(conexao); }

  Medida medir(const Programa& p, const std::filesystem::path& pasta) {
    Medida m;
    const auto inicio = relogio::now();
    const pid_t filho = fork();
    if (filho == 0) {
      if (chdir(pasta.c_str()) != 0) _exit(126);
      execl(p.caminho.c_str(), p.caminho.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Every top-level window gets a damage object as soon as it is created, before the program
    // can map it or draw into it; only the one mapped first counts.
    std::set<xcb_window_t> criadas;
    std::vector<xcb_damage_damage_t> danos;
    std::optional<xcb_window_t> janela;
    const auto limite = inicio + std::chrono::seconds(20);
    while (m.pintada < 0 && relogio::now() < limite) {
      xcb_generic_event_t* e = esperar_evento(limite);
      if (!e) break;
      const auto agora = relogio::now();
      const uint8_t tipo = e->response_type & 0x7f;
      if (tipo == XCB_CREATE_NOTIFY) {
        const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (c->parent == raiz && !c->override_redirect && criadas.insert(c->window).second) {
          const xcb_damage_damage_t d = xcb_generate_id(conexao);
          xcb_damage_create(conexao, d, c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          danos.push_back(d);
          xcb_flush(conexao);
        }
      } else if (tipo == XCB_MAP_NOTIFY) {
        const auto* mapa = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (!janela && mapa->event == raiz && !mapa->override_redirect &&
            criadas.count(mapa->window)) {
          janela = mapa->window;
          m.mapeada = ms(agora - inicio);
        }
      } else if (tipo == evento_damage) {
        const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        if (janela && d->drawable == *janela) m.pintada = ms(agora - inicio);
        // Acknowledged, so the next drawing reports again (level NonEmpty reports once).
        xcb_damage_subtract(conexao, d->damage, XCB_NONE, XCB_NONE);
        xcb_flush(conexao);
      }
      free(e);
    }
    kill(filho, SIGKILL);
    waitpid(filho, nullptr, 0);
    for (const xcb_damage_damage_t d : danos) xcb_damage_destroy(conexao, d);
    // The killed program's windows go; drain what the server says about them.
    free(xcb_get_input_focus_reply(conexao, xcb_get_input_focus(conexao), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(conexao)) free(e);
    return m;
  }

 private:
  xcb_generic_event_t* esperar_evento(relogio::time_point limite) {
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(conexao)) return e;
      if (xcb_connection_has_error(conexao)) return nullptr;
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - relogio::now());
      if (resta.count() <= 0) return nullptr;
      fd_set fds;
      FD_ZERO(&fds);
      const int fd = xcb_get_file_descriptor(conexao);
      FD_SET(fd, &fds);
      timeval espera{static_cast<time_t>(resta.count() / 1000),
                     static_cast<suseconds_t>(resta.count() % 1000 * 1000)};
      select(fd + 1, &fds, nullptr, nullptr, &espera);
    }
  }

  xcb_connection_t* conexao = nullptr;
  xcb_window_t raiz = 0;
  uint8_t evento_damage = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rodadas = argc > 2 ? std::atoi(argv[1]) : 0;
  std::vector<Programa> programas;
  for (int i = 2; i < argc; ++i) {
    const char* igual = std::strchr(argv[i], '=');
    if (!igual) break;
    programas.push_back({std::string(argv[i], static_cast<size_t>(igual - argv[i])), igual + 1});
  }
  if (rodadas <= 0 || programas.empty() || static_cast<int>(programas.size()) != argc - 2) {
    std::fprintf(stderr, "usage: bench_inicio ROUNDS NAME=PROGRAM [NAME=PROGRAM...]\n");
    return 2;
  }
  char modelo[] = "/tmp/bench-inicio.XXXXXX";
  if (!mkdtemp(modelo)) return 1;
  const std::filesystem::path pasta = modelo;

  Observador observador;
  int falhas = 0;
  for (int rodada = 0; rodada <= rodadas; ++rodada) {
    for (size_t j = 0; j < programas.size(); ++j) {
      const Programa& p = programas[(j + static_cast<size_t>(rodada)) % programas.size()];
      // A fresh folder each run: nothing a start leaves behind reaches the next.
      for (const auto& item : std::filesystem::directory_iterator(pasta))
        std::filesystem::remove_all(item);
      const Medida m = observador.medir(p, pasta);
      if (m.mapeada < 0 || m.pintada < 0) {
        std::fprintf(stderr, "bench_inicio: %s: no window mapped and drawn within 20 s\n",
                     p.nome.c_str());
        ++falhas;
        continue;
      }
      if (rodada == 0) continue;  // the warm-up round
      std::printf("%s mapeada_ms=%.2f pintada_ms=%.2f\n", p.nome.c_str(), m.mapeada, m.pintada);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(pasta);
  return falhas ? 1 : 0;
}
