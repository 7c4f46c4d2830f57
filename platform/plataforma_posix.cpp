#include "platform/plataforma.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace plataforma {

void declarar_dpi() {}

void preparar_curl() {}

// "e": the descriptor is closed in any program this one starts, which would otherwise hold the
// file, and its lock, past this program's end.
std::FILE* abrir_para_escrita(const std::filesystem::path& caminho) {
  return std::fopen(caminho.c_str(), "wbxe");
}

bool gravar_no_disco(std::FILE* arquivo) {
  return std::fflush(arquivo) == 0 && ::fsync(::fileno(arquivo)) == 0;
}

std::optional<std::uint64_t> acrescentar(const std::filesystem::path& caminho,
                                         std::string_view dados) {
  // O_APPEND: every write lands at the end, also beside another process appending to the file.
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  bool escrito = true;
  // One write() for a line; only a write cut short by the system goes on with the rest.
  while (!dados.empty()) {
    const ssize_t n = ::write(fd, dados.data(), dados.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      escrito = false;
      break;
    }
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
  struct stat estado{};
  escrito = escrito && ::fdatasync(fd) == 0 && ::fstat(fd, &estado) == 0;
  ::close(fd);
  if (!escrito) return std::nullopt;
  return static_cast<std::uint64_t>(estado.st_size);
}

Troca substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                 std::stop_token) {
  // rename(2) replaces atomically, whoever has the old file open. EBUSY is a mount point or a
  // file some system holds as busy, which passes too.
  if (::rename(origem.c_str(), destino.c_str()) == 0) return Troca::feita;
  return errno == EBUSY ? Troca::em_uso : Troca::recusada;
}

std::FILE* abrir_para_continuar(const std::filesystem::path& caminho) {
  return std::fopen(caminho.c_str(), "r+be");
}

bool travar(std::FILE* arquivo) { return ::flock(::fileno(arquivo), LOCK_EX | LOCK_NB) == 0; }

bool mesmo_arquivo(std::FILE* arquivo, const std::filesystem::path& caminho) {
  struct stat aberto{}, nomeado{};
  return ::fstat(::fileno(arquivo), &aberto) == 0 && ::stat(caminho.c_str(), &nomeado) == 0 &&
         aberto.st_dev == nomeado.st_dev && aberto.st_ino == nomeado.st_ino;
}

bool posicionar(std::FILE* arquivo, std::uint64_t posicao) {
  if (posicao > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::fseeko(arquivo, static_cast<off_t>(posicao), SEEK_SET) == 0;
}

bool posicionar_no_fim(std::FILE* arquivo) { return ::fseeko(arquivo, 0, SEEK_END) == 0; }

// OpenSSL's own bundle of the system (Debian's ca-certificates), checked by curl as it is.
ConfiancaTls confianca_tls() { return {}; }

Posse tomar_trava(const std::filesystem::path& caminho, std::FILE*& arquivo) {
  // A few rounds at most: each one that loses means a holder let go in between.
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    // Read access is all flock needs, and all a file left in a folder since made read-only
    // still grants.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1) return Posse::impossivel;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int erro = errno;
      ::close(fd);
      return erro == EWOULDBLOCK ? Posse::de_outro : Posse::impossivel;
    }
    std::FILE* aberto = ::fdopen(fd, "rb");
    if (!aberto) {
      ::close(fd);
      return Posse::impossivel;
    }
    // Removing a locked file is how the last holder let go: a file it removed after this one
    // opened it guards nothing, so the name is opened afresh.
    if (mesmo_arquivo(aberto, caminho)) {
      arquivo = aberto;
      return Posse::minha;
    }
    std::fclose(aberto);
  }
  return Posse::de_outro;
}

void soltar_trava(const std::filesystem::path& caminho, std::FILE* arquivo) {
  // Removed while still locked, so nobody takes over a name about to go.
  ::unlink(caminho.c_str());
  std::fclose(arquivo);
}

}  // namespace plataforma
