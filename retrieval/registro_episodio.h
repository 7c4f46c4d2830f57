#pragma once
// Which link produced the episode in the folder, kept beside it ("VOZ_DO_BRASIL.mp3.registro"),
// so that every copy of the program watching the folder tells yesterday's episode from today's
// and leaves a file of the user's alone. When it is written, its format and the older versions'
// record: docs/desenvolvimento.md, "The record beside the episode".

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

// When the episode now at `caminho` was published, as the folder's record says of that very file
// (its size and time); nothing when the record does not know (or the server did not say).
std::optional<std::int64_t> publicado(const std::filesystem::path& caminho, const QString& antigo);

// The file on disk is one the program saved from `link` itself, untouched since: the very
// episode the page offers.
bool e_da_pagina(const std::vector<RegistroEpisodio>& registrados,
                 const std::optional<RegistroEpisodio>& no_disco, const std::string& link);

}  // namespace registro_episodio
