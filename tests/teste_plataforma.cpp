// The platform seam against the real file system, on whichever system it was built for. No Qt
// and no test framework here: the same source is cross-built with MinGW and run under Wine
// (scripts/testar_windows.sh), where neither is at hand.
//
// Every case runs twice, once in a plain folder and once in an accented one, with an accented
// file name: the seam must hand Windows the path as UTF-16, not as bytes in the ANSI code page.

#include "platform/plataforma.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using relogio = std::chrono::steady_clock;

namespace {

#ifdef _WIN32
constexpr bool em_windows = true;
#else
constexpr bool em_windows = false;
#endif

int falhas_no_caso = 0;

bool verificar(bool ok, const char* expressao, const char* arquivo, int linha) {
  if (!ok) {
    std::printf("%s:%d: failed: %s\n", arquivo, linha, expressao);
    ++falhas_no_caso;
  }
  return ok;
}
#define VERIFICAR(condicao) verificar(static_cast<bool>(condicao), #condicao, __FILE__, __LINE__)

double milissegundos(relogio::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Written and read with the standard library, so that what a case checks does not depend on the
// seam under test.
void escrever(const fs::path& caminho, std::string_view bytes) {
  std::ofstream saida(caminho, std::ios::binary | std::ios::trunc);
  saida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  VERIFICAR(saida.good());
}

std::string ler(const fs::path& caminho) {
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) return "(cannot be opened)";
  return {std::istreambuf_iterator<char>(entrada), {}};
}

// The way the fetch job writes an episode: exclusive creation, raw bytes, flush, close.
bool gravar_pela_plataforma(const fs::path& caminho, std::string_view bytes) {
  std::FILE* arquivo = plataforma::abrir_para_escrita(caminho);
  if (!VERIFICAR(arquivo != nullptr)) return false;
  const bool escrito = std::fwrite(bytes.data(), 1, bytes.size(), arquivo) == bytes.size();
  const bool gravado = plataforma::gravar_no_disco(arquivo);
  const bool fechado = std::fclose(arquivo) == 0;
  return VERIFICAR(escrito) && VERIFICAR(gravado) && VERIFICAR(fechado);
}

#ifdef _WIN32
// The target as a playout program holds it: others may read and write it, but without
// FILE_SHARE_DELETE nobody may rename over it or delete it.
class Segurado {
 public:
  explicit Segurado(const fs::path& caminho)
      : h_(::CreateFileW(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Segurado() { soltar(); }
  Segurado(const Segurado&) = delete;
  Segurado& operator=(const Segurado&) = delete;
  bool aberto() const { return h_ != INVALID_HANDLE_VALUE; }
  void soltar() {
    if (aberto()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};
#else
// POSIX has no share modes: an open descriptor is all a player can hold.
class Segurado {
 public:
  explicit Segurado(const fs::path& caminho) : f_(caminho, std::ios::binary) {}
  bool aberto() const { return f_.is_open(); }
  void soltar() { f_.close(); }
  std::string ler_tudo() { return {std::istreambuf_iterator<char>(f_), {}}; }

 private:
  std::ifstream f_;
};
#endif

struct Lugar {
  fs::path destino;  // the episode's final name
  fs::path parcial;  // the file written beside it
};

const std::string ontem = "yesterday's episode";
const std::string hoje = "today's episode, longer than yesterday's";

// Yesterday's episode under the final name, today's written whole beside it.
bool trocar(const fs::path& origem, const fs::path& destino, std::stop_token parar) {
  return plataforma::substituir(origem, destino, parar) == plataforma::Troca::feita;
}

bool preparar_troca(const Lugar& l) {
  escrever(l.destino, ontem);
  return gravar_pela_plataforma(l.parcial, hoje);
}

// Replacing failed: both files are as they were, for the caller to remove the partial one.
void nada_mudou(const Lugar& l) {
  VERIFICAR(ler(l.destino) == ontem);
  VERIFICAR(ler(l.parcial) == hoje);
}

void substituido(const Lugar& l) {
  VERIFICAR(ler(l.destino) == hoje);
  VERIFICAR(!fs::exists(l.parcial));
}

void cria_e_grava_bytes_crus(const Lugar& l) {
  // Text mode would turn \n into \r\n on Windows, and may stop at the ^Z or the NUL.
  const std::string bytes("ID3\r\n\n\x1a\0\xff tail", 14);
  if (gravar_pela_plataforma(l.parcial, bytes)) VERIFICAR(ler(l.parcial) == bytes);
}

void criacao_exclusiva_recusa_existente(const Lugar& l) {
  escrever(l.parcial, ontem);
  std::FILE* arquivo = plataforma::abrir_para_escrita(l.parcial);
  if (!VERIFICAR(arquivo == nullptr)) std::fclose(arquivo);
  VERIFICAR(ler(l.parcial) == ontem);
}

void substitui_existente(const Lugar& l) {
  if (!preparar_troca(l)) return;
  VERIFICAR(trocar(l.parcial, l.destino, {}));
  substituido(l);
}

void substitui_nome_livre(const Lugar& l) {
  if (!gravar_pela_plataforma(l.parcial, hoje)) return;
  VERIFICAR(trocar(l.parcial, l.destino, {}));
  substituido(l);
}

void alvo_segurado(const Lugar& l) {
  if (!preparar_troca(l)) return;
  Segurado player(l.destino);
  if (!VERIFICAR(player.aberto())) return;
  const auto inicio = relogio::now();
  const auto troca = plataforma::substituir(l.parcial, l.destino, {});
  const bool trocou = troca == plataforma::Troca::feita;
  const auto duracao = relogio::now() - inicio;
#ifdef _WIN32
  // A refusal that passes: the caller keeps the new file for a later try.
  VERIFICAR(troca == plataforma::Troca::em_uso);
  nada_mudou(l);
  // Retried for its budget of about 2 s (19 pauses of 100 ms), then gave up: it returns.
  VERIFICAR(duracao >= 1500ms);
  VERIFICAR(duracao < 60s);
#else
  // The new file takes the name at once; the player keeps reading yesterday's, whole.
  (void)duracao;
  VERIFICAR(trocou);
  substituido(l);
  VERIFICAR(player.ler_tudo() == ontem);
#endif
}

void alvo_solto_depois(const Lugar& l) {
  if (!preparar_troca(l)) return;
  Segurado player(l.destino);
  if (!VERIFICAR(player.aberto())) return;
  if (em_windows) VERIFICAR(!trocar(l.parcial, l.destino, {}));
  player.soltar();
  VERIFICAR(trocar(l.parcial, l.destino, {}));
  substituido(l);
}

void alvo_solto_durante_tentativas(const Lugar& l) {
  if (!preparar_troca(l)) return;
  Segurado player(l.destino);
  if (!VERIFICAR(player.aberto())) return;
  std::jthread soltura([&] {
    std::this_thread::sleep_for(300ms);
    player.soltar();
  });
  VERIFICAR(trocar(l.parcial, l.destino, {}));
  soltura.join();
  substituido(l);
}

void parada_ja_pedida_ainda_tenta(const Lugar& l) {
  // The episode is whole and flushed: one move costs nothing, so even a stopping program keeps it.
  if (!preparar_troca(l)) return;
  std::stop_source fonte;
  fonte.request_stop();
  VERIFICAR(trocar(l.parcial, l.destino, fonte.get_token()));
  substituido(l);
}

void parada_ja_pedida_nao_espera(const Lugar& l) {
  if (!preparar_troca(l)) return;
  Segurado player(l.destino);
  if (!VERIFICAR(player.aberto())) return;
  std::stop_source fonte;
  fonte.request_stop();
  const auto inicio = relogio::now();
  // Still a refusal that passes: the caller keeps the whole file for its next start.
  VERIFICAR(plataforma::substituir(l.parcial, l.destino, fonte.get_token()) ==
            plataforma::Troca::em_uso);
  VERIFICAR(relogio::now() - inicio < 1s);  // the retries alone would take about 2 s
  nada_mudou(l);
}

void parada_durante_tentativas(const Lugar& l) {
  if (!preparar_troca(l)) return;
  Segurado player(l.destino);
  if (!VERIFICAR(player.aberto())) return;
  // The stop lands at ten points spread over one 100 ms pause, so pauses that are slept out
  // instead of cut short show up as late returns whatever the phase. Half a pause is the bound.
  for (int passo = 0; passo < 10; ++passo) {
    const auto apos = 150ms + passo * 10ms;
    std::stop_source fonte;
    auto troca = plataforma::Troca::feita;
    relogio::time_point fim;
    std::jthread tentativas([&] {
      troca = plataforma::substituir(l.parcial, l.destino, fonte.get_token());
      fim = relogio::now();
    });
    std::this_thread::sleep_for(apos);
    const auto pedido = relogio::now();
    fonte.request_stop();
    tentativas.join();
    VERIFICAR(troca == plataforma::Troca::em_uso);
    VERIFICAR(fim >= pedido);  // still retrying when the stop came
    const double atraso = milissegundos(fim - pedido);
    if (!VERIFICAR(atraso < 50)) std::printf("  stop after %.0f ms took %.1f ms\n",
                                             milissegundos(apos), atraso);
  }
  nada_mudou(l);
}

enum class Onde { todos, so_windows };

// A partial taken up again: opened without emptying it, its bytes readable, what is written
// goes at its end.
void continua_sem_esvaziar(const Lugar& l) {
  VERIFICAR(plataforma::abrir_para_continuar(l.parcial) == nullptr);  // no such file
  escrever(l.parcial, "ID3\r\n\x1a");
  std::FILE* arquivo = plataforma::abrir_para_continuar(l.parcial);
  if (!VERIFICAR(arquivo != nullptr)) return;
  char lidos[6] = {};
  VERIFICAR(std::fread(lidos, 1, sizeof lidos, arquivo) == 6);
  VERIFICAR(std::string(lidos, 6) == "ID3\r\n\x1a");
  VERIFICAR(std::fseek(arquivo, 0, SEEK_END) == 0);
  VERIFICAR(std::fwrite("\n\0tail", 1, 6, arquivo) == 6);
  VERIFICAR(plataforma::gravar_no_disco(arquivo));
  VERIFICAR(std::fclose(arquivo) == 0);
  VERIFICAR(ler(l.parcial) == std::string("ID3\r\n\x1a\n\0tail", 12));
}

// Two copies of the program never write one partial at once: while one holds it locked, another
// can either not open it (Windows, by its share mode) or not lock it; the holder still writes.
void trava_exclui_outra_copia(const Lugar& l) {
  std::FILE* dono = plataforma::abrir_para_escrita(l.parcial);
  if (!VERIFICAR(dono != nullptr)) return;
  VERIFICAR(plataforma::travar(dono));
  std::FILE* outra = plataforma::abrir_para_continuar(l.parcial);
  if (em_windows) VERIFICAR(outra == nullptr);
  if (outra) {
    VERIFICAR(!plataforma::travar(outra));
    std::fclose(outra);
  }
#ifdef _WIN32
  // A reader may open it (the share mode lets readers in), but the lock refuses it.
  HANDLE leitor = ::CreateFileW(l.parcial.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (VERIFICAR(leitor != INVALID_HANDLE_VALUE)) {
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(leitor), _O_RDONLY);
    std::FILE* so_leitura = fd == -1 ? nullptr : ::_fdopen(fd, "rb");
    if (VERIFICAR(so_leitura != nullptr)) {
      VERIFICAR(!plataforma::travar(so_leitura));
      std::fclose(so_leitura);
    }
  }
#endif
  VERIFICAR(std::fwrite("abc", 1, 3, dono) == 3);
  VERIFICAR(plataforma::gravar_no_disco(dono));
  // Taken up again by the holder itself, as a restart of the same program does, it locks again.
  VERIFICAR(std::fclose(dono) == 0);
  std::FILE* depois = plataforma::abrir_para_continuar(l.parcial);
  if (!VERIFICAR(depois != nullptr)) return;
  VERIFICAR(plataforma::travar(depois));
  VERIFICAR(std::fseek(depois, 0, SEEK_END) == 0);
  VERIFICAR(std::fwrite("def", 1, 3, depois) == 3);
  VERIFICAR(std::fclose(depois) == 0);
  VERIFICAR(ler(l.parcial) == "abcdef");
}

// A partial beyond what a 32-bit offset reaches (a sparse file: nothing is written in between) is
// read at its tail and appended to, as a resumed transfer does.
void alem_de_2_gib(const Lugar& l) {
  constexpr std::uint64_t tamanho = 5ull * 1024 * 1024 * 1024;
  escrever(l.parcial, "");
  std::error_code erro;
  fs::resize_file(l.parcial, tamanho - 3, erro);
  if (!VERIFICAR(!erro)) return;
  std::FILE* arquivo = plataforma::abrir_para_continuar(l.parcial);
  if (!VERIFICAR(arquivo != nullptr)) return;
  VERIFICAR(plataforma::posicionar_no_fim(arquivo));
  VERIFICAR(std::fwrite("fim", 1, 3, arquivo) == 3);
  VERIFICAR(plataforma::posicionar(arquivo, tamanho - 4));
  char lidos[4] = {};
  VERIFICAR(std::fread(lidos, 1, 4, arquivo) == 4);
  VERIFICAR(std::string(lidos, 4) == std::string("\0fim", 4));
  VERIFICAR(plataforma::posicionar_no_fim(arquivo));
  VERIFICAR(std::fwrite("!", 1, 1, arquivo) == 1);
  VERIFICAR(std::fclose(arquivo) == 0);
  VERIFICAR(fs::file_size(l.parcial, erro) == tamanho + 1);
}

// An episode's lock file: one holder at a time (two in one process too), gone when its holder
// lets go; one a killed holder left is taken over at once.
void trava_de_arquivo(const Lugar& l) {
  fs::path trava = l.destino;
  trava += ".lock";
  std::FILE* dono = nullptr;
  if (!VERIFICAR(plataforma::tomar_trava(trava, dono) == plataforma::Posse::minha)) return;
  VERIFICAR(fs::exists(trava));
  VERIFICAR(plataforma::mesmo_arquivo(dono, trava));
  std::FILE* outro = nullptr;
  VERIFICAR(plataforma::tomar_trava(trava, outro) == plataforma::Posse::de_outro);
  plataforma::soltar_trava(trava, dono);
  VERIFICAR(!fs::exists(trava));
  if (!VERIFICAR(plataforma::tomar_trava(trava, outro) == plataforma::Posse::minha)) return;
  std::fclose(outro);  // killed: the lock goes with the process, the file stays
  VERIFICAR(fs::exists(trava));
  if (!VERIFICAR(plataforma::tomar_trava(trava, outro) == plataforma::Posse::minha)) return;
  plataforma::soltar_trava(trava, outro);
  VERIFICAR(!fs::exists(trava));
  std::FILE* sem_pasta = nullptr;
  VERIFICAR(plataforma::tomar_trava(l.destino.parent_path() / "sumiu" / "x.lock", sem_pasta) ==
            plataforma::Posse::impossivel);
}

// A waiter that opened the lock file just before its holder let go holds a removed file, which
// guards nothing: it is no longer the one of that name.
void trava_removida_sob_quem_espera(const Lugar& l) {
  fs::path trava = l.destino;
  trava += ".lock";
  std::FILE* dono = nullptr;
  if (!VERIFICAR(plataforma::tomar_trava(trava, dono) == plataforma::Posse::minha)) return;
#ifdef _WIN32
  // Opened as tomar_trava() opens it, shared every way.
  HANDLE h = ::CreateFileW(trava.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const int fd = h == INVALID_HANDLE_VALUE ? -1 : ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY);
  std::FILE* esperando = fd == -1 ? nullptr : ::_fdopen(fd, "rb");
#else
  std::FILE* esperando = std::fopen(trava.c_str(), "rb");
#endif
  if (!VERIFICAR(esperando != nullptr)) return;
  VERIFICAR(plataforma::mesmo_arquivo(esperando, trava));
  plataforma::soltar_trava(trava, dono);
  if (plataforma::mesmo_arquivo(esperando, trava)) {
    // Wine keeps a removed file's name on it until its last handle closes (POSIX and Windows do
    // not): whoever takes the name then locks this very file, which excludes the waiter all
    // the same.
    std::FILE* novo = nullptr;
    if (VERIFICAR(plataforma::tomar_trava(trava, novo) == plataforma::Posse::minha)) {
      VERIFICAR(!plataforma::travar(esperando));
      plataforma::soltar_trava(trava, novo);
    }
  }
  std::fclose(esperando);
  std::FILE* depois = nullptr;
  if (VERIFICAR(plataforma::tomar_trava(trava, depois) == plataforma::Posse::minha))
    plataforma::soltar_trava(trava, depois);
  VERIFICAR(!fs::exists(trava));
}

struct Caso {
  const char* nome;
  void (*rodar)(const Lugar&);
  Onde onde = Onde::todos;
};

const Caso casos[] = {
    {"creates a new file and writes raw bytes", cria_e_grava_bytes_crus},
    {"exclusive creation refuses an existing file and leaves its content",
     criacao_exclusiva_recusa_existente},
    {"flush then replace: new bytes under the final name, no source left", substitui_existente},
    {"replace onto a name not taken yet", substitui_nome_livre},
    {em_windows ? "target held without share-delete: fails within the retry budget, old bytes kept"
                : "target held open: POSIX has no such lock, rename replaces it, the reader "
                  "keeps the old bytes",
     alvo_segurado},
    {"replacing after the target is released works", alvo_solto_depois},
    {"a stop already requested still makes the one try", parada_ja_pedida_ainda_tenta},
    {"target held, stop already requested: fails without retrying", parada_ja_pedida_nao_espera,
     Onde::so_windows},
    {"target released during the retries: the replace succeeds", alvo_solto_durante_tentativas,
     Onde::so_windows},
    {"a stop requested during the retries ends them at once", parada_durante_tentativas,
     Onde::so_windows},
    {"a partial is taken up again without being emptied", continua_sem_esvaziar},
    {"a locked partial is neither written nor locked by another copy", trava_exclui_outra_copia},
    {"a partial over 4 GiB is read at its tail and appended to", alem_de_2_gib},
    {"an episode's lock file: one holder, gone when let go, taken over from a killed one",
     trava_de_arquivo},
    {"a lock file removed under a waiter is no longer the one of its name",
     trava_removida_sob_quem_espera},
};

struct Pasta {
  const char* rotulo;  // ASCII, for any console
  const char8_t* nome;
  const char8_t* arquivo;
};

const Pasta pastas[] = {
    {"plain folder", u8"pasta", u8"episodio.mp3"},
    {"accented folder", u8"Música da Rádio", u8"Edição de sábado — A Voz.mp3"},
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::random_device aleatorio;
  const fs::path base = fs::temp_directory_path() /
                        ("teste_plataforma-" + std::to_string(aleatorio()) + "-" +
                         std::to_string(aleatorio()));
  int aprovados = 0;
  int reprovados = 0;
  int numero = 0;
  for (const Pasta& pasta : pastas) {
    for (const Caso& caso : casos) {
      if (caso.onde == Onde::so_windows && !em_windows) {
        std::printf("--   %s [%s]: Windows only\n", caso.nome, pasta.rotulo);
        continue;
      }
      // A folder of its own per case, so no case sees another's files.
      const fs::path dir = base / std::to_string(++numero) / pasta.nome;
      std::error_code erro;
      fs::create_directories(dir, erro);
      falhas_no_caso = 0;
      if (VERIFICAR(!erro)) {
        const fs::path destino = dir / pasta.arquivo;
        fs::path parcial = destino;
        parcial += u8".parcial-5f3a";
        caso.rodar({destino, parcial});
      }
      const bool ok = falhas_no_caso == 0;
      (ok ? aprovados : reprovados)++;
      std::printf("%s %s [%s]\n", ok ? "ok  " : "FAIL", caso.nome, pasta.rotulo);
    }
  }
  std::error_code erro;
  fs::remove_all(base, erro);
  std::printf("%d passed, %d failed\n", aprovados, reprovados);
  return reprovados == 0 ? 0 : 1;
}
