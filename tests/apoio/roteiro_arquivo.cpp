/*
 * Answers each request for one in-memory file, whole or by range, and can end an answer early on
 * purpose. A request reaches servir through the script, which copies the settings under the mutex,
 * decides between 200, 206 and 416, sends the head and then the body in pieces. The mutex also
 * guards the two counters, so a test may read them or swap the file while connection threads are
 * serving. The channel then ends a cut answer in the configured way.
 */
#include "apoio/roteiro_arquivo.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace teste {

namespace {

// "bytes=N-" or "bytes=N-M"; nothing for anything else (several ranges included).
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> ler_range(const std::string& v) {
  if (v.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string_view resto = std::string_view(v).substr(6);
  const std::size_t traco = resto.find('-');
  // A dash in first place is the suffix form, such as "bytes=-500"; it is refused too, and the
  // caller then sends the whole file.
  if (traco == std::string_view::npos || traco == 0 || resto.find(',') != std::string_view::npos)
    return std::nullopt;
  std::uint64_t inicio = 0;
  // The end pointer must land exactly on the dash: "bytes=5x-" stops at the x and is refused.
  if (std::from_chars(resto.data(), resto.data() + traco, inicio).ptr != resto.data() + traco)
    return std::nullopt;
  if (traco + 1 == resto.size()) return std::make_pair(inicio, std::optional<std::uint64_t>{});
  std::uint64_t fim = 0;
  if (std::from_chars(resto.data() + traco + 1, resto.data() + resto.size(), fim).ptr !=
      resto.data() + resto.size())
    return std::nullopt;
  return std::make_pair(inicio, std::optional<std::uint64_t>{fim});
}

}  // namespace

Roteiro ArquivoServido::roteiro() {
  // The script holds a bare `this`, so the object must outlive the server that has the route.
  return [this](const Requisicao& req, Canal& canal) { servir(req, canal); };
}

void ArquivoServido::trocar(std::string corpo, std::string etag) {
  std::lock_guard trava(mutex_);
  c_.corpo = std::move(corpo);
  c_.etag = std::move(etag);
}

void ArquivoServido::ao_cortar(std::function<void(int)> f) {
  std::lock_guard trava(mutex_);
  ao_cortar_ = std::move(f);
}

std::uint64_t ArquivoServido::enviados() const {
  std::lock_guard trava(mutex_);
  return enviados_;
}

int ArquivoServido::respostas() const {
  std::lock_guard trava(mutex_);
  return respostas_;
}

void ArquivoServido::servir(const Requisicao& req, Canal& canal) {
  Config c;
  int resposta = 0;
  std::function<void(int)> ao_cortar;
  {
    // One copy serves the whole answer: a trocar() halfway through changes only later answers,
    // never mixing two bodies. The callback is copied too, so it runs unlocked and may call
    // trocar() itself.
    std::lock_guard trava(mutex_);
    c = c_;
    resposta = respostas_++;
    ao_cortar = ao_cortar_;
  }
  const std::uint64_t tamanho = c.corpo.size();
  const auto cabecalho = [&](const char* nome) -> std::string {
    const auto it = req.cabecalhos.find(nome);
    return it == req.cabecalhos.end() ? std::string() : it->second;
  };

  // If-Range: the range is served only while the validator still names this file.
  bool com_faixa = false;
  std::uint64_t pedido_inicio = 0;
  std::optional<std::uint64_t> pedido_fim;
  if (c.aceita_faixas && req.cabecalhos.count("range")) {
    if (const auto f = ler_range(cabecalho("range"))) {
      com_faixa = true;
      pedido_inicio = f->first;
      pedido_fim = f->second;
    }
    if (!c.ignora_if_range && req.cabecalhos.count("if-range")) {
      const std::string v = cabecalho("if-range");
      // A weak ETag never validates a range, even when the strings are equal; the answer falls
      // back to the whole file with 200.
      const bool forte = !c.etag.empty() && !c.etag.starts_with("W/") && v == c.etag;
      const bool data = !v.starts_with("\"") && !v.starts_with("W/") && v == c.last_modified;
      if (!forte && !data) com_faixa = false;
    }
  }

  std::string cab;
  const auto linha = [&](const std::string& nome, const std::string& valor) {
    if (!valor.empty()) cab += nome + ": " + valor + "\r\n";
  };
  std::uint64_t inicio = 0, fim = tamanho;  // [inicio, fim)
  if (com_faixa && (pedido_inicio >= tamanho || c.status_faixa == 416)) {
    canal.enviar("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                 std::to_string(tamanho) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (com_faixa) {
    inicio = pedido_inicio;
    // The requested end is inclusive and `fim` is exclusive: "bytes=0-99" gives fim = 100, a
    // length of 100 and "0-99" in Content-Range.
    if (pedido_fim) fim = std::min(tamanho, *pedido_fim + 1);
    cab = "HTTP/1.1 206 Partial Content\r\n";
    // The offsets falsify only this header; the body still starts at `inicio`.
    linha("Content-Range", "bytes " + std::to_string(static_cast<std::int64_t>(inicio) + c.desvio_inicio) +
                               "-" + std::to_string(fim - 1) + "/" +
                               std::to_string(static_cast<std::int64_t>(tamanho) + c.desvio_completo));
  } else {
    cab = "HTTP/1.1 200 OK\r\n";
  }
  linha("Content-Type", "audio/mpeg");
  linha("Accept-Ranges", c.aceita_faixas ? "bytes" : "none");
  linha("ETag", c.etag);
  linha("Last-Modified", c.last_modified);
  linha("Date", c.date);
  linha("Content-Encoding", c.content_encoding);
  linha("Content-Length", std::to_string(fim - inicio));
  cab += "Connection: close\r\n\r\n";
  if (!canal.enviar(cab)) return;

  // Where this answer is cut, if anywhere.
  std::uint64_t corte = fim;
  // This limit counts from the start of the answer, while `cortes` holds offsets in the file. With
  // cortes {100, 300}, answer 0 from byte 0 stops at 100, and answer 1 resuming at 100 stops at
  // 300. Content-Length has already promised everything up to `fim`.
  if (c.corte_a_cada > 0) corte = std::min(corte, inicio + c.corte_a_cada);
  if (static_cast<std::size_t>(resposta) < c.cortes.size() && c.cortes[resposta] >= inicio)
    corte = std::min(corte, c.cortes[resposta]);

  constexpr std::uint64_t pedaco = 64 * 1024;
  for (std::uint64_t pos = inicio; pos < corte;) {
    const std::uint64_t n = std::min(pedaco, corte - pos);
    if (!canal.enviar(std::string_view(c.corpo).substr(pos, n))) return;
    {
      std::lock_guard trava(mutex_);
      enviados_ += n;
    }
    pos += n;
  }
  if (corte == fim) return;
  if (ao_cortar) ao_cortar(resposta);
  switch (c.corte) {
    case Config::Corte::fechar:
      return;
    case Config::Corte::parar:
      // Ends early only when the server stops, so a stalled answer does not hold up its
      // destructor.
      canal.pausar(std::chrono::minutes(10));
      return;
    case Config::Corte::resetar:
      canal.pausar(c.antes_do_reset);
      canal.resetar();
      return;
  }
}

}  // namespace teste
