/*
 * Builds scripts that answer page requests with validators, with an endless body or with a highly
 * compressed one. Each function prepares what it can up front and returns a closure that owns its
 * data, so the script can outlive the call and serve several connections. The compressed body is
 * put together by hand from a gzip header, repeated deflate blocks, a closing block and a trailer,
 * which avoids ever inflating or compressing the full size.
 */
#include "apoio/roteiro_pagina.h"

#include <zlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace teste {

namespace {

// Leaves the head open: the caller adds its remaining headers and the blank line.
std::string cabecalho(const std::string& status, const std::string& etag,
                      const std::string& last_modified) {
  std::string r = "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n";
  if (!etag.empty()) r += "ETag: " + etag + "\r\n";
  if (!last_modified.empty()) r += "Last-Modified: " + last_modified + "\r\n";
  return r;
}

// `nome` must be in lower case, as the server stores header names. A missing header and an empty
// one look the same.
std::string valor(const Requisicao& req, const std::string& nome) {
  const auto it = req.cabecalhos.find(nome);
  return it == req.cabecalhos.end() ? std::string() : it->second;
}

// Raw deflate of `n` zeros ending in a full flush: the compressor starts afresh after it, so the
// same input always gives the same bytes, and copies of them make one longer valid stream.
std::string deflate_de_zeros(std::size_t n, int final) {
  z_stream z{};
  // Negative window bits give raw deflate without header or trailer, so that blocks can be joined
  // inside one gzip wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string entrada(n, '\0');
  std::string saida(deflateBound(&z, n) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(entrada.data());
  z.avail_in = static_cast<uInt>(n);
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  const int r = deflate(&z, final);
  saida.resize(saida.size() - z.avail_out);
  deflateEnd(&z);
  if (r != (final == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
    throw std::runtime_error("deflate");
  return saida;
}

void por_le32(std::string& s, std::uint32_t v) {
  // Lowest byte first, as the gzip trailer requires: 0x01020304 is written 04 03 02 01.
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

Roteiro pagina_condicional(std::string corpo, std::string etag, std::string last_modified,
                           std::shared_ptr<ContagemPagina> contagem, int status) {
  return [=](const Requisicao& req, Canal& canal) {
    const std::string inm = valor(req, "if-none-match");
    const std::string ims = valor(req, "if-modified-since");
    // If-None-Match decides alone when present: a different ETag gets the full page even if the
    // date matches. Both comparisons are of the whole string, so a list of ETags does not match.
    const bool igual = !inm.empty() ? !etag.empty() && inm == etag
                                    : !ims.empty() && !last_modified.empty() && ims == last_modified;
    if (igual) {
      // Counted before sending, so a client that has the answer finds it already counted.
      if (contagem) ++contagem->nao_modificadas;
      canal.enviar(cabecalho("304 Not Modified", etag, last_modified) +
                   "Connection: close\r\n\r\n");
      return;
    }
    if (contagem) ++contagem->completas;
    canal.enviar(cabecalho(std::to_string(status) + (status == 200 ? " OK" : " Erro"), etag,
                           last_modified) +
                 "Content-Length: " + std::to_string(corpo.size()) +
                 "\r\nConnection: close\r\n\r\n" + corpo);
  };
}

Roteiro sempre_304() {
  return [](const Requisicao&, Canal& canal) {
    canal.enviar("HTTP/1.1 304 Not Modified\r\nETag: \"qualquer\"\r\nConnection: close\r\n\r\n");
  };
}

Roteiro pagina_sem_fim(std::size_t bytes_por_segundo) {
  return [=](const Requisicao&, Canal& canal) {
    if (!canal.enviar(cabecalho("200 OK", "\"sem-fim\"", {}) + "Connection: close\r\n\r\n<html><body>"))
      return;
    // Ten pieces a second of plain paragraphs: no <a> anywhere.
    std::string pedaco;
    // The piece is rounded up to whole paragraphs, so the real rate is somewhat higher for small
    // values. `bytes_por_segundo` must be at least 10, since the division by ten would otherwise
    // give an empty piece.
    const std::string paragrafo = "<p>Mais um trecho de texto, e nenhum episódio à vista.</p>\n";
    while (pedaco.size() < bytes_por_segundo / 10) pedaco += paragrafo;
    // A failed send means the client has gone; a false pause means the server is stopping.
    while (canal.enviar(pedaco) && canal.pausar(std::chrono::milliseconds(100))) {
    }
  };
}

Roteiro bomba_gzip(std::uint64_t mebibytes) {
  constexpr std::size_t mib = 1 << 20;
  const std::string bloco = deflate_de_zeros(mib, Z_FULL_FLUSH);
  // No input, only the final block that ends the stream after the repeated ones.
  const std::string fim = deflate_de_zeros(0, Z_FINISH);
  // The CRC of all those zeros, from that of one MiB, without going over them.
  const std::string zeros(mib, '\0');
  const uLong crc_bloco = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), mib);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, crc_bloco, mib);

  // The explicit length 10 keeps the zero bytes, where a plain C string would end after three. The
  // body is shared because the server copies the script for each request.
  auto corpo = std::make_shared<std::string>("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
  corpo->reserve(10 + bloco.size() * mebibytes + fim.size() + 8);
  for (std::uint64_t i = 0; i < mebibytes; ++i) *corpo += bloco;
  *corpo += fim;
  por_le32(*corpo, static_cast<std::uint32_t>(crc));
  // The trailer holds the size modulo 2^32: 5120 MiB is recorded as 1073741824, and 4096 MiB as 0.
  por_le32(*corpo, static_cast<std::uint32_t>((mebibytes * mib) & 0xffffffffu));

  return [corpo](const Requisicao&, Canal& canal) {
    canal.enviar("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                 "Content-Length: " + std::to_string(corpo->size()) +
                 "\r\nConnection: close\r\n\r\n");
    canal.enviar(*corpo);
  };
}

}  // namespace teste
