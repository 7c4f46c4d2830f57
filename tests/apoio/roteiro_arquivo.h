#pragma once
// A file served as a real server serves it, on top of the test server's scripts: ranges,
// ETag, Last-Modified, Date and If-Range, with the faults a bad link brings (a reset after so
// many bytes, a stall), answers a broken server gives (ranges ignored, 416, a wrong
// Content-Range) and a count of the body bytes sent.

#include "apoio/servidor_teste.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace teste {

class ArquivoServido {
 public:
  struct Config {
    std::string corpo;
    std::string etag;           // as sent ("\"v1\"", "W/\"v1\""); empty: none
    std::string last_modified;  // empty: none
    std::string date;           // empty: none
    // Sent as Content-Encoding, with `corpo` already so encoded; ranges then count its bytes.
    std::string content_encoding;
    bool aceita_faixas = true;  // false: every request gets the whole file, 200
    // A cache that honours Range but not If-Range: the range of whatever file it has now.
    bool ignora_if_range = false;
    // Ranged requests answered with this status instead (416), or a 206 whose Content-Range
    // lies about its start or the complete length.
    int status_faixa = 0;
    std::int64_t desvio_inicio = 0;
    std::int64_t desvio_completo = 0;
    // Each answer's connection is reset after this many body bytes (0: never).
    std::uint64_t corte_a_cada = 0;
    // The i-th answer (from 0) ends at this offset of the file, if its part reaches it.
    std::vector<std::uint64_t> cortes;
    // How a cut ends the answer: the connection closed early (the body cut short), reset (after a
    // moment, so what was sent has arrived), or stalled until the client's time-out ends it.
    enum class Corte { fechar, resetar, parar };
    Corte corte = Corte::resetar;
    // How long a reset waits for what was sent to arrive: bytes still in flight are lost with it.
    std::chrono::milliseconds antes_do_reset{20};
  };

  explicit ArquivoServido(Config c) : c_(std::move(c)) {}

  // The script for the test server's route.
  Roteiro roteiro();

  // The file changes on the server (a new episode under the same link).
  void trocar(std::string corpo, std::string etag);
  // Called (outside any lock) each time an answer is cut.
  void ao_cortar(std::function<void(int resposta)> f);

  std::uint64_t enviados() const;  // body bytes sent, all answers together
  int respostas() const;

 private:
  void servir(const Requisicao& req, Canal& canal);

  mutable std::mutex mutex_;
  Config c_;
  std::function<void(int)> ao_cortar_;
  std::uint64_t enviados_ = 0;
  int respostas_ = 0;
};

}  // namespace teste
