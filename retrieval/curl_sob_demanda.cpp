// libcurl, loaded the first time the engine calls into it rather than when the program starts.
//
// Linked the usual way, libcurl brings some 25 libraries with it (OpenSSL, GnuTLS, nghttp2,
// libssh2, LDAP, Kerberos, libpsl, libidn2…), and the dynamic loader maps, relocates and
// initialises every one of them before main, on the way to the window; none of them is needed
// until the first job. So the engine's library defines the libcurl functions it uses itself:
// each loads libcurl on its first call (dlopen, once, whichever thread gets there first, which is
// a worker's), runs curl_global_init(CURL_GLOBAL_DEFAULT), and then hands the call on.
// curl_global_init and curl_global_cleanup keep libcurl's own count on top of that, so callers
// that pair them still can; curl_global_cleanup before anything loaded libcurl has nothing to do.
//
// Not built for Windows, where curl is a DLL linked as usual.

#define CURL_DISABLE_TYPECHECK  // curl_easy_setopt is defined here, not checked
#include <curl/curl.h>

#ifdef LIROVADEK_TLS_OPENSSL
#include <openssl/ssl.h>
#endif

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// The soname of libcurl (OpenSSL flavour) since curl 7.16, 8.x included.
constexpr const char* biblioteca_curl = "libcurl.so.4";

#define LIROVADEK_FUNCOES_CURL(X)                                                              \
  X(curl_global_init) X(curl_global_cleanup) X(curl_version_info) X(curl_getdate)              \
  X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)              \
  X(curl_easy_perform) X(curl_slist_append) X(curl_slist_free_all) X(curl_multi_init)          \
  X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle)                   \
  X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_wakeup) X(curl_multi_info_read)

struct Curl {
#define LIROVADEK_MEMBRO(nome) decltype(&::nome) nome = nullptr;
  LIROVADEK_FUNCOES_CURL(LIROVADEK_MEMBRO)
#undef LIROVADEK_MEMBRO
#ifdef LIROVADEK_TLS_OPENSSL
  // OpenSSL's, as libcurl loaded it: looked up among libcurl's own dependencies.
  decltype(&::SSL_CTX_set_info_callback) SSL_CTX_set_info_callback = nullptr;
#endif
};

std::atomic<bool> carregada{false};

// A libcurl that cannot be loaded, or lacks one of these, leaves every call failing the way
// libcurl's own do when it cannot set up (no handle, CURLE_FAILED_INIT): each job then ends in
// the failure status, and the program goes on.
std::optional<Curl> carregar() {
  void* biblioteca = dlopen(biblioteca_curl, RTLD_NOW | RTLD_LOCAL);
  if (!biblioteca) return std::nullopt;
  Curl c;
  bool completa = true;
#define LIROVADEK_PROCURAR(nome)                                                  \
  c.nome = reinterpret_cast<decltype(c.nome)>(dlsym(biblioteca, #nome));          \
  completa = completa && c.nome;
  LIROVADEK_FUNCOES_CURL(LIROVADEK_PROCURAR)
#undef LIROVADEK_PROCURAR
#ifdef LIROVADEK_TLS_OPENSSL
  c.SSL_CTX_set_info_callback = reinterpret_cast<decltype(c.SSL_CTX_set_info_callback)>(
      dlsym(biblioteca, "SSL_CTX_set_info_callback"));
#endif
  if (!completa || c.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    dlclose(biblioteca);
    return std::nullopt;
  }
  carregada.store(true, std::memory_order_release);
  return c;
}

// Loaded and set up once; a second thread that gets here meanwhile waits for the first. Null
// when libcurl could not be had.
const Curl* curl() {
  static const std::optional<Curl> c = carregar();
  return c ? &*c : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->curl_global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
  if (carregada.load(std::memory_order_acquire)) curl()->curl_global_cleanup();
}

curl_version_info_data* curl_version_info(CURLversion versao) {
  const Curl* c = curl();
  return c ? c->curl_version_info(versao) : nullptr;
}

time_t curl_getdate(const char* texto, const time_t* agora) {
  const Curl* c = curl();
  return c ? c->curl_getdate(texto, agora) : -1;
}

CURL* curl_easy_init() {
  const Curl* c = curl();
  return c ? c->curl_easy_init() : nullptr;
}
// The calls below take a handle or list that only a loaded libcurl can have made.
void curl_easy_cleanup(CURL* h) { curl()->curl_easy_cleanup(h); }
CURLcode curl_easy_perform(CURL* h) { return curl()->curl_easy_perform(h); }

// The option's number says the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption opcao, ...) {
  const auto setopt = curl()->curl_easy_setopt;
  va_list args;
  va_start(args, opcao);
  CURLcode r;
  if (opcao < CURLOPTTYPE_OBJECTPOINT)
    r = setopt(h, opcao, va_arg(args, long));
  else if (opcao < CURLOPTTYPE_FUNCTIONPOINT)
    r = setopt(h, opcao, va_arg(args, void*));
  else if (opcao < CURLOPTTYPE_OFF_T)
    r = setopt(h, opcao, va_arg(args, void (*)()));
  else if (opcao < CURLOPTTYPE_BLOB)
    r = setopt(h, opcao, va_arg(args, curl_off_t));
  else
    r = setopt(h, opcao, va_arg(args, void*));
  va_end(args);
  return r;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* destino = va_arg(args, void*);
  va_end(args);
  return curl()->curl_easy_getinfo(h, info, destino);
}

curl_slist* curl_slist_append(curl_slist* lista, const char* texto) {
  const Curl* c = curl();
  return c ? c->curl_slist_append(lista, texto) : nullptr;
}
void curl_slist_free_all(curl_slist* lista) {
  if (lista) curl()->curl_slist_free_all(lista);
}

CURLM* curl_multi_init() {
  const Curl* c = curl();
  return c ? c->curl_multi_init() : nullptr;
}
CURLMcode curl_multi_cleanup(CURLM* m) { return curl()->curl_multi_cleanup(m); }
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) { return curl()->curl_multi_add_handle(m, h); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return curl()->curl_multi_remove_handle(m, h);
}
CURLMcode curl_multi_perform(CURLM* m, int* ativos) { return curl()->curl_multi_perform(m, ativos); }
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extras[], unsigned int n, int espera_ms,
                          int* prontos) {
  return curl()->curl_multi_poll(m, extras, n, espera_ms, prontos);
}
CURLMcode curl_multi_wakeup(CURLM* m) { return curl()->curl_multi_wakeup(m); }
CURLMsg* curl_multi_info_read(CURLM* m, int* restam) {
  return curl()->curl_multi_info_read(m, restam);
}

#ifdef LIROVADEK_TLS_OPENSSL
// Called from libcurl's context callback, so libcurl, and with it OpenSSL, is loaded by then.
void SSL_CTX_set_info_callback(SSL_CTX* contexto, void (*cb)(const SSL*, int, int)) {
  if (const auto real = curl()->SSL_CTX_set_info_callback) real(contexto, cb);
}
#endif

}  // extern "C"
