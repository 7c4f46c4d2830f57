#pragma once
// The episode's file: its final name, where it goes, and the names of a download's temporary
// files beside it.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace regras {

// The final file name: the typed name with white space dropped at both ends, plus ".mp3"
// unless it already ends so (in any case).
QString nome_final(const QString& digitado);

// Folder joined with the name by the platform's path rules.
std::filesystem::path juntar_caminho(const QString& pasta, const QString& nome);

// Conversions between the window's text and the file system's paths, without loss on either
// platform (UTF-16 on Windows, UTF-8 elsewhere).
std::filesystem::path caminho_de(const QString& texto);
QString texto_de(const std::filesystem::path& caminho);

// The suffix of a download's temporary file, beside the final name: ".<8 hex digits>.part".
std::string sufixo_parcial(std::uint32_t aleatorio);

// `arquivo` is the name of a temporary file of a download of `nome`: `nome` followed by such a
// suffix, lower-case hex digits as sufixo_parcial() writes them.
bool e_parcial_de(std::string_view arquivo, std::string_view nome);

// `nome` is an episode's final name as nome_final() makes them: it ends in ".mp3", in any case.
bool e_nome_de_episodio(std::string_view nome);

// The episode whose download `arquivo` is a temporary file of, whatever its name: a final name
// (one ending in ".mp3", in any case) followed by such a suffix. Nothing for any other file.
std::optional<std::string_view> episodio_do_parcial(std::string_view arquivo);

}  // namespace regras
