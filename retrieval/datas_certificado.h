#pragma once
// What a server certificate's dates say when a transfer failed on them, from what curl hands
// over: read apart from the client (cliente_http.cpp) so that its reading of what a server sends
// can be tested and fuzzed alone.

#include "retrieval/cliente_http.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace http::certificado {

// A date as curl's certificate information writes it (Schannel's): "2027-01-02 18:56:47 GMT",
// seconds' fractions allowed; nothing for any other form.
std::optional<std::chrono::sys_seconds> ler_data(std::string_view texto);

// The dates of the certificates a server sent, against `agora` (this computer's clock by
// default): one whose validity has not begun outweighs one that has ended.
DatasCertificado julgar_datas(const curl_certinfo& info);
DatasCertificado julgar_datas(const curl_certinfo& info,
                              std::chrono::system_clock::time_point agora);

// Schannel's failure text says a certificate is out of its validity, without saying which way.
bool schannel_fora_da_validade(std::string_view erro);

}  // namespace http::certificado
