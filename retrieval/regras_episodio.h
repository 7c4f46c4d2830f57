#pragma once
// The fetch job's decisions, free of any window, network or parser: which link qualifies, what
// address it stands for, what the file is called and where it goes, when a watchdog cycle
// skips, how the declared length reads.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace regras {

// An href qualifies when, with its surrounding ASCII white space dropped and turned to lower
// case, it contains ".mp3" anywhere.
bool href_qualifica(std::string_view href);

// The address a qualifying href stands for. White space around it is dropped; an href that
// begins with "http" (exactly these lower-case letters) is taken as it is, any other is put
// directly after `origem`, with nothing in between. Characters that cannot stand in a URL as
// written are percent-encoded as UTF-8; existing %XX escapes stay.
std::string resolver_link(std::string_view href, std::string_view origem);

// Percent-encodes what a browser would encode before sending: controls, space, non-ASCII bytes
// and "<>\"`{}|^\\". Tabs and line breaks inside the address are dropped, as browsers do.
std::string codificar_url(std::string_view url);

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

// A response of this Content-Type is a web page (an error or login page served with status
// 200), not an episode.
bool e_pagina(std::string_view content_type);

// How much of a body's start e_documento_de_texto() needs to see.
constexpr std::size_t inicio_examinado = 4096;

// A body that opens, after an optional byte-order mark (UTF-8, UTF-16 of either order) and white
// space, as an HTML, XML or JSON document: "<!DOCTYPE", "<html", "<head", "<body", "<?xml",
// "<!--" and a few other plain markup openings (case aside), or "{" or "[" followed by what JSON
// allows there. An error or portal page served as audio, never an episode. Anything else (an ID3
// tag, MPEG frames, bytes of no known kind) is not refused. `inicio` is the body's first bytes,
// up to inicio_examinado of them.
bool e_documento_de_texto(std::string_view inicio);

// A watchdog cycle leaves things alone when the file is already there and no manual run is
// under way (the download button is disabled while one is).
bool deve_pular(bool arquivo_existe, bool auto_mode, bool botao_habilitado);

// The declared length of a body: a decimal integer, optionally surrounded by spaces or tabs.
// No value means no header (length 0, unknown); anything else that is not a plain decimal
// number (a sign, letters, an overflowing value, an empty value) has no reading.
std::optional<std::uint64_t> ler_tamanho(const std::optional<std::string>& valor);

// The bar's fraction for a body of known length, never beyond full.
double fracao(std::uint64_t recebidos, std::uint64_t total);

}  // namespace regras
