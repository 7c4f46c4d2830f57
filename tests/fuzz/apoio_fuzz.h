#pragma once
// What the libFuzzer targets share: a failed property ends the run as a crash would (libFuzzer
// then keeps the input), and the targets that read files get a folder of their own, made once
// per process and removed at its end.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

// Where the property fails: the line and what it says, then the run ends with the input kept.
[[noreturn]] inline void falhou(const char* condicao, const char* arquivo, int linha) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", arquivo, linha, condicao);
  std::abort();
}
#define EXIGIR(condicao)                                            \
  do {                                                              \
    if (!(condicao)) ::fuzz::falhou(#condicao, __FILE__, __LINE__); \
  } while (0)

// This process's folder, empty at first; each input clears what it leaves in it.
inline const std::filesystem::path& pasta() {
  struct Pasta {
    std::filesystem::path caminho;
    Pasta() {
      std::string modelo =
          (std::filesystem::temp_directory_path() / "lirovadek-fuzz-XXXXXX").string();
      if (!::mkdtemp(modelo.data())) {
        std::perror("mkdtemp");
        std::abort();
      }
      caminho = modelo;
    }
    ~Pasta() {
      std::error_code erro;
      std::filesystem::remove_all(caminho, erro);
    }
  };
  static const Pasta p;
  return p.caminho;
}

// Everything in the folder removed, the folder kept.
inline void esvaziar() {
  std::error_code erro;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta(), erro))
    std::filesystem::remove_all(entrada.path(), erro);
}

inline void escrever(const std::filesystem::path& arquivo, std::string_view bytes) {
  std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) falhou("the target could not write its own file", __FILE__, __LINE__);
}

// A cheap, fixed mix of the input's bytes, for the values a target derives from it.
inline std::uint64_t mistura(std::string_view bytes, std::uint64_t semente = 0) {
  std::uint64_t h = 1469598103934665603ull ^ semente;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace fuzz
