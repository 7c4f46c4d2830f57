#pragma once
// The temporary files of an episode's downloads, beside its final name, and the description kept
// beside one that can be resumed (retomada.h). A partial in use is held open and locked by its
// job, so another copy of the program neither writes into it nor removes it.

#include "retrieval/retomada.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace parcial_episodio {

// The description beside `parcial`.
std::filesystem::path descricao_de(const std::filesystem::path& parcial);

// Writes the description of `parcial`, whole or not at all. False when it could not be written.
bool descrever(const std::filesystem::path& parcial, const retomada::Descricao& d);

// Removes `parcial` and its description; whoever calls this has closed it.
void descartar(const std::filesystem::path& parcial);

// A partial of the episode at `caminho` that a job for `link` can go on with, open for reading
// and appending and locked by this process; its size is what it holds. Along the way the
// described partials of this episode that no job can use (another link's, or holding more than
// their body) are removed, unless another copy of the program holds them. Of two usable ones
// (two copies crossed) the larger is kept. Partials without a usable description are left to
// limpar_abandonados(). A whole one (retomada::Descricao::inteiro) is chosen before any other.
struct Retomavel {
  std::filesystem::path caminho;
  std::FILE* arquivo = nullptr;
  retomada::Descricao descricao;
  std::uint64_t tamanho = 0;
};
std::optional<Retomavel> procurar(const std::filesystem::path& caminho, const std::string& link);

// The last bytes of an open partial of `tamanho` bytes, from `inicio` on, leaving the file ready
// to be appended to; nothing when they cannot be read.
std::optional<std::string> ler_cauda(std::FILE* arquivo, std::uint64_t inicio,
                                     std::uint64_t tamanho);

// The first bytes of a closed partial, up to `n`; nothing when it cannot be read.
std::optional<std::string> ler_inicio(const std::filesystem::path& parcial, std::size_t n);

// Clears the folder of the episode at `caminho` of what earlier downloads left behind, on the way
// to a download of `link`. Every episode name in the folder counts, so a name the user has since
// changed leaves nothing for ever; what another live copy of the program holds is never touched.
// - A partial whose description is of another link than today's, or older than a day: nobody
//   will go on with it.
// - A partial without a usable description (a power cut before it was written, a damaged one)
//   not written for longer than any live transfer stays silent.
// - A description whose partial is gone, and the temporary file of a description whose writing
//   was cut short (QSaveFile's, beside it), once nobody holds its partial.
// - An episode's lock file (trava_episodio.h) that a killed holder left behind.
// - The temporary file of an episode's record (registro_episodio.h) whose writing was cut short,
//   once it is as old as an abandoned partial.
// Folders the user has left are out of reach: nothing remembers where a download was under way.
void limpar_abandonados(const std::filesystem::path& caminho, const std::string& link);

}  // namespace parcial_episodio
