#pragma once
// One HTTP GET, streamed, over libcurl. A thin adaptor: it knows nothing of pages or episodes,
// only of bytes, headers and the rules every request of this program follows (http and https
// only, at most 10 redirects, certificates and host names verified, time-outs, cancellation).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

enum class MotivoFalha;

namespace http {

// What a failed transfer's TLS layer found wrong with the server certificate's dates: the one
// kind of failure whose cause may be this computer's clock, not the network or the site.
enum class DatasCertificado {
  em_ordem,          // nothing wrong found with them (the transfer did not fail on them)
  ainda_nao_valido,  // its validity begins after this computer's clock: the clock is behind
  expirado,          // its validity ended before the clock: expired, or the clock is ahead
};

struct Pedido;
struct Cabecalho;
enum class Fim;

// The connections of one job's requests, kept between them: a request to a host the last one
// talked to goes over the same connection when it is still open (over HTTP/2 also after a
// transfer that was stopped early; over HTTP/1.1 such a transfer closes its connection). One
// thread at a time: the requests that share it run one after the other.
class Sessao {
 public:
  Sessao();
  ~Sessao();
  Sessao(const Sessao&) = delete;
  Sessao& operator=(const Sessao&) = delete;

  void* multi() const { return multi_; }  // curl's multi handle; null if it could not be made
  // What the last request over this session found of the server certificate's dates.
  DatasCertificado datas_certificado() const { return datas_certificado_; }

 private:
  friend Fim buscar(const Pedido&, std::stop_token, const std::function<bool(const Cabecalho&)>&,
                    const std::function<bool(std::string_view)>&);
  void* multi_;
  DatasCertificado datas_certificado_ = DatasCertificado::em_ordem;
};

struct Pedido {
  std::string url;
  std::string user_agent;
  // Covers connecting (name resolution included) and each wait for data: a transfer that
  // receives nothing for this long fails.
  std::chrono::milliseconds tempo_limite{10000};
  // A CA bundle to trust in place of the system's, for tests against a local server; empty
  // means the system's store.
  std::string arquivo_ca;
  // Connections to reuse and to leave open for the next request; null means a connection of
  // this request's own, closed when it ends.
  Sessao* sessao = nullptr;
  // Once the body has begun: called now and then while the transfer runs, whether or not
  // data comes (each time curl has worked on it, and about once a second while nothing
  // arrives), so a caller can show what it held back. Returning false ends the transfer
  // (Fim::interrompido).
  std::function<bool()> ao_progresso;
  // Further request headers, each as "Name: value" (a range, a validator to revalidate with).
  std::vector<std::string> cabecalhos;
};

// The final response's head, after every redirect has been followed.
struct Cabecalho {
  long status = 0;
  std::optional<std::string> content_length;  // raw value of the header, when present
  std::string content_type;                    // empty when absent
  bool codificado = false;                     // a Content-Encoding other than identity
  // Validators and the range of a partial answer, as sent; empty when absent.
  std::string etag;
  std::string last_modified;
  std::string content_range;
  std::string date;  // when the answer was made; tells whether Last-Modified is a strong validator
};

enum class Fim {
  completo,     // the body ended normally (and, when it declared a length, reached it)
  interrompido, // a callback returned false
  cancelado,    // the stop token was triggered
  falha,        // network, TLS, time-out, protocol, truncated body, bad URL...
};

// Runs the request. `ao_cabecalho` is called once, with the final response's head, before the
// first piece of the body (also when the body is empty). `ao_pedaco` is called for each piece
// of the body, content encoding removed, in order; pieces are never empty and never larger than
// 512 KiB. Either callback returns false to end the transfer at once (Fim::interrompido).
// Cancellation through `parar` ends the transfer within a fraction of a second, at any stage,
// name resolution included (Fim::cancelado).
Fim buscar(const Pedido& pedido, std::stop_token parar,
           const std::function<bool(const Cabecalho&)>& ao_cabecalho,
           const std::function<bool(std::string_view pedaco)>& ao_pedaco);

// Why a request over `sessao` failed, for a job that reports the reason: the certificate's dates
// when the last request failed on them, `senao` otherwise.
MotivoFalha motivo_da_falha(const Sessao& sessao, MotivoFalha senao);

}  // namespace http
