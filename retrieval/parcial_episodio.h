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
// limpar_abandonados().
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

// A download cut short by a power cut or a killed process leaves its temporary file behind. One
// of this episode's without a usable description that has not been written for longer than any
// live transfer stays silent is such a leftover, and goes (with its description, if a damaged one
// is there); so does a description whose partial is gone. The age spares the file of a second
// copy of the program still downloading.
void limpar_abandonados(const std::filesystem::path& caminho);

}  // namespace parcial_episodio
