#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for transfer tests, plain or over TLS. Each route is a
// script that writes raw bytes, so a test can send what no well-behaved server would: a bogus
// length, a body cut short, a stall, a reset.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teste {

struct Requisicao {
  std::string alvo;                                // request target, e.g. "/a.mp3?x=1"
  std::map<std::string, std::string> cabecalhos;   // names in lower case
  std::chrono::steady_clock::time_point quando;     // when its head had arrived
};

// The connection as a route's script sees it.
class Canal {
 public:
  virtual ~Canal() = default;
  // Sends raw bytes; false once the peer has gone or the server is stopping.
  virtual bool enviar(std::string_view bytes) = 0;
  // Sleeps, but returns early (false) when the server is stopping.
  virtual bool pausar(std::chrono::milliseconds tempo) = 0;
  // Closes the connection abruptly (a TCP reset where the platform allows).
  virtual void resetar() = 0;
  // Ends the response with a plain TCP close, without TLS's close_notify first: over TLS, the
  // way a body cut short by the network looks. Over plain HTTP the same as the normal end.
  virtual void fechar_sem_aviso() = 0;
};

using Roteiro = std::function<void(const Requisicao&, Canal&)>;

// A self-signed certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1 and the same as a DNS
// name), with its PEM files
// written to a fresh temporary folder that lives as long as the object.
struct Certificado {
  std::string arquivo_cert;  // usable as a CA file by the client
  std::string arquivo_chave;
  std::string pasta;
  ~Certificado();
};
// When the certificate is valid, counted from the moment it is made: now (from an hour ago, for a
// day); not yet (from 30 days on, what a clock a month behind meets); or no more (until 2 days
// ago). A test cannot move the clock, so the certificate's dates move instead.
enum class Vigencia { valido, futuro, vencido };
std::shared_ptr<Certificado> gerar_certificado(Vigencia vigencia = Vigencia::valido);

class Servidor {
 public:
  // Plain HTTP when `cert` is null, HTTPS with it otherwise.
  explicit Servidor(std::shared_ptr<Certificado> cert = nullptr);
  ~Servidor();  // stops at once, even with a script sleeping in pausar()
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  // Exact request target; anything without a route gets a 404 with a small HTML body.
  void rota(const std::string& alvo, Roteiro roteiro);

  std::uint16_t porta() const;
  std::string host() const;    // "127.0.0.1:PORT"
  std::string origem() const;  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"

  std::vector<Requisicao> requisicoes() const;  // every request so far, in arrival order
  void limpar_requisicoes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A TCP listener on 127.0.0.1 that never says a word. `fila_cheia` (Linux only): it never
// accepts and its accept queue is filled, so a new connect hangs with its SYN unanswered (Linux
// drops SYNs to a full queue). Otherwise a thread accepts one connection, waits (bounded) for
// the client to send something (a TLS ClientHello, say), then holds the connection open without
// answering until the object goes.
class Ouvinte_mudo {
 public:
  explicit Ouvinte_mudo(bool fila_cheia);
  ~Ouvinte_mudo();
  Ouvinte_mudo(const Ouvinte_mudo&) = delete;
  Ouvinte_mudo& operator=(const Ouvinte_mudo&) = delete;

  std::uint16_t porta() const;
  bool esperar_conexao(std::chrono::milliseconds limite = std::chrono::seconds(60));  // accepted one
  bool esperar_recepcao(std::chrono::milliseconds limite = std::chrono::seconds(60));  // it sent bytes

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when this Windows program runs under Wine, whose Schannel accepts any certificate: tests
// of certificate refusal cannot show anything there (they run in the Linux build). False on
// Windows itself and everywhere else.
bool sob_wine();

// Ready-made scripts. Every response closes the connection after it.
// A complete response; Content-Length is added unless `sem_tamanho` is set (the body then ends
// when the connection closes).
Roteiro responder(int status, std::string corpo,
                  std::vector<std::pair<std::string, std::string>> cabecalhos = {},
                  bool sem_tamanho = false);
Roteiro redirecionar(int status, std::string location);

}  // namespace teste
