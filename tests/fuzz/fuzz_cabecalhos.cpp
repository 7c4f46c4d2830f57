// libFuzzer target: what the transfer judges of a server's answer (retomada.h, regras_episodio.h):
// the validators, Content-Range, Content-Type, Content-Length and the body's first bytes.
//
// The input is the answer's header values, one a line in this order: ETag, Last-Modified, Date,
// Content-Range, Content-Type, Content-Length (a missing line: no such header), each taken as the
// HTTP client hands it over, without the blanks around it; what follows the sixth line is the
// body's start. Checked:
// - the validator is the ETag as sent when it is a strong one (in quotes, no "W/", no control
//   character), or Last-Modified only without any ETag and a second or more before Date, without
//   a control character either; whatever it is, the same answer repeated is never taken for
//   another version of the file, and when it can be kept in a description it goes out as one
//   header line that says it whole;
// - Content-Range reads exactly as "bytes first-last/complete" does by a reading of its own, and
//   a 206 is appended only when it brings exactly the rest asked for, of the same length;
// - the declared length reads only as a plain decimal number, and gives back the number;
// - whether the type is a web page depends neither on case nor on parameters;
// - whether the body's start is a text document depends on its first inicio_examinado bytes
//   only, and is the same through a UTF-8 byte-order mark, and in UTF-16 of either order.
//
// Run by `bash scripts/dev.sh fuzz [SECONDS] cabecalhos`, seeds in tests/fuzz/cabecalhos/.

#include "fuzz/apoio_fuzz.h"
#include "retrieval/regras_corpo.h"
#include "retrieval/retomada.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The engine's one set of white space (HTML's ASCII white space), written again here.
bool branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view aparar(std::string_view s) {
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> decimal(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// "bytes first-last/complete", spaces or tabs around the value and after "bytes ".
std::optional<retomada::Faixa> faixa(std::string_view v) {
  v = aparar(v);
  if (!v.starts_with("bytes ")) return std::nullopt;
  v = aparar(v.substr(6));
  const auto traco = v.find('-');
  if (traco == std::string_view::npos) return std::nullopt;
  const auto barra = v.find('/', traco);
  if (barra == std::string_view::npos || v.substr(0, traco).find('/') != std::string_view::npos)
    return std::nullopt;
  const auto a = decimal(v.substr(0, traco));
  const auto b = decimal(v.substr(traco + 1, barra - traco - 1));
  const auto c = decimal(v.substr(barra + 1));
  if (!a || !b || !c || *a > *b || *b >= *c) return std::nullopt;
  return retomada::Faixa{*a, *b, *c};
}

std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string maiusculas(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::optional<std::time_t> data_http(std::string_view t) {
  const std::string copia(aparar(t));
  if (copia.empty()) return std::nullopt;
  const std::time_t d = curl_getdate(copia.c_str(), nullptr);
  return d == -1 ? std::nullopt : std::optional(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::string_view resto(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<std::optional<std::string>> campos;
  for (int i = 0; i < 6; ++i) {
    const auto fim = resto.find('\n');
    if (fim == std::string_view::npos) {
      campos.emplace_back(std::nullopt);
      continue;
    }
    // As the HTTP client hands a value over: the blanks around it dropped.
    campos.emplace_back(std::string(aparar(resto.substr(0, fim))));
    resto.remove_prefix(fim + 1);
  }
  const std::string etag = campos[0].value_or(""), last_modified = campos[1].value_or(""),
                    date = campos[2].value_or(""), content_range = campos[3].value_or(""),
                    content_type = campos[4].value_or("");
  const std::optional<std::string>& content_length = campos[5];
  const std::string_view corpo = resto;

  // The validator.
  const auto validador = retomada::validador_forte(etag, last_modified, date);
  const auto controle = [](std::string_view v) {
    return std::any_of(v.begin(), v.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  };
  if (!aparar(etag).empty()) {
    const std::string_view tag = aparar(etag);
    const bool opaca = tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' && !controle(tag);
    EXIGIR(opaca ? validador == std::string(tag) : !validador);
  } else if (validador) {
    const auto modificado = data_http(last_modified), servido = data_http(date);
    EXIGIR(*validador == std::string(aparar(last_modified)) && !controle(*validador) &&
           modificado && servido && *servido - *modificado >= 1);
  }
  if (validador) {
    EXIGIR(!retomada::outra_versao(*validador, etag, last_modified));
    if (retomada::escrever_descricao({"https://a/VOZ.mp3", *validador, 1000})) {
      const std::string linha = retomada::cabecalho_if_range(*validador);
      EXIGIR(linha == "If-Range: " + *validador);
      EXIGIR(linha.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
  }

  // Content-Range, and the answers to a request for the bytes from `inicio` on.
  const auto lida = retomada::ler_content_range(content_range);
  const auto esperada = faixa(content_range);
  EXIGIR(lida == esperada);
  if (lida) {
    const std::string escrita = "bytes " + std::to_string(lida->inicio) + '-' +
                                std::to_string(lida->fim) + '/' + std::to_string(lida->completo);
    EXIGIR(retomada::ler_content_range(escrita) == lida);
  }
  const std::uint64_t h = fuzz::mistura(content_range);
  const std::uint64_t inicio = lida ? lida->inicio + (h & 1) : h >> 1;
  const std::uint64_t completo = lida ? lida->completo - ((h >> 1) & 1) : h >> 2;
  const bool resto_exato =
      lida && lida->inicio == inicio && lida->completo == completo && lida->fim + 1 == completo;
  EXIGIR((retomada::decidir(206, content_range, false, inicio, completo) ==
          retomada::Decisao::anexar) == resto_exato);
  EXIGIR(retomada::decidir(206, content_range, true, inicio, completo) ==
         retomada::Decisao::falhar);
  EXIGIR(retomada::decidir(200, content_range, false, inicio, completo) ==
         retomada::Decisao::recomecar);
  EXIGIR(retomada::decidir(416, content_range, false, inicio, completo) ==
         retomada::Decisao::recusada);
  const long status = static_cast<long>(h % 1000);
  if (status != 200 && status != 206 && status != 416)
    EXIGIR(retomada::decidir(status, content_range, false, inicio, completo) ==
           retomada::Decisao::falhar);

  // The declared length.
  const auto comprimento = regras::ler_tamanho(content_length);
  if (!content_length) {
    EXIGIR(comprimento == std::uint64_t(0));
  } else {
    // Blanks around it may also be what a server's header line had: tabs, spaces, line ends.
    std::string_view t = *content_length;
    const auto branco = [](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
    };
    while (!t.empty() && branco(t.front())) t.remove_prefix(1);
    while (!t.empty() && branco(t.back())) t.remove_suffix(1);
    EXIGIR(comprimento == decimal(t));
    if (comprimento) EXIGIR(regras::ler_tamanho(std::to_string(*comprimento)) == comprimento);
  }

  // The type.
  const bool pagina = regras::e_pagina(content_type);
  EXIGIR(regras::e_pagina(maiusculas(content_type)) == pagina);
  EXIGIR(regras::e_pagina(minusculas(content_type)) == pagina);
  if (content_type.find(';') == std::string::npos)
    EXIGIR(regras::e_pagina(content_type + "; charset=utf-8") == pagina);

  // The body's start.
  const bool documento = regras::e_documento_de_texto(corpo);
  const std::string_view examinado = corpo.substr(0, regras::inicio_examinado);
  EXIGIR(regras::e_documento_de_texto(examinado) == documento);
  const bool ascii = std::all_of(examinado.begin(), examinado.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool com_marca = examinado.starts_with("\xEF\xBB\xBF") ||
                         examinado.starts_with("\xFF\xFE") || examinado.starts_with("\xFE\xFF");
  if (ascii && !com_marca) {
    // The same text after a mark, and in UTF-16: within the bytes examined, the same answer.
    const std::string pequeno(examinado.substr(0, (regras::inicio_examinado - 2) / 2));
    const bool d = regras::e_documento_de_texto(pequeno);
    EXIGIR(regras::e_documento_de_texto("\xEF\xBB\xBF" + pequeno) == d);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char c : pequeno) {
      le += c;
      le += '\0';
      be += '\0';
      be += c;
    }
    EXIGIR(regras::e_documento_de_texto(le) == d);
    EXIGIR(regras::e_documento_de_texto(be) == d);
  }
  return 0;
}
