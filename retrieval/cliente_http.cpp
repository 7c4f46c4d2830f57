#include "retrieval/cliente_http.h"

#include "platform/plataforma.h"
#include "retrieval/datas_certificado.h"
#include "retrieval/eventos.h"
#include "retrieval/texto_ascii.h"

#include <curl/curl.h>

#ifdef LIROVADEK_TLS_OPENSSL
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace http {

namespace {

// Pieces handed to the caller never exceed this.
constexpr std::size_t maior_pedaco = 512 * 1024;
// curl's receive buffer. TLS hands data over in records of at most 16 KiB whatever the buffer,
// and curl's own default is that size; a larger one only adds to the memory a transfer holds.
constexpr long buffer_recepcao = 64 * 1024;

// Over TLS, a body that declares no length and is not chunked ends when the connection does, and
// only the server's close_notify tells that end from a connection cut short (which anyone on the
// path can also do). curl over Schannel fails such a body when the alert is missing; over
// OpenSSL it takes the bare TCP close for the end, so there the alert is watched for here.
#ifdef LIROVADEK_TLS_OPENSSL
// The connections that have received close_notify during this thread's transfer, by the address
// of their OpenSSL object (compared, never used). curl also reads from connections other than
// the one of the final answer (a redirect's, an idle one it closes while connecting), so the
// alert counts only when it came on that one. A handshake starting at an address means a new
// connection there: an old entry for it goes. Filled by OpenSSL on the thread that reads the
// connections, the thread running the transfer.
thread_local std::vector<const SSL*> close_notify_recebido;

void ao_evento_tls(const SSL* ssl, int onde, int valor) {
  auto& lista = close_notify_recebido;
  if (onde & SSL_CB_HANDSHAKE_START) lista.erase(std::remove(lista.begin(), lista.end(), ssl), lista.end());
  if ((onde & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (valor & 0xff) == SSL3_AD_CLOSE_NOTIFY)
    lista.push_back(ssl);
}

CURLcode ao_criar_contexto_tls(CURL*, void* contexto, void*) {
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(contexto), &ao_evento_tls);
  return CURLE_OK;
}

// curl's TLS is the OpenSSL this was built against (and not another library that also takes a
// context callback, such as wolfSSL).
bool tls_e_openssl() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v && v->ssl_version && std::strncmp(v->ssl_version, "OpenSSL/", 8) == 0;
}
#endif

// What one transfer's callbacks share with the loop that drives it.
struct Estado {
  CURL* easy = nullptr;
  std::stop_token parar;
  const std::function<bool(const Cabecalho&)>* ao_cabecalho = nullptr;
  const std::function<bool(std::string_view)>* ao_pedaco = nullptr;
  const std::function<bool()>* ao_progresso = nullptr;
  Cabecalho cabecalho;
  bool cabecalho_entregue = false;
  bool chunked = false;            // the final response's body comes in chunks
  bool vigia_close_notify = false; // the TLS layer reports close_notify (see above)
  const void* tls_da_resposta = nullptr;  // the OpenSSL object of the final answer's connection
  bool interrompido = false;       // a callback of the caller said stop
  char erro[CURL_ERROR_SIZE] = {};  // curl's words for a failure, its TLS layer's among them
  std::exception_ptr excecao;      // thrown by a callback; rethrown once curl is out of the way
  // Body bytes as they come off the wire (compressed, if so), and when that count last grew.
  curl_off_t recebidos = 0;
  std::chrono::steady_clock::time_point ultimo_avanco;
};

// curl's low-speed check averages over the last few seconds, so a body that stops after a
// burst is only noticed seconds late. Once the body has begun, the wait for the next bytes is
// timed here instead, exactly: curl reports the byte count after every read.
int ao_progredir(void* p, curl_off_t, curl_off_t agora, curl_off_t, curl_off_t) {
  auto& e = *static_cast<Estado*>(p);
  if (agora != e.recebidos) {
    e.recebidos = agora;
    e.ultimo_avanco = std::chrono::steady_clock::now();
  }
  if (!e.cabecalho_entregue || !*e.ao_progresso || e.interrompido) return 0;
  try {
    if ((*e.ao_progresso)()) return 0;
  } catch (...) {
    e.excecao = std::current_exception();
  }
  e.interrompido = true;
  return 1;  // curl ends the transfer
}

bool entregar_cabecalho(Estado& e) {
  e.cabecalho_entregue = true;
  e.ultimo_avanco = std::chrono::steady_clock::now();
  long status = 0;
  curl_easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &status);
  e.cabecalho.status = status;
  try {
    if ((*e.ao_cabecalho)(e.cabecalho)) return true;
  } catch (...) {
    e.excecao = std::current_exception();
  }
  e.interrompido = true;
  return false;
}

// Called once per header line, status lines included. Each response of a redirect chain (and
// any 1xx interim response) starts with its status line, so that is where the collected head is
// thrown away: only the last response's headers survive.
size_t ao_receber_cabecalho(char* dados, size_t tam, size_t n, void* p) {
  auto& e = *static_cast<Estado*>(p);
  const std::string_view linha(dados, tam * n);
  if (e.cabecalho_entregue) return linha.size();  // trailers after the body: not ours to report
  if (linha.size() >= 5 && linha.substr(0, 5) == "HTTP/") {
    e.cabecalho = Cabecalho{};
    e.chunked = false;
    // The connection this answer comes over, while it is certainly open.
    e.tls_da_resposta = nullptr;
#ifdef LIROVADEK_TLS_OPENSSL
    curl_tlssessioninfo* tls = nullptr;
    if (e.vigia_close_notify && curl_easy_getinfo(e.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK &&
        tls && tls->backend == CURLSSLBACKEND_OPENSSL)
      e.tls_da_resposta = tls->internals;
#endif
    return linha.size();
  }
  const std::size_t dois_pontos = linha.find(':');
  if (dois_pontos == std::string_view::npos) return linha.size();
  const std::string_view nome = ascii::aparar(linha.substr(0, dois_pontos));
  const std::string_view valor = ascii::aparar(linha.substr(dois_pontos + 1));
  if (ascii::iguais_sem_caixa(nome, "content-length")) {
    // Several Content-Length headers are kept joined by commas, which no length reading
    // accepts: a response that contradicts itself is not trusted.
    if (e.cabecalho.content_length)
      *e.cabecalho.content_length += "," + std::string(valor);
    else
      e.cabecalho.content_length = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "content-type")) {
    e.cabecalho.content_type = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "content-encoding")) {
    if (!valor.empty() && !ascii::iguais_sem_caixa(valor, "identity"))
      e.cabecalho.codificado = true;
  } else if (ascii::iguais_sem_caixa(nome, "etag")) {
    e.cabecalho.etag = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "last-modified")) {
    e.cabecalho.last_modified = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "content-range")) {
    e.cabecalho.content_range = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "date")) {
    e.cabecalho.date = std::string(valor);
  } else if (ascii::iguais_sem_caixa(nome, "transfer-encoding")) {
    if (ascii::contem_sem_caixa(valor, "chunked")) e.chunked = true;
  }
  return linha.size();
}

size_t ao_receber_dados(char* dados, size_t tam, size_t n, void* p) {
  auto& e = *static_cast<Estado*>(p);
  std::string_view resto(dados, tam * n);
  if (resto.empty()) return 0;
  // Once stopped, not one more byte reaches the caller, even if curl has more at hand.
  if (e.parar.stop_requested()) return CURL_WRITEFUNC_ERROR;
  if (!e.cabecalho_entregue && !entregar_cabecalho(e)) return CURL_WRITEFUNC_ERROR;
  try {
    while (!resto.empty()) {
      if (e.parar.stop_requested()) return CURL_WRITEFUNC_ERROR;
      const std::string_view pedaco = resto.substr(0, maior_pedaco);
      if (!(*e.ao_pedaco)(pedaco)) {
        e.interrompido = true;
        return CURL_WRITEFUNC_ERROR;
      }
      resto.remove_prefix(pedaco.size());
    }
  } catch (...) {
    e.excecao = std::current_exception();
    e.interrompido = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Time the caller spent with the piece (writing it to disk, say) is not time without data.
  e.ultimo_avanco = std::chrono::steady_clock::now();
  return tam * n;
}

// The final response came over TLS with a body that only the connection's end delimits: HTTP/1.x,
// no length, not chunked, and a status that carries a body.
bool ate_o_fechamento_tls(const Estado& e) {
  const char* esquema = nullptr;
  long versao = 0, status = 0;
  curl_easy_getinfo(e.easy, CURLINFO_SCHEME, &esquema);
  curl_easy_getinfo(e.easy, CURLINFO_HTTP_VERSION, &versao);
  curl_easy_getinfo(e.easy, CURLINFO_RESPONSE_CODE, &status);
  return esquema && ascii::iguais_sem_caixa(esquema, "https") &&
         (versao == CURL_HTTP_VERSION_1_0 || versao == CURL_HTTP_VERSION_1_1) &&
         !e.cabecalho.content_length && !e.chunked && status >= 200 && status != 204 && status != 304;
}

// One easy handle in a multi handle, its own or the session's, taken apart in the order curl
// wants. Removing the easy handle hands its connection, if still good, to the multi handle's
// cache, where the session's next request finds it.
struct Transferencia {
  explicit Transferencia(Sessao* sessao)
      : easy(curl_easy_init()),
        multi(sessao ? static_cast<CURLM*>(sessao->multi()) : curl_multi_init()),
        proprio(!sessao) {}
  ~Transferencia() {
    if (adicionado) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (proprio && multi) curl_multi_cleanup(multi);
  }
  CURL* easy;
  CURLM* multi;
  bool proprio;
  bool adicionado = false;
};

// curl's list of extra request headers, freed with the transfer.
struct ListaCabecalhos {
  curl_slist* lista = nullptr;
  ~ListaCabecalhos() { curl_slist_free_all(lista); }
};

bool configurar(CURL* h, const Pedido& pedido, Estado& estado, ListaCabecalhos& extra) {
  using namespace std::chrono;
  const long limite_ms = static_cast<long>(std::max<milliseconds::rep>(pedido.tempo_limite.count(), 1));
  // Less than one byte a second for this long counts as no data at all; curl counts in seconds.
  const long limite_s = std::max<long>(1, (limite_ms + 999) / 1000);

  bool ok = true;
  const auto op = [&](CURLoption o, auto valor) { ok = ok && curl_easy_setopt(h, o, valor) == CURLE_OK; };
  op(CURLOPT_URL, pedido.url.c_str());
  op(CURLOPT_PROTOCOLS_STR, "http,https");
  op(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  op(CURLOPT_FOLLOWLOCATION, 1L);
  op(CURLOPT_MAXREDIRS, 10L);
  op(CURLOPT_SSL_VERIFYPEER, 1L);
  op(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!pedido.arquivo_ca.empty()) op(CURLOPT_CAINFO, pedido.arquivo_ca.c_str());
  // The system's own ways of trusting a certificate (see the platform's reasons).
  const plataforma::ConfiancaTls confianca = plataforma::confianca_tls();
  long opcoes_tls = 0;
  if (confianca.loja_do_sistema) opcoes_tls |= CURLSSLOPT_NATIVE_CA;
  if (confianca.revogacao_tolerante) opcoes_tls |= CURLSSLOPT_REVOKE_BEST_EFFORT;
  if (opcoes_tls != 0) op(CURLOPT_SSL_OPTIONS, opcoes_tls);
  op(CURLOPT_CONNECTTIMEOUT_MS, limite_ms);
  op(CURLOPT_LOW_SPEED_LIMIT, 1L);
  op(CURLOPT_LOW_SPEED_TIME, limite_s);
  // The program reads no environment variable, so no proxy comes in from http_proxy & co.
  op(CURLOPT_PROXY, "");
  op(CURLOPT_USERAGENT, pedido.user_agent.c_str());
  op(CURLOPT_ACCEPT_ENCODING, "");
  op(CURLOPT_BUFFERSIZE, buffer_recepcao);
  op(CURLOPT_NOSIGNAL, 1L);
  // Cleanup never waits for a resolver thread that is still busy with a slow name.
  op(CURLOPT_QUICK_EXIT, 1L);
  op(CURLOPT_HEADERFUNCTION, &ao_receber_cabecalho);
  op(CURLOPT_HEADERDATA, static_cast<void*>(&estado));
  op(CURLOPT_WRITEFUNCTION, &ao_receber_dados);
  op(CURLOPT_WRITEDATA, static_cast<void*>(&estado));
  op(CURLOPT_XFERINFOFUNCTION, &ao_progredir);
  op(CURLOPT_XFERINFODATA, static_cast<void*>(&estado));
  op(CURLOPT_NOPROGRESS, 0L);  // with a callback of ours set, curl itself prints nothing
  op(CURLOPT_ERRORBUFFER, static_cast<char*>(estado.erro));
#ifdef LIROVADEK_TLS_OPENSSL
  // Not an error where curl's TLS takes no such callback: then it is not OpenSSL's to watch.
  estado.vigia_close_notify =
      tls_e_openssl() &&
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &ao_criar_contexto_tls) == CURLE_OK;
#endif
  for (const std::string& linha : pedido.cabecalhos) {
    curl_slist* nova = curl_slist_append(extra.lista, linha.c_str());
    if (!nova) return false;
    extra.lista = nova;
  }
  if (extra.lista) op(CURLOPT_HTTPHEADER, extra.lista);
  return ok;
}

// --- The certificate's dates, when a transfer failed on them -------------------------------------
// A certificate whose validity has not begun is the one TLS failure that points at this
// computer rather than at the network or the site: its clock is behind (a flat motherboard
// battery starts it years back). One that has ended may be either's. Each TLS layer says so in
// its own way.

bool tls_comeca_com(const char* prefixo) {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  return v && v->ssl_version && std::strncmp(v->ssl_version, prefixo, std::strlen(prefixo)) == 0;
}

// Runs a transfer of its own multi handle to its end: curl's result, or nothing when it was
// stopped or could not run.
std::optional<CURLcode> conduzir(Transferencia& t, std::stop_token parar) {
  if (curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) return std::nullopt;
  t.adicionado = true;
  std::stop_callback acordar(parar, [multi = t.multi] { curl_multi_wakeup(multi); });
  while (!parar.stop_requested()) {
    int ativos = 0;
    if (curl_multi_perform(t.multi, &ativos) != CURLM_OK) return std::nullopt;
    int restantes = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &restantes))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) return msg->data.result;
    if (ativos == 0) return std::nullopt;
    // curl's timers (the connection's time-out among them) bound the wait.
    if (curl_multi_poll(t.multi, nullptr, 0, 60 * 1000, nullptr) != CURLM_OK) return std::nullopt;
  }
  return std::nullopt;
}

// Schannel says the same of a certificate not yet valid and of one expired: "not time valid"
// (CERT_TRUST_IS_NOT_TIME_VALID, curl's own check of the chain when it is given a CA file) or
// SEC_E_CERT_EXPIRED (Windows' check against its store; the code's text says "expired" either
// way). The certificates' own dates tell which: a second connection to the same address makes
// the TLS handshake only, trusting nothing and sending nothing, and curl hands over the
// certificates it was shown (CURLOPT_CERTINFO, which Schannel fills only once a handshake has
// been accepted).
DatasCertificado sondar_datas(const std::string& url, const Pedido& pedido, std::stop_token parar) {
  Transferencia t(nullptr);
  if (!t.easy || !t.multi) return DatasCertificado::em_ordem;
  const long limite_ms =
      static_cast<long>(std::max<std::chrono::milliseconds::rep>(pedido.tempo_limite.count(), 1));
  bool ok = true;
  const auto op = [&](CURLoption o, auto valor) {
    ok = ok && curl_easy_setopt(t.easy, o, valor) == CURLE_OK;
  };
  op(CURLOPT_URL, url.c_str());
  op(CURLOPT_PROTOCOLS_STR, "https");
  op(CURLOPT_CONNECT_ONLY, 1L);
  op(CURLOPT_SSL_VERIFYPEER, 0L);
  op(CURLOPT_SSL_VERIFYHOST, 0L);
  op(CURLOPT_CERTINFO, 1L);
  op(CURLOPT_CONNECTTIMEOUT_MS, limite_ms);
  op(CURLOPT_PROXY, "");
  op(CURLOPT_NOSIGNAL, 1L);
  op(CURLOPT_QUICK_EXIT, 1L);
  if (!ok || conduzir(t, parar) != CURLE_OK) return DatasCertificado::em_ordem;
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info)
    return DatasCertificado::em_ordem;
  return certificado::julgar_datas(*info);
}

// What a transfer that ended in `resultado` found of the server certificate's dates.
DatasCertificado datas_da_falha(const Estado& e, CURLcode resultado, const Pedido& pedido,
                                std::stop_token parar) {
  if (resultado != CURLE_PEER_FAILED_VERIFICATION && resultado != CURLE_SSL_CONNECT_ERROR)
    return DatasCertificado::em_ordem;
#ifdef LIROVADEK_TLS_OPENSSL
  // OpenSSL tells the two apart itself, in the result of its check of the chain.
  if (tls_comeca_com("OpenSSL/")) {
    long verificacao = X509_V_OK;
    curl_easy_getinfo(e.easy, CURLINFO_SSL_VERIFYRESULT, &verificacao);
    if (verificacao == X509_V_ERR_CERT_NOT_YET_VALID) return DatasCertificado::ainda_nao_valido;
    if (verificacao == X509_V_ERR_CERT_HAS_EXPIRED) return DatasCertificado::expirado;
    return DatasCertificado::em_ordem;
  }
#endif
  if (tls_comeca_com("Schannel") && certificado::schannel_fora_da_validade(e.erro)) {
    // The address that failed, after any redirect.
    const char* efetivo = nullptr;
    curl_easy_getinfo(e.easy, CURLINFO_EFFECTIVE_URL, &efetivo);
    if (efetivo) return sondar_datas(efetivo, pedido, parar);
  }
  return DatasCertificado::em_ordem;
}

}  // namespace

Sessao::Sessao() : multi_(curl_multi_init()) {}
Sessao::~Sessao() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

Fim buscar(const Pedido& pedido, std::stop_token parar,
           const std::function<bool(const Cabecalho&)>& ao_cabecalho,
           const std::function<bool(std::string_view pedaco)>& ao_pedaco) {
  if (pedido.sessao) pedido.sessao->datas_certificado_ = DatasCertificado::em_ordem;
  if (parar.stop_requested()) return Fim::cancelado;

  Estado estado;  // outlives the handles that point at it
  ListaCabecalhos extra;
  Transferencia t(pedido.sessao);
  if (!t.easy || !t.multi) return Fim::falha;
  estado.easy = t.easy;
  estado.parar = parar;
  estado.ao_cabecalho = &ao_cabecalho;
  estado.ao_pedaco = &ao_pedaco;
  estado.ao_progresso = &pedido.ao_progresso;
  if (!configurar(t.easy, pedido, estado, extra)) return Fim::falha;
#ifdef LIROVADEK_TLS_OPENSSL
  close_notify_recebido.clear();
#endif
  if (curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) return Fim::falha;
  t.adicionado = true;

  // Declared after `t`, so it is gone (and no longer able to touch the multi handle) before
  // the handles are. A wakeup sent before the first poll is not lost: the poll returns at once.
  std::stop_callback acordar(parar, [multi = t.multi] { curl_multi_wakeup(multi); });

  const auto limite = std::max(pedido.tempo_limite, std::chrono::milliseconds(1));
  CURLcode resultado = CURLE_OK;
  bool terminou = false;
  bool parado = false;  // the body stopped arriving for longer than the limit
  while (!parar.stop_requested()) {
    int ativos = 0;
    if (curl_multi_perform(t.multi, &ativos) != CURLM_OK) break;
    int restantes = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &restantes)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
        resultado = msg->data.result;
        terminou = true;
      }
    }
    if (terminou || ativos == 0 || parar.stop_requested()) break;
    // No periodic wake-up of our own: curl's timers bound the wait, and a stop request ends
    // it through curl_multi_wakeup.
    auto espera = std::chrono::milliseconds(std::chrono::minutes(10));
    if (estado.cabecalho_entregue) {
      const auto ocioso = std::chrono::steady_clock::now() - estado.ultimo_avanco;
      if (ocioso >= limite) {
        parado = true;
        break;
      }
      espera = std::min(espera, std::chrono::ceil<std::chrono::milliseconds>(limite - ocioso));
    }
    if (curl_multi_poll(t.multi, nullptr, 0, static_cast<int>(espera.count()), nullptr) != CURLM_OK) break;
  }

  // A callback's exception is the caller's own bug and outranks everything; then cancellation
  // wins over whatever curl made of the aborted transfer.
  if (estado.excecao) std::rethrow_exception(estado.excecao);
  if (parar.stop_requested()) return Fim::cancelado;
  if (estado.interrompido) return Fim::interrompido;
  if (terminou && resultado != CURLE_OK && pedido.sessao)
    pedido.sessao->datas_certificado_ = datas_da_falha(estado, resultado, pedido, parar);
  if (parar.stop_requested()) return Fim::cancelado;  // while the dates were looked into
  if (parado || !terminou || resultado != CURLE_OK) return Fim::falha;
#ifdef LIROVADEK_TLS_OPENSSL
  if (estado.vigia_close_notify && ate_o_fechamento_tls(estado)) {
    const auto& lista = close_notify_recebido;
    if (!estado.tls_da_resposta ||
        std::find(lista.begin(), lista.end(), estado.tls_da_resposta) == lista.end())
      return Fim::falha;
  }
#endif
  // An empty body: the head still reaches the caller, once, now that the transfer is whole.
  if (!estado.cabecalho_entregue && !entregar_cabecalho(estado)) {
    if (estado.excecao) std::rethrow_exception(estado.excecao);
    return Fim::interrompido;
  }
  return Fim::completo;
}

MotivoFalha motivo_da_falha(const Sessao& sessao, MotivoFalha senao) {
  switch (sessao.datas_certificado()) {
    case DatasCertificado::ainda_nao_valido: return MotivoFalha::relogio_atrasado;
    case DatasCertificado::expirado: return MotivoFalha::certificado_expirado;
    case DatasCertificado::em_ordem: break;
  }
  return senao;
}

}  // namespace http
