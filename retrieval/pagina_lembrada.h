#pragma once
// What the download page's last full answer said, kept in memory for the rest of the run: the
// address it came from, its validators and the link taken from it. With it the next job asks
// "has it changed?" and, told it has not (a 304, no body), goes on with the same link. Nothing
// of it is written anywhere: a new run starts with a plain request.
//
// One page at a time, the last one that gave a link: a job for another address asks plainly,
// and that page's answer takes the place of this one. Manual workers and the watchdog read and
// write it from their own threads.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct PaginaLembrada {
  std::string endereco;       // the page's address as requested
  std::string etag;           // as the answer sent it; empty when it sent none
  std::string last_modified;  // likewise
  std::string link;           // the episode's address, as the job resolved it

  // The request headers that ask whether the page is still this one: the validators sent back
  // exactly as they came.
  std::vector<std::string> validadores() const {
    std::vector<std::string> linhas;
    if (!etag.empty()) linhas.push_back("If-None-Match: " + etag);
    if (!last_modified.empty()) linhas.push_back("If-Modified-Since: " + last_modified);
    return linhas;
  }
};

class MemoriaPagina {
 public:
  // What is remembered for `endereco`, when there is something to revalidate.
  std::optional<PaginaLembrada> ler(const std::string& endereco) const {
    std::lock_guard trava(mutex_);
    if (!lembrada_ || lembrada_->endereco != endereco) return std::nullopt;
    return lembrada_;
  }
  // Keeps `pagina` when its answer carried a validator; an answer without one cannot be
  // revalidated, and whatever was remembered before no longer describes the page.
  void lembrar(PaginaLembrada pagina) {
    std::lock_guard trava(mutex_);
    if (pagina.etag.empty() && pagina.last_modified.empty())
      lembrada_.reset();
    else
      lembrada_ = std::move(pagina);
  }
  // Forgets `endereco`'s page (an answer came that no longer vouches for it); another address's
  // stays.
  void esquecer(const std::string& endereco) {
    std::lock_guard trava(mutex_);
    if (lembrada_ && lembrada_->endereco == endereco) lembrada_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<PaginaLembrada> lembrada_;
};
