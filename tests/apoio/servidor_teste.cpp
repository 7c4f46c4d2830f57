#include "apoio/servidor_teste.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace teste {

namespace {

// Limits that keep a misbehaving client (or test) from holding the server forever.
constexpr std::size_t max_cabecalho = 64 * 1024;
constexpr int max_conexoes = 32;
constexpr int espera_leitura_s = 10;  // a client that sends nothing for this long is dropped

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

std::shared_ptr<Certificado> gerar_certificado() {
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

  X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), 24 * 3600);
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
      {NID_subject_alt_name, "IP:127.0.0.1"},
      {NID_ext_key_usage, "serverAuth"},
  };
  for (const auto& [nid, valor] : extensoes) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) throw falhou("X509V3_EXT_conf_nid");
    const int ok = X509_add_ext(x509.get(), ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) throw falhou("X509_add_ext");
  }
  if (!X509_sign(x509.get(), chave.get(), EVP_sha256())) throw falhou("X509_sign");

  auto cert = std::make_shared<Certificado>();
  std::error_code erro;
  std::string modelo = (std::filesystem::temp_directory_path(erro) / "lirovadek-cert-XXXXXX").string();
  if (erro || !mkdtemp(modelo.data())) throw falhou("mkdtemp");
  cert->pasta = modelo;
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
    int fd = -1;          // -1 once closed; guarded by Impl::mutex
    bool terminada = false;
  };

  std::shared_ptr<Certificado> cert;
  std::unique_ptr<SSL_CTX, Liberar_ssl_ctx> ssl_ctx;
  int escuta = -1;
  int acordar[2] = {-1, -1};  // self-pipe that wakes the accept loop when stopping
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
};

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
      const int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)))
                         : static_cast<int>(::send(c_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) {
        if (!ssl_ && n < 0 && errno == EINTR) continue;
        return false;
      }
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

  bool resetado() const { return resetado_; }

 private:
  Impl& s_;
  Conexao& c_;
  SSL* ssl_;
  bool resetado_ = false;
};

void Servidor::Impl::fechar(Conexao* c, bool abrupto) {
  std::lock_guard trava(mutex);
  if (c->fd < 0) return;
  if (abrupto) {
    // Linger with a zero time-out: close() discards the send queue and sends a RST.
    linger l{1, 0};
    ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(c->fd);
  c->fd = -1;
}

void Servidor::Impl::aceitar() {
  for (;;) {
    pollfd fds[2] = {{escuta, POLLIN, 0}, {acordar[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;

    std::lock_guard trava(mutex);
    if (parando) {
      ::close(fd);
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
    if (static_cast<int>(conexoes.size()) >= max_conexoes) {
      ::close(fd);
      continue;
    }
    timeval espera{espera_leitura_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
    Conexao& c = conexoes.emplace_back();
    c.fd = fd;
    c.fio = std::thread([this, p = &c] { atender(p); });
  }
}

void Servidor::Impl::atender(Conexao* c) {
  // A write to a peer that has gone raises SIGPIPE (OpenSSL writes with plain write()); keep it
  // pending on this thread instead of killing the test program. It dies with the thread.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  SSL* ssl = nullptr;
  bool ok = true;
  if (ssl_ctx) {
    ssl = SSL_new(ssl_ctx.get());
    ok = ssl && SSL_set_fd(ssl, c->fd) == 1 && SSL_accept(ssl) == 1;
  }

  const auto receber = [&](char* buf, int tam) -> int {
    if (ssl) return SSL_read(ssl, buf, tam);
    for (;;) {
      const ssize_t n = ::recv(c->fd, buf, static_cast<std::size_t>(tam), 0);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<int>(n);
    }
  };

  std::string cabeca;
  std::size_t fim = std::string::npos;
  while (ok && fim == std::string::npos) {
    char buf[4096];
    const int n = receber(buf, sizeof buf);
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
    if (ssl && ok) SSL_shutdown(ssl);
    {
      std::lock_guard trava(mutex);
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_WR);
    }
    if (ok) {
      char buf[4096];
      for (int i = 0; i < 1000; ++i) {
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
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

  s.escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  end.sin_port = 0;
  socklen_t tam = sizeof end;
  if (s.escuta < 0 || ::bind(s.escuta, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
      ::listen(s.escuta, 64) != 0 ||
      ::getsockname(s.escuta, reinterpret_cast<sockaddr*>(&end), &tam) != 0 ||
      ::pipe2(s.acordar, O_CLOEXEC) != 0) {
    if (s.escuta >= 0) ::close(s.escuta);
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
    // Unblocks every connection thread stuck in recv/send/SSL_accept; each closes its own fd.
    for (auto& c : s.conexoes)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  s.parada.notify_all();
  const char um = 1;
  [[maybe_unused]] const ssize_t n = ::write(s.acordar[1], &um, 1);
  s.aceitador.join();
  // The accept loop has ended, so the list no longer grows.
  for (auto& c : s.conexoes) c.fio.join();
  ::close(s.escuta);
  ::close(s.acordar[0]);
  ::close(s.acordar[1]);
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
