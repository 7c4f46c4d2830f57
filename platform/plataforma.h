#pragma once
// The few things this program asks of the operating system that differ between Windows and
// the rest. Everything else goes through Qt, libcurl and std::filesystem.

#include <cstdio>
#include <filesystem>
#include <stop_token>

namespace plataforma {

// Declares the process system-DPI-aware; does nothing outside Windows. Its result is not
// examined: an old Windows without the call simply keeps its default scaling.
void declarar_dpi();

// Creates a new file for writing raw bytes; null on failure, also when it already exists. Takes the
// path as the system spells it, so accented folder names work on Windows too.
std::FILE* abrir_para_escrita(const std::filesystem::path& caminho);

// Pushes what was written to `arquivo` through to the disk, so a rename that follows cannot
// outlive the data it names. False when the system refuses.
bool gravar_no_disco(std::FILE* arquivo);

// Moves `origem` over `destino`, replacing it in one step. On Windows a playout program may
// hold the old file open for a moment; the move is then retried for about 2 s, and `parar` ends
// the retries at once. The first try is made even when `parar` has already fired: the file is
// whole by then, and one move costs nothing.
bool substituir(const std::filesystem::path& origem, const std::filesystem::path& destino,
                std::stop_token parar);

// Opens an existing file to read it and to write at its end, without emptying it; null on
// failure, also when it does not exist. On Windows nobody else may write, rename or delete it
// while it is open.
std::FILE* abrir_para_continuar(const std::filesystem::path& caminho);

// Takes an exclusive lock on the whole of an open file, without waiting, so that two copies of
// the program never write one file at once (flock on POSIX, LockFileEx on Windows). False when
// another holder has it, or the file system offers no locks. Closing the file releases it.
bool travar(std::FILE* arquivo);

}  // namespace plataforma
