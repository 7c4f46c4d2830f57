#pragma once
// The few things this program asks of the operating system that differ between Windows and
// the rest. Everything else goes through Qt, libcurl and std::filesystem.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

namespace plataforma {

// Declares the process system-DPI-aware; does nothing outside Windows. Its result is not
// examined: an old Windows without the call simply keeps its default scaling.
void declarar_dpi();

// Sets libcurl's global state up, first thing in main, before any thread, where the program links
// libcurl as usual (Windows). Elsewhere the engine loads libcurl at its first call and sets it up
// there (retrieval/curl_sob_demanda.cpp), so that the window never waits for it, and this does
// nothing. curl_global_cleanup() at the end suits both.
void preparar_curl();

// Creates a new file for writing raw bytes; null on failure, also when it already exists. Takes the
// path as the system spells it, so accented folder names work on Windows too.
std::FILE* abrir_para_escrita(const std::filesystem::path& caminho);

// Pushes what was written to `arquivo` through to the disk, so a rename that follows cannot
// outlive the data it names. False when the system refuses.
bool gravar_no_disco(std::FILE* arquivo);

// Appends `dados` at the end of the file `caminho` (made when missing) in one write of the
// system's, opened for appending only, and pushes it through to the disk before closing, so a
// crash or a power cut can leave at most these bytes cut short. The file is held only for the
// call and shared every way meanwhile: an editor reading it, another process appending to it, its
// rename into an older file. The file's size once written; nothing on failure.
std::optional<std::uint64_t> acrescentar(const std::filesystem::path& caminho,
                                         std::string_view dados);

// Moves `origem` over `destino`, replacing it in one step. On Windows a playout program may
// hold the old file open for a moment; the move is then retried for about 2 s, and `parar` ends
// the retries at once. The first try is made even when `parar` has already fired: the file is
// whole by then, and one move costs nothing.
enum class Troca {
  feita,
  em_uso,    // another program holds `destino` (a refusal that passes): `origem` is as it was
  recusada,  // any other failure (a read-only `destino`, no access to the folder)
};
Troca substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                 std::stop_token parar);

// Opens an existing file to read it and to write at its end, without emptying it; null on
// failure, also when it does not exist. On Windows nobody else may write, rename or delete it
// while it is open.
std::FILE* abrir_para_continuar(const std::filesystem::path& caminho);

// Takes an exclusive lock on the whole of an open file, without waiting, so that two copies of
// the program never write one file at once (flock on POSIX, LockFileEx on Windows). False when
// another holder has it, or the file system offers no locks. Closing the file releases it.
bool travar(std::FILE* arquivo);

// The open file is still the one named `caminho`: nobody has removed or replaced it since it was
// opened. A lock taken on a file another copy removed meanwhile guards nothing.
bool mesmo_arquivo(std::FILE* arquivo, const std::filesystem::path& caminho);

// Moves the position of an open file to `posicao` bytes from its start, or to its end, over the
// whole 64-bit range (fseek takes a long, 32 bits on Windows). Also the switch between reading
// and writing a file open for both. False on failure.
bool posicionar(std::FILE* arquivo, std::uint64_t posicao);
bool posicionar_no_fim(std::FILE* arquivo);

// How TLS certificates are checked here: against the system's own store (else the TLS library's
// default bundle), and whether a revocation server that cannot be reached is forgiven.
struct ConfiancaTls {
  bool loja_do_sistema = false;
  bool revogacao_tolerante = false;
};
ConfiancaTls confianca_tls();

// A lock held across processes by a small file, for as long as its holder lives: created when
// missing, locked without waiting, and removed by the holder when it lets go, so the folder keeps
// it no longer than its holder needs it (a killed holder leaves it to the next, who takes it
// over). A holder that finds the file removed under it by the one before it opens it afresh.
enum class Posse {
  minha,       // held by this caller; `arquivo` keeps it until soltar_trava()
  de_outro,    // another holder, in this process or another, has it now
  impossivel,  // no such file can be made or locked here (a read-only folder, no locks)
};
Posse tomar_trava(const std::filesystem::path& caminho, std::FILE*& arquivo);
void soltar_trava(const std::filesystem::path& caminho, std::FILE* arquivo);

}  // namespace plataforma
