#include "apoio/servidor_teste.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace teste {

namespace {

// ---------------------------------------------------------------------------------------------
// The little that differs between BSD sockets and Winsock: the socket type, closing, polling,
// non-blocking mode, and waking the server's threads (a pipe here, a loopback datagram there,
// since Winsock cannot poll a pipe).

#ifdef _WIN32
using soquete = SOCKET;
const soquete sem_soquete = INVALID_SOCKET;
using pollfd_soquete = WSAPOLLFD;

void iniciar_rede() {
  static const bool iniciada = [] {
    WSADATA dados;
    return WSAStartup(MAKEWORD(2, 2), &dados) == 0;
  }();
  if (!iniciada) throw std::runtime_error("Servidor: WSAStartup failed");
}
void fechar_soquete(soquete s) { ::closesocket(s); }
int esperar_eventos(pollfd_soquete* fds, unsigned long n, int ms = -1) { return ::WSAPoll(fds, n, ms); }
bool interrompido() { return false; }  // Winsock calls do not return early for signals
bool bloquearia() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
bool sem_bloqueio(soquete s) {
  u_long sim = 1;
  return ::ioctlsocket(s, FIONBIO, &sim) == 0;
}
constexpr int fim_escrita = SD_SEND;
constexpr int fim_ambos = SD_BOTH;
constexpr int sem_sinal = 0;
#else
using soquete = int;
constexpr soquete sem_soquete = -1;
using pollfd_soquete = pollfd;

void iniciar_rede() {}
void fechar_soquete(soquete s) { ::close(s); }
int esperar_eventos(pollfd_soquete* fds, unsigned long n, int ms = -1) { return ::poll(fds, n, ms); }
bool interrompido() { return errno == EINTR; }
bool bloquearia() { return errno == EAGAIN || errno == EWOULDBLOCK; }
bool sem_bloqueio(soquete s) {
  const int modo = ::fcntl(s, F_GETFL);
  return modo != -1 && ::fcntl(s, F_SETFL, modo | O_NONBLOCK) == 0;
}
constexpr int fim_escrita = SHUT_WR;
constexpr int fim_ambos = SHUT_RDWR;
constexpr int sem_sinal = MSG_NOSIGNAL;  // a peer that has gone is an error, not a SIGPIPE
#endif

// A TCP socket that no child process inherits.
soquete novo_soquete_tcp() {
#ifdef _WIN32
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// Wakes the server's threads from another one: once woken, it stays readable.
class Despertador {
 public:
  Despertador() {
#ifdef _WIN32
    leitura_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int tam = sizeof end;
    if (leitura_ == sem_soquete || ::bind(leitura_, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
        ::getsockname(leitura_, reinterpret_cast<sockaddr*>(&end), &tam) != 0 ||
        ::connect(leitura_, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0) {
      if (leitura_ != sem_soquete) fechar_soquete(leitura_);
      throw std::runtime_error("Servidor: no loopback datagram socket to wake the accept loop");
    }
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Servidor: pipe2 failed");
    leitura_ = fds[0];
    escrita_ = fds[1];
#endif
  }
  ~Despertador() {
    fechar_soquete(leitura_);
#ifndef _WIN32
    ::close(escrita_);
#endif
  }
  Despertador(const Despertador&) = delete;
  Despertador& operator=(const Despertador&) = delete;

  soquete para_esperar() const { return leitura_; }
  void acordar() {
    const char um = 1;
#ifdef _WIN32
    ::send(leitura_, &um, 1, 0);  // connected to itself
#else
    [[maybe_unused]] const ssize_t n = ::write(escrita_, &um, 1);
#endif
  }

 private:
  soquete leitura_ = sem_soquete;
#ifndef _WIN32
  int escrita_ = -1;
#endif
};

// Limits that keep a misbehaving client (or test) from holding the server forever.
constexpr std::size_t max_cabecalho = 64 * 1024;
constexpr int max_conexoes = 32;
// A client that sends nothing, or reads nothing, for this long is dropped.
constexpr std::chrono::seconds espera_max{10};
// How often a connection waiting on its socket looks whether the server is stopping, should its
// wake-up be missed.
constexpr int fatia_espera_ms = 100;

std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string aparar(std::string_view s) {
  const auto espaco = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
  while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
  return std::string(s);
}

const char* frase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Parses the request head (everything before the blank line).
Requisicao ler_requisicao(std::string_view cabeca) {
  Requisicao req;
  std::size_t fim = cabeca.find("\r\n");
  const std::string_view linha = cabeca.substr(0, fim);
  const std::size_t a = linha.find(' ');
  const std::size_t b = a == std::string_view::npos ? a : linha.find(' ', a + 1);
  if (a != std::string_view::npos)
    req.alvo = std::string(linha.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
  while (fim != std::string_view::npos) {
    const std::size_t inicio = fim + 2;
    fim = cabeca.find("\r\n", inicio);
    const std::string_view h = cabeca.substr(inicio, fim == std::string_view::npos ? fim : fim - inicio);
    const std::size_t dois_pontos = h.find(':');
    if (h.empty() || dois_pontos == std::string_view::npos) continue;
    req.cabecalhos[minusculas(aparar(h.substr(0, dois_pontos)))] = aparar(h.substr(dois_pontos + 1));
  }
  return req;
}

// A fresh folder of this process's own under the system's temporary folder, or "" on failure.
std::string pasta_temporaria() {
  std::error_code erro;
  const auto base = std::filesystem::temp_directory_path(erro);
  if (erro) return {};
#ifdef _WIN32
  // No mkdtemp: a random name, taken only if creating it finds no folder of that name.
  std::random_device fonte;
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "lirovadek-cert-%08x", static_cast<unsigned>(fonte()));
    const auto pasta = base / nome;
    if (std::filesystem::create_directory(pasta, erro)) return pasta.string();
    if (erro) return {};
  }
  return {};
#else
  std::string modelo = (base / "lirovadek-cert-XXXXXX").string();
  return mkdtemp(modelo.data()) ? modelo : std::string();
#endif
}

// Whether r and s of the certificate's ECDSA signature (P-256) both take 32 bytes.
bool assinatura_inteira(const X509* x509) {
  const ASN1_BIT_STRING* assinatura = nullptr;
  X509_get0_signature(&assinatura, nullptr, x509);
  if (!assinatura) return false;
  const unsigned char* p = assinatura->data;
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &p, assinatura->length), ECDSA_SIG_free);
  return sig && BN_num_bytes(ECDSA_SIG_get0_r(sig.get())) == 32 &&
         BN_num_bytes(ECDSA_SIG_get0_s(sig.get())) == 32;
}

struct Liberar_ssl_ctx {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Certificate

Certificado::~Certificado() {
  std::error_code ignorado;
  if (!pasta.empty()) std::filesystem::remove_all(pasta, ignorado);
}

std::shared_ptr<Certificado> gerar_certificado(Vigencia vigencia) {
  auto falhou = [](const char* onde) -> std::runtime_error {
    ERR_clear_error();
    return std::runtime_error(std::string("gerar_certificado: ") + onde);
  };

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!chave) throw falhou("EVP_EC_gen");
  std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
  if (!x509) throw falhou("X509_new");

  X509_set_version(x509.get(), X509_VERSION_3);
  // A random serial, so two certificates of one run never look like the same one.
  unsigned char serie[16];
  if (RAND_bytes(serie, sizeof serie) != 1) throw falhou("RAND_bytes");
  serie[0] &= 0x7f;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serie, sizeof serie, nullptr), BN_free);
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x509.get()))) throw falhou("serial");

  constexpr long dia = 24 * 3600;
  const auto [de, ate] = vigencia == Vigencia::futuro    ? std::pair{30 * dia, 60 * dia}
                         : vigencia == Vigencia::vencido ? std::pair{-60 * dia, -2 * dia}
                                                         : std::pair{-3600L, dia};
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), de);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), ate);
  X509_NAME* nome = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x509.get(), nome);
  if (!X509_set_pubkey(x509.get(), chave.get())) throw falhou("X509_set_pubkey");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x509.get(), x509.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensoes[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      // The address also as a DNS name: curl over Schannel, given a CA file, matches the host
      // only against the certificate's DNS names, never its IP addresses.
      {NID_subject_alt_name, "IP:127.0.0.1,DNS:127.0.0.1"},
      {NID_ext_key_usage, "serverAuth"},
  };
  for (const auto& [nid, valor] : extensoes) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) throw falhou("X509V3_EXT_conf_nid");
    const int ok = X509_add_ext(x509.get(), ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) throw falhou("X509_add_ext");
  }
  // Signed again until both halves of the ECDSA signature take their full 32 bytes: about one
  // signature in 128 has a leading zero byte in one of them, which DER leaves out, and curl over
  // Wine's Schannel, given this certificate as its CA file, refuses such a certificate (every
  // HTTPS transfer of that test run failed). OpenSSL takes either; real Windows is untried.
  for (int tentativa = 0;; ++tentativa) {
    if (!X509_sign(x509.get(), chave.get(), EVP_sha256())) throw falhou("X509_sign");
    if (assinatura_inteira(x509.get())) break;
    if (tentativa == 100) throw falhou("no full-length signature");
  }

  auto cert = std::make_shared<Certificado>();
  cert->pasta = pasta_temporaria();
  if (cert->pasta.empty()) throw falhou("temporary folder");
  cert->arquivo_cert = cert->pasta + "/cert.pem";
  cert->arquivo_chave = cert->pasta + "/chave.pem";

  FILE* f = std::fopen(cert->arquivo_cert.c_str(), "wb");
  const bool ok_cert = f && PEM_write_X509(f, x509.get());
  if (f) std::fclose(f);
  f = std::fopen(cert->arquivo_chave.c_str(), "wb");
  const bool ok_chave = f && PEM_write_PrivateKey(f, chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
  if (f) std::fclose(f);
  if (!ok_cert || !ok_chave) throw falhou("PEM_write");
  return cert;
}

// ---------------------------------------------------------------------------------------------
// Server

struct Servidor::Impl {
  struct Conexao {
    std::thread fio;
    soquete fd = sem_soquete;  // sem_soquete once closed; guarded by Impl::mutex
    bool terminada = false;
  };

  std::shared_ptr<Certificado> cert;
  std::unique_ptr<SSL_CTX, Liberar_ssl_ctx> ssl_ctx;
  soquete escuta = sem_soquete;
  std::unique_ptr<Despertador> despertador;  // wakes the accept loop when stopping
  std::uint16_t porta = 0;
  std::thread aceitador;

  mutable std::mutex mutex;
  std::condition_variable parada;  // wakes scripts sleeping in pausar()
  bool parando = false;
  std::map<std::string, Roteiro> rotas;
  std::vector<Requisicao> requisicoes;
  std::list<Conexao> conexoes;

  class Canal_conexao;

  void aceitar();
  void atender(Conexao* c);
  void fechar(Conexao* c, bool abrupto);

  // The connections' sockets are non-blocking, so that no send or receive can hold a thread
  // once the server stops: a thread that would block waits here instead, until the socket is
  // ready (true), or the server stops or espera_max passes (false). Under Wine a blocking send()
  // to a client that had gone never returned, and neither SO_SNDTIMEO nor shutdown() ended it,
  // so the destructor hung joining its thread.
  bool esperar(soquete fd, short eventos);
  int receber(soquete fd, char* buf, int tam);
  int enviar(soquete fd, const char* dados, int tam);
  // Runs an OpenSSL call (positive when done) on a connection's socket, waiting for what it
  // asks for between tries; returns its last result.
  template <class Chamada>
  int com_ssl(SSL* ssl, soquete fd, Chamada chamada);
};

bool Servidor::Impl::esperar(soquete fd, short eventos) {
  const auto ate = std::chrono::steady_clock::now() + espera_max;
  for (;;) {
    {
      std::lock_guard trava(mutex);
      if (parando) return false;
    }
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(ate - std::chrono::steady_clock::now());
    if (falta.count() <= 0) return false;
    pollfd_soquete fds[2] = {{fd, eventos, 0}, {despertador->para_esperar(), POLLIN, 0}};
    const int n = esperar_eventos(fds, 2, static_cast<int>(std::min<long long>(falta.count(), fatia_espera_ms)));
    if (n < 0 && !interrompido()) return false;
    if (n > 0 && fds[1].revents) return false;  // stopping
    if (n > 0 && fds[0].revents) return true;   // ready, or an error the next call reports
  }
}

int Servidor::Impl::receber(soquete fd, char* buf, int tam) {
  for (;;) {
    const auto n = ::recv(fd, buf, tam, 0);
    if (n >= 0) return static_cast<int>(n);
    if (interrompido()) continue;
    if (!bloquearia() || !esperar(fd, POLLIN)) return -1;
  }
}

int Servidor::Impl::enviar(soquete fd, const char* dados, int tam) {
  for (;;) {
    const auto n = ::send(fd, dados, tam, sem_sinal);
    if (n >= 0) return static_cast<int>(n);
    if (interrompido()) continue;
    if (!bloquearia() || !esperar(fd, POLLOUT)) return -1;
  }
}

template <class Chamada>
int Servidor::Impl::com_ssl(SSL* ssl, soquete fd, Chamada chamada) {
  for (;;) {
    const int n = chamada();
    if (n > 0) return n;
    const int erro = SSL_get_error(ssl, n);
    const short eventos = erro == SSL_ERROR_WANT_READ ? POLLIN : erro == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (!eventos || !esperar(fd, eventos)) return n;
  }
}

class Servidor::Impl::Canal_conexao final : public Canal {
 public:
  Canal_conexao(Impl& s, Conexao& c, SSL* ssl) : s_(s), c_(c), ssl_(ssl) {}

  bool enviar(std::string_view bytes) override {
    if (resetado_) return false;
    {
      std::lock_guard trava(s_.mutex);
      if (s_.parando) return false;
    }
    while (!bytes.empty()) {
      const int parte = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      // Over TLS, a write that has to wait is tried again with the very same bytes, as OpenSSL
      // asks.
      const int n = ssl_ ? s_.com_ssl(ssl_, c_.fd, [&] { return SSL_write(ssl_, bytes.data(), parte); })
                         : s_.enviar(c_.fd, bytes.data(), parte);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool pausar(std::chrono::milliseconds tempo) override {
    std::unique_lock trava(s_.mutex);
    return !s_.parada.wait_for(trava, tempo, [&] { return s_.parando; });
  }

  void resetar() override {
    if (resetado_) return;
    resetado_ = true;
    s_.fechar(&c_, true);
  }

  void fechar_sem_aviso() override { sem_aviso_ = true; }

  bool resetado() const { return resetado_; }
  bool sem_aviso() const { return sem_aviso_; }

 private:
  Impl& s_;
  Conexao& c_;
  SSL* ssl_;
  bool resetado_ = false;
  bool sem_aviso_ = false;
};

void Servidor::Impl::fechar(Conexao* c, bool abrupto) {
  std::lock_guard trava(mutex);
  if (c->fd == sem_soquete) return;
  if (abrupto) {
    // Linger with a zero time-out: closing discards the send queue and sends a RST.
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  }
  fechar_soquete(c->fd);
  c->fd = sem_soquete;
}

void Servidor::Impl::aceitar() {
  for (;;) {
    pollfd_soquete fds[2] = {{escuta, POLLIN, 0}, {despertador->para_esperar(), POLLIN, 0}};
    if (esperar_eventos(fds, 2) < 0) {
      if (interrompido()) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
#ifdef _WIN32
    const soquete fd = ::accept(escuta, nullptr, nullptr);
#else
    const soquete fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
#endif
    if (fd == sem_soquete) continue;

    std::lock_guard trava(mutex);
    if (parando) {
      fechar_soquete(fd);
      return;
    }
    // Reap the connections that have finished, so a long test does not pile up threads.
    for (auto it = conexoes.begin(); it != conexoes.end();) {
      if (it->terminada) {
        it->fio.join();
        it = conexoes.erase(it);
      } else {
        ++it;
      }
    }
    if (static_cast<int>(conexoes.size()) >= max_conexoes || !sem_bloqueio(fd)) {
      fechar_soquete(fd);
      continue;
    }
    Conexao& c = conexoes.emplace_back();
    c.fd = fd;
    c.fio = std::thread([this, p = &c] { atender(p); });
  }
}

void Servidor::Impl::atender(Conexao* c) {
#ifndef _WIN32
  // A write to a peer that has gone raises SIGPIPE (OpenSSL writes with plain write()); keep it
  // pending on this thread instead of killing the test program. It dies with the thread.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
#endif

  SSL* ssl = nullptr;
  bool ok = true;
  if (ssl_ctx) {
    ssl = SSL_new(ssl_ctx.get());
    // OpenSSL takes a Winsock SOCKET through its int, as its documentation says.
    ok = ssl && SSL_set_fd(ssl, static_cast<int>(c->fd)) == 1 &&
         com_ssl(ssl, c->fd, [&] { return SSL_accept(ssl); }) == 1;
  }

  const auto receber_pedido = [&](char* buf, int tam) -> int {
    if (ssl) return com_ssl(ssl, c->fd, [&] { return SSL_read(ssl, buf, tam); });
    return receber(c->fd, buf, tam);
  };

  std::string cabeca;
  std::size_t fim = std::string::npos;
  while (ok && fim == std::string::npos) {
    char buf[4096];
    const int n = receber_pedido(buf, sizeof buf);
    if (n <= 0 || cabeca.size() + static_cast<std::size_t>(n) > max_cabecalho) {
      ok = false;
      break;
    }
    cabeca.append(buf, static_cast<std::size_t>(n));
    fim = cabeca.find("\r\n\r\n");
  }

  Canal_conexao canal(*this, *c, ssl);
  if (ok) {
    Requisicao req = ler_requisicao(std::string_view(cabeca).substr(0, fim));
    req.quando = std::chrono::steady_clock::now();
    Roteiro roteiro;
    {
      std::lock_guard trava(mutex);
      requisicoes.push_back(req);
      if (auto it = rotas.find(req.alvo); it != rotas.end()) roteiro = it->second;
    }
    if (!roteiro) roteiro = responder(404, "<html>nao encontrado</html>", {{"Content-Type", "text/html"}});
    try {
      roteiro(req, canal);
    } catch (...) {
      // A script that throws ends its response there; the test sees a cut connection.
    }
  }

  if (!canal.resetado()) {
    // Orderly end: close_notify, then FIN, then wait (bounded) for the client to close its side,
    // so unread bytes in our receive queue never turn the close into a reset.
    // (SSL_shutdown gives 0 once its close_notify is sent, 1 once the client's came too.)
    if (ssl && ok && !canal.sem_aviso())
      com_ssl(ssl, c->fd, [&] {
        const int r = SSL_shutdown(ssl);
        return r >= 0 ? 1 : r;
      });
    {
      std::lock_guard trava(mutex);
      if (c->fd != sem_soquete) ::shutdown(c->fd, fim_escrita);
    }
    if (ok) {
      char buf[4096];
      for (int i = 0; i < 1000; ++i)
        if (receber(c->fd, buf, sizeof buf) <= 0) break;
    }
    fechar(c, false);
  }
  SSL_free(ssl);
  std::lock_guard trava(mutex);
  c->terminada = true;
}

Servidor::Servidor(std::shared_ptr<Certificado> cert) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.cert = std::move(cert);
  if (s.cert) {
    s.ssl_ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!s.ssl_ctx ||
        SSL_CTX_use_certificate_file(s.ssl_ctx.get(), s.cert->arquivo_cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ssl_ctx.get(), s.cert->arquivo_chave.c_str(), SSL_FILETYPE_PEM) != 1) {
      ERR_clear_error();
      throw std::runtime_error("Servidor: certificate or key not usable");
    }
  }

  iniciar_rede();
  s.despertador = std::make_unique<Despertador>();
  s.escuta = novo_soquete_tcp();
#ifdef _WIN32
  int tam = sizeof(sockaddr_in);
#else
  socklen_t tam = sizeof(sockaddr_in);
#endif
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  end.sin_port = 0;
  if (s.escuta == sem_soquete || ::bind(s.escuta, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
      ::listen(s.escuta, 64) != 0 ||
      ::getsockname(s.escuta, reinterpret_cast<sockaddr*>(&end), &tam) != 0) {
    if (s.escuta != sem_soquete) fechar_soquete(s.escuta);
    throw std::runtime_error("Servidor: cannot listen on 127.0.0.1");
  }
  s.porta = ntohs(end.sin_port);
  s.aceitador = std::thread([&s] { s.aceitar(); });
}

Servidor::~Servidor() {
  Impl& s = *impl_;
  {
    std::lock_guard trava(s.mutex);
    s.parando = true;
    // No connection thread blocks in a call (see Impl::esperar): those waiting for their socket
    // see the wake-up below, and each closes its own fd. The shutdown makes their clients see
    // the end at once.
    for (auto& c : s.conexoes)
      if (c.fd != sem_soquete) ::shutdown(c.fd, fim_ambos);
  }
  s.parada.notify_all();
  s.despertador->acordar();
  s.aceitador.join();
  // The accept loop has ended, so the list no longer grows.
  for (auto& c : s.conexoes) c.fio.join();
  fechar_soquete(s.escuta);
}

void Servidor::rota(const std::string& alvo, Roteiro roteiro) {
  std::lock_guard trava(impl_->mutex);
  impl_->rotas[alvo] = std::move(roteiro);
}

std::uint16_t Servidor::porta() const { return impl_->porta; }
std::string Servidor::host() const { return "127.0.0.1:" + std::to_string(impl_->porta); }
std::string Servidor::origem() const { return (impl_->cert ? "https://" : "http://") + host(); }

std::vector<Requisicao> Servidor::requisicoes() const {
  std::lock_guard trava(impl_->mutex);
  return impl_->requisicoes;
}

void Servidor::limpar_requisicoes() {
  std::lock_guard trava(impl_->mutex);
  impl_->requisicoes.clear();
}

// ---------------------------------------------------------------------------------------------
// Silent listener

struct Ouvinte_mudo::Impl {
  soquete escuta = sem_soquete;
  std::uint16_t porta = 0;
  Despertador fim;
  std::vector<soquete> enchimento;
  std::thread fio;
  std::mutex mutex;
  std::condition_variable mudou;
  bool conectou = false;
  bool recebeu = false;

  bool esperar(bool Impl::*marca, std::chrono::milliseconds limite) {
    std::unique_lock trava(mutex);
    return mudou.wait_for(trava, limite, [&] { return this->*marca; });
  }
  void marcar(bool Impl::*marca) {
    std::lock_guard trava(mutex);
    this->*marca = true;
    mudou.notify_all();
  }
};

Ouvinte_mudo::Ouvinte_mudo(bool fila_cheia) : impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  iniciar_rede();
  o.escuta = novo_soquete_tcp();
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#ifdef _WIN32
  int tam = sizeof end;
#else
  socklen_t tam = sizeof end;
#endif
  if (o.escuta == sem_soquete || ::bind(o.escuta, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
      ::listen(o.escuta, fila_cheia ? 0 : 4) != 0 ||
      ::getsockname(o.escuta, reinterpret_cast<sockaddr*>(&end), &tam) != 0) {
    if (o.escuta != sem_soquete) fechar_soquete(o.escuta);
    throw std::runtime_error("Ouvinte_mudo: cannot listen on 127.0.0.1");
  }
  o.porta = ntohs(end.sin_port);
  if (fila_cheia) {
#ifdef __linux__
    // Connect until one connect no longer completes: the queue is then full.
    for (int i = 0; i < 16; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      o.enchimento.push_back(c);
      if (::connect(c, reinterpret_cast<sockaddr*>(&end), sizeof end) == 0) continue;
      pollfd p{c, POLLOUT, 0};
      if (errno != EINPROGRESS || ::poll(&p, 1, 300) == 0) break;
    }
#else
    fechar_soquete(o.escuta);
    throw std::runtime_error("Ouvinte_mudo: a full accept queue drops SYNs only on Linux");
#endif
    return;
  }
  o.fio = std::thread([&o] {
    pollfd_soquete p[2] = {{o.escuta, POLLIN, 0}, {o.fim.para_esperar(), POLLIN, 0}};
    if (esperar_eventos(p, 2) <= 0 || p[1].revents) return;
    const soquete c = ::accept(o.escuta, nullptr, nullptr);
    if (c == sem_soquete) return;
    o.marcar(&Impl::conectou);
    // At most 10 s for the client's first bytes, unless the object goes first.
    pollfd_soquete q[2] = {{c, POLLIN, 0}, {o.fim.para_esperar(), POLLIN, 0}};
#ifdef _WIN32
    const int pronto = ::WSAPoll(q, 2, 10000);
#else
    const int pronto = ::poll(q, 2, 10000);
#endif
    if (pronto > 0 && (q[0].revents & POLLIN)) o.marcar(&Impl::recebeu);
    pollfd_soquete r[1] = {{o.fim.para_esperar(), POLLIN, 0}};
    esperar_eventos(r, 1);  // silent until the test is over
    fechar_soquete(c);
  });
}

Ouvinte_mudo::~Ouvinte_mudo() {
  impl_->fim.acordar();
  if (impl_->fio.joinable()) impl_->fio.join();
  for (soquete c : impl_->enchimento) fechar_soquete(c);
  fechar_soquete(impl_->escuta);
}

std::uint16_t Ouvinte_mudo::porta() const { return impl_->porta; }
bool Ouvinte_mudo::esperar_conexao(std::chrono::milliseconds limite) {
  return impl_->esperar(&Impl::conectou, limite);
}
bool Ouvinte_mudo::esperar_recepcao(std::chrono::milliseconds limite) {
  return impl_->esperar(&Impl::recebeu, limite);
}

bool sob_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// ---------------------------------------------------------------------------------------------
// Ready-made scripts

Roteiro responder(int status, std::string corpo, std::vector<std::pair<std::string, std::string>> cabecalhos,
                  bool sem_tamanho) {
  return [=](const Requisicao&, Canal& canal) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + frase(status) + "\r\n";
    for (const auto& [nome, valor] : cabecalhos) r += nome + ": " + valor + "\r\n";
    if (!sem_tamanho) r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    r += corpo;
    canal.enviar(r);
  };
}

Roteiro redirecionar(int status, std::string location) {
  return responder(status, {}, {{"Location", std::move(location)}});
}

}  // namespace teste
