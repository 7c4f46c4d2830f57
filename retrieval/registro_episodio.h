#pragma once
// Which link produced the episode the program saved last, per destination path.
//
// A watchdog cycle that finds the file present normally leaves it alone. But once the playout
// system has aired and moved today's episode, the next cycle fetches the page's first link
// again: the episode that has just aired, since the next one is not published yet. From then on
// the file is present, and without this record the watchdog would never fetch the next day's
// episode. With it, a file still exactly as the program saved it (same size, same modification
// time), while the page now offers another link, is known to be yesterday's and is replaced.
//
// The record lives in a small text file beside "config_path.txt", in UTF-8: a header line, then
// one line per destination path with four tab-separated fields (path, link, size, modification
// time), each escaped so that no tab or line break of a path can break the line. It is written
// whole or not at all.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct RegistroEpisodio {
  std::filesystem::path caminho;
  std::string link;
  std::uintmax_t tamanho = 0;
  std::int64_t modificado = 0;  // the file system's own modification time, in its own ticks

  bool operator==(const RegistroEpisodio&) const = default;
};

namespace registro_episodio {

// The file's size and modification time as the record keeps them; nothing when it cannot be
// read (no such file, no access).
std::optional<RegistroEpisodio> medir(const std::filesystem::path& caminho, std::string link);

// The record for `caminho`; nothing when the file is missing, unreadable or not in this format,
// or has no line for that path.
std::optional<RegistroEpisodio> ler(const QString& arquivo, const std::filesystem::path& caminho);

// Replaces the record for the entry's path, keeping those of other paths (a damaged file is
// started afresh). False when the file could not be written; the old one is then left whole.
bool gravar(const QString& arquivo, const RegistroEpisodio& entrada);

// The file at the recorded path is the one the program saved from the recorded link, untouched
// since, and the page now offers `link`, another one: it is yesterday's episode.
bool e_de_ontem(const std::optional<RegistroEpisodio>& registrado,
                const std::optional<RegistroEpisodio>& no_disco, const std::string& link);

}  // namespace registro_episodio
