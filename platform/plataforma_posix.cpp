#include "platform/plataforma.h"

#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace plataforma {

void declarar_dpi() {}

std::FILE* abrir_para_escrita(const std::filesystem::path& caminho) {
  return std::fopen(caminho.c_str(), "wbx");
}

bool gravar_no_disco(std::FILE* arquivo) {
  return std::fflush(arquivo) == 0 && ::fsync(::fileno(arquivo)) == 0;
}

bool substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                std::stop_token) {
  std::error_code erro;
  std::filesystem::rename(origem, destino, erro);  // rename(2) replaces atomically
  return !erro;
}

std::FILE* abrir_para_continuar(const std::filesystem::path& caminho) {
  return std::fopen(caminho.c_str(), "r+b");
}

bool travar(std::FILE* arquivo) { return ::flock(::fileno(arquivo), LOCK_EX | LOCK_NB) == 0; }

}  // namespace plataforma
