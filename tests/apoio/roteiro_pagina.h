#pragma once
// Scripts for the download page as the page step meets it: a page that answers 304 to its own
// validators, a page that streams without end, a small compressed body that inflates to
// gigabytes. Built on the test server's public interface only.

#include "apoio/servidor_teste.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace teste {

// What a conditional page answered, counted as it went.
struct ContagemPagina {
  std::atomic<int> completas{0};       // full answers, body and all
  std::atomic<int> nao_modificadas{0}; // 304s
};

// A page with `corpo`, sent with whichever of `etag` and `last_modified` are not empty. A
// request whose If-None-Match holds the ETag, or (without If-None-Match) whose
// If-Modified-Since is the Last-Modified as sent, gets a 304 with the validators and no body,
// as nginx answers; any other gets `status` and the page.
Roteiro pagina_condicional(std::string corpo, std::string etag, std::string last_modified,
                           std::shared_ptr<ContagemPagina> contagem = nullptr, int status = 200);

// A 304, whatever was asked: a server (or a proxy on the way) that claims the page is unchanged
// though it was never sent.
Roteiro sempre_304();

// A 200 page with an ETag and no length that never ends: text without a link, about
// `bytes_por_segundo`, until the client goes away or the server stops.
Roteiro pagina_sem_fim(std::size_t bytes_por_segundo);

// A gzip body of `mebibytes` MiB of inflated zeros (about 1 KB sent per MiB), whole and valid,
// declared as text/html with its compressed length. Built once per call, in a fraction of a
// second.
Roteiro bomba_gzip(std::uint64_t mebibytes);

}  // namespace teste
