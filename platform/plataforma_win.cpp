#include "platform/plataforma.h"

#include <io.h>
#include <windows.h>
#include <shellscalingapi.h>

#include <chrono>
#include <thread>

namespace plataforma {

void declarar_dpi() {
  // Looked up at run time: Windows before 8.1 has no shcore entry point.
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    using Funcao = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
    if (auto f = reinterpret_cast<Funcao>(::GetProcAddress(shcore, "SetProcessDpiAwareness")))
      f(PROCESS_SYSTEM_DPI_AWARE);
  }
}

std::FILE* abrir_para_escrita(const std::filesystem::path& caminho) {
  return ::_wfopen(caminho.c_str(), L"wbx");
}

bool gravar_no_disco(std::FILE* arquivo) {
  if (std::fflush(arquivo) != 0) return false;
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(arquivo)));
  return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h) != 0;
}

bool substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                std::stop_token parar) {
  using namespace std::chrono_literals;
  for (int tentativa = 0; tentativa < 20 && !parar.stop_requested(); ++tentativa) {
    if (::MoveFileExW(origem.c_str(), destino.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD erro = ::GetLastError();
    if (erro != ERROR_ACCESS_DENIED && erro != ERROR_SHARING_VIOLATION &&
        erro != ERROR_LOCK_VIOLATION)
      return false;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace plataforma
