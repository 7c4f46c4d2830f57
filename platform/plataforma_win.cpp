#include "platform/plataforma.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellscalingapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plataforma {

void declarar_dpi() {
  // Looked up at run time: Windows before 8.1 has no shcore entry point.
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    using Funcao = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
    // Through void(*)(), the one pointer type GCC lets any function pointer be cast to.
    const auto simbolo = reinterpret_cast<void (*)()>(
        ::GetProcAddress(shcore, "SetProcessDpiAwareness"));
    if (auto f = reinterpret_cast<Funcao>(simbolo)) f(PROCESS_SYSTEM_DPI_AWARE);
  }
}

// There curl is a DLL linked as usual, loaded before main anyway.
void preparar_curl() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::FILE* abrir_para_escrita(const std::filesystem::path& caminho) {
  // Not _wfopen(..., L"wbx"): msvcrt, MinGW's default C runtime, ignores the "x" and would
  // empty a file that is already there. CREATE_NEW is the exclusive creation itself; readers
  // may look while it is written, nobody else writes, renames or deletes it.
  HANDLE h = ::CreateFileW(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // From here on each step owns what the previous one made: the descriptor owns the handle,
  // the FILE* the descriptor. A failure closes what exists and removes the empty file.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY | _O_WRONLY);
  if (fd == -1) {
    ::CloseHandle(h);
    ::DeleteFileW(caminho.c_str());
    return nullptr;
  }
  std::FILE* arquivo = ::_fdopen(fd, "wb");
  if (!arquivo) {
    ::_close(fd);
    ::DeleteFileW(caminho.c_str());
  }
  return arquivo;
}

bool gravar_no_disco(std::FILE* arquivo) {
  if (std::fflush(arquivo) != 0) return false;
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(arquivo)));
  return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h) != 0;
}

std::optional<std::uint64_t> acrescentar(const std::filesystem::path& caminho,
                                         std::string_view dados) {
  // FILE_APPEND_DATA alone: Windows puts every write at the end of the file, also beside another
  // process appending to it. Shared every way, so an editor may hold it open, the second copy of
  // the companion may append its line, and the older file may take its name meanwhile.
  HANDLE h = ::CreateFileW(caminho.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  bool escrito = dados.size() <= MAXDWORD;
  DWORD n = 0;
  escrito = escrito &&
            ::WriteFile(h, dados.data(), static_cast<DWORD>(dados.size()), &n, nullptr) != 0 &&
            n == dados.size();
  // Through the disk's cache too, as gravar_no_disco() does for an episode.
  LARGE_INTEGER tamanho{};
  escrito = escrito && ::FlushFileBuffers(h) != 0 && ::GetFileSizeEx(h, &tamanho) != 0;
  ::CloseHandle(h);
  if (!escrito) return std::nullopt;
  return static_cast<std::uint64_t>(tamanho.QuadPart);
}

Troca substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                 std::stop_token parar) {
  using namespace std::chrono_literals;
  constexpr int tentativas = 20;  // about 2 s in all
  std::mutex m;
  std::condition_variable_any pausa;  // never notified: only a stop request ends a pause early
  for (int tentativa = 1;; ++tentativa) {
    if (::MoveFileExW(origem.c_str(), destino.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return Troca::feita;
    const DWORD erro = ::GetLastError();
    if (erro != ERROR_ACCESS_DENIED && erro != ERROR_SHARING_VIOLATION &&
        erro != ERROR_LOCK_VIOLATION)
      return Troca::recusada;
    // A read-only file refuses the same way as one held open, but never lets go by itself.
    const DWORD atributos = ::GetFileAttributesW(destino.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_READONLY))
      return Troca::recusada;
    if (tentativa == tentativas) return Troca::em_uso;
    std::unique_lock trava(m);
    // The token, not wait_for's answer, which can be false for a stop that has come (espera.h).
    pausa.wait_for(trava, parar, 100ms, [&parar] { return parar.stop_requested(); });
    if (parar.stop_requested()) return Troca::em_uso;
  }
}

std::FILE* abrir_para_continuar(const std::filesystem::path& caminho) {
  // As abrir_para_escrita(): others may read while it is written, nobody else writes, renames or
  // deletes it; so a second copy of the program cannot even open a partial that one is writing.
  HANDLE h = ::CreateFileW(caminho.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY | _O_RDWR);
  if (fd == -1) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* arquivo = ::_fdopen(fd, "r+b");
  if (!arquivo) ::_close(fd);
  return arquivo;
}

namespace {

HANDLE handle_de(std::FILE* arquivo) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(arquivo)));
}

// False, with GetLastError() set, when the lock could not be taken.
bool travar_handle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED inicio{};  // from byte 0, over every byte the file may ever have
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &inicio) != 0;
}

}  // namespace

bool travar(std::FILE* arquivo) { return travar_handle(handle_de(arquivo)); }

bool mesmo_arquivo(std::FILE* arquivo, const std::filesystem::path& caminho) {
  BY_HANDLE_FILE_INFORMATION aberto{}, nomeado{};
  if (!::GetFileInformationByHandle(handle_de(arquivo), &aberto)) return false;
  // Opened for no access at all, which no share mode refuses; a file whose removal is pending
  // (its last holder removed it) cannot be opened by name any more.
  HANDLE h = ::CreateFileW(caminho.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool lido = ::GetFileInformationByHandle(h, &nomeado) != 0;
  ::CloseHandle(h);
  return lido && aberto.dwVolumeSerialNumber == nomeado.dwVolumeSerialNumber &&
         aberto.nFileIndexHigh == nomeado.nFileIndexHigh &&
         aberto.nFileIndexLow == nomeado.nFileIndexLow;
}

bool posicionar(std::FILE* arquivo, std::uint64_t posicao) {
  if (posicao > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::_fseeki64(arquivo, static_cast<__int64>(posicao), SEEK_SET) == 0;
}

bool posicionar_no_fim(std::FILE* arquivo) { return ::_fseeki64(arquivo, 0, SEEK_END) == 0; }

// The Windows store (curl's Schannel knows no other by itself), and revocation checked as
// browsers there do: a station whose firewall blocks the revocation servers still gets its
// episode.
ConfiancaTls confianca_tls() { return {.loja_do_sistema = true, .revogacao_tolerante = true}; }

Posse tomar_trava(const std::filesystem::path& caminho, std::FILE*& arquivo) {
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    // Shared every way, so that others can open it to try the lock, and its holder can remove it
    // while they do. Read access is all a lock needs, and all a file left in a folder since made
    // read-only still grants.
    HANDLE h = ::CreateFileW(caminho.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // A file whose removal is pending refuses any opening: its holder is letting go.
      const DWORD erro = ::GetLastError();
      const bool existe = ::GetFileAttributesW(caminho.c_str()) != INVALID_FILE_ATTRIBUTES;
      return erro == ERROR_ACCESS_DENIED && existe ? Posse::de_outro : Posse::impossivel;
    }
    if (!travar_handle(h)) {
      const DWORD erro = ::GetLastError();
      ::CloseHandle(h);
      return erro == ERROR_LOCK_VIOLATION ? Posse::de_outro : Posse::impossivel;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY | _O_RDONLY);
    if (fd == -1) {
      ::CloseHandle(h);
      return Posse::impossivel;
    }
    std::FILE* aberto = ::_fdopen(fd, "rb");
    if (!aberto) {
      ::_close(fd);
      return Posse::impossivel;
    }
    if (mesmo_arquivo(aberto, caminho)) {
      arquivo = aberto;
      return Posse::minha;
    }
    std::fclose(aberto);
  }
  return Posse::de_outro;
}

void soltar_trava(const std::filesystem::path& caminho, std::FILE* arquivo) {
  // Removal is pending until the last handle closes; meanwhile nobody can open the name.
  ::DeleteFileW(caminho.c_str());
  std::fclose(arquivo);
}

}  // namespace plataforma
