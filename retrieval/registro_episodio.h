#pragma once
// Which link produced the episode in the folder, kept beside it.
//
// A watchdog cycle that finds the file present normally leaves it alone. But once the playout
// system has aired and moved today's episode, the next cycle fetches the page's first link
// again: the episode that has just aired, since the next one is not published yet. From then on
// the file is present, and without this record the watchdog would never fetch the next day's
// episode. With it, a file still exactly as the program saved it (same size, same modification
// time), while the page now offers another link, is known to be yesterday's and is replaced.
// A file the user put there matches no entry, and is never replaced.
//
// The record lives in the chosen folder, named after the episode ("VOZ_DO_BRASIL.mp3.registro"),
// so that every copy of the program that watches the folder, from whatever working folder or
// account, reads the one truth about the one file. It is written by whichever copy is about to
// put an episode in place, under the episode's lock (trava_episodio.h), before the rename: the
// new file's entry, and the entry of the file still in place. So a rename that is refused or cut
// short by a crash leaves the file in place described as before, and the one waiting beside it
// described as what it will be once it has its name.
//
// Format, in UTF-8: a header line, then one line per file with three or four tab-separated
// fields (link, size, modification time, and when the server says the episode was published,
// when it said so), the link escaped so that no tab or line break breaks the line. Written whole
// or not at all. Versions before the fourth field take a record that has one as unreadable: they
// leave the episode in place, and find no day change in it.
//
// Older versions kept one record per working folder ("episodios_salvos.txt", one line per
// destination path). A folder without a record of its own is judged by that file's line for the
// path, so a station upgrading keeps the day change on its first day; once this version has put
// an episode in place, the folder's own record is what counts.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RegistroEpisodio {
  std::filesystem::path caminho;
  std::string link;
  std::uintmax_t tamanho = 0;
  std::int64_t modificado = 0;  // the file system's own modification time, in its own ticks
  // When the episode was published, as its answer's Last-Modified said: seconds since the epoch;
  // 0 when it said nothing.
  std::int64_t publicado = 0;

  bool operator==(const RegistroEpisodio&) const = default;
};

namespace registro_episodio {

// The record of the episode at `episodio`: its name followed by ".registro".
std::filesystem::path arquivo_de(const std::filesystem::path& episodio);

// The file's size and modification time as the record keeps them; nothing when it cannot be
// read (no such file, no access).
std::optional<RegistroEpisodio> medir(const std::filesystem::path& caminho, std::string link);

// What the folder's record says of the episode at `caminho` (every entry, the path set to
// `caminho`); without a readable record there, the line for that path in an older version's
// `antigo` file. Empty when neither has one.
std::vector<RegistroEpisodio> ler(const std::filesystem::path& caminho, const QString& antigo);

// The record of the episode about to take its name: `novo`, the file that will have it, and
// of `anteriores` (what ler() gave) the entries that describe `no_lugar`, the file now there.
// False when it could not be written; the old record is then left whole.
bool gravar(const RegistroEpisodio& novo, const std::vector<RegistroEpisodio>& anteriores,
            const std::optional<RegistroEpisodio>& no_lugar);

// The file on disk is one the program saved from a recorded link, untouched since, and the page
// now offers `link`, another one: it is yesterday's episode.
bool e_de_ontem(const std::vector<RegistroEpisodio>& registrados,
                const std::optional<RegistroEpisodio>& no_disco, const std::string& link);

// The file on disk is one the program saved from `link` itself, untouched since: the very
// episode the page offers.
bool e_da_pagina(const std::vector<RegistroEpisodio>& registrados,
                 const std::optional<RegistroEpisodio>& no_disco, const std::string& link);

}  // namespace registro_episodio
