#pragma once
// What a response's headers and its body's first bytes say: a web page in the episode's place,
// the declared length, how far the bar goes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace regras {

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

// The declared length of a body: a decimal integer, optionally surrounded by ASCII white space.
// No value means no header (length 0, unknown); anything else that is not a plain decimal
// number (a sign, letters, an overflowing value, an empty value) has no reading.
std::optional<std::uint64_t> ler_tamanho(const std::optional<std::string>& valor);

// The bar's fraction for a body of known length, never beyond full.
double fracao(std::uint64_t recebidos, std::uint64_t total);

}  // namespace regras
