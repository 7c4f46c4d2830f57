#include "retrieval/leitor_links.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "retrieval/caracteres_html.h"
#include "retrieval/decodificacao_pagina.h"
#include "retrieval/tokenizador_html.h"

// Which encoding the page is in, and when an href can be judged. The tokenizer starts at once,
// before the <meta> prescan (which may need the first 1024 bytes) has decided: an href of ASCII
// bytes and character references reads the same in every encoding decoded here and is judged at
// once; one with other bytes, and every one after it, waits until the prescan decides. Why the
// tokens do not depend on the encoding: docs/desenvolvimento.md, "The link finder".

using html::Codificacao;

namespace {

constexpr std::size_t bytes_da_previa = 1024;
constexpr std::size_t pedaco_utf16 = 16 * 1024;  // so that the link ends the work soon after it

}  // namespace

struct LeitorLinks::Estado {
  Estado(LeitorLinks& dono, std::function<bool(std::string_view)> aceita, std::string charset)
      : dono_(dono),
        aceita_(std::move(aceita)),
        charset_(std::move(charset)),
        tokenizador_([this](const std::string& bruto, bool nao_ascii) {
          julgar(bruto, nao_ascii);
          return achou();
        }) {}

  void receber(std::string_view pedaco, bool fim_da_pagina);

 private:
  void decidir(Codificacao codificacao);
  void julgar(const std::string& bruto, bool nao_ascii);
  void transcodificar_utf16(std::string_view bytes);
  bool achou() const { return dono_.href_.has_value(); }

  LeitorLinks& dono_;
  std::function<bool(std::string_view)> aceita_;
  std::string charset_;

  bool comecou_ = false;
  std::string inicio_;  // the first bytes, until a byte order mark is ruled in or out
  std::optional<Codificacao> codificacao_;
  std::string previa_;                  // the first bytes, while the prescan has not decided
  std::vector<std::string> pendentes_;  // hrefs waiting for the prescan, in token order
  std::optional<html::Utf16> utf16_;
  std::string utf8_;

  html::Tokenizador tokenizador_;
};

void LeitorLinks::Estado::receber(std::string_view pedaco, bool fim_da_pagina) {
  if (!comecou_) {
    // A byte order mark decides over everything; until three bytes are in it may still come.
    const std::size_t n = std::min(pedaco.size(), 3 - inicio_.size());
    inicio_.append(pedaco.substr(0, n));
    pedaco.remove_prefix(n);
    const bool talvez = (inicio_.size() < 3 && std::string_view("\xEF\xBB\xBF").starts_with(inicio_)) ||
                        (inicio_.size() < 2 && (std::string_view("\xFE\xFF").starts_with(inicio_) ||
                                                std::string_view("\xFF\xFE").starts_with(inicio_)));
    if (talvez && !fim_da_pagina) return;
    comecou_ = true;
    std::string primeiros = std::move(inicio_);
    std::string_view resto = primeiros;
    std::optional<Codificacao> marcada;
    if (resto.starts_with("\xEF\xBB\xBF")) marcada = Codificacao::utf8, resto.remove_prefix(3);
    else if (resto.starts_with("\xFE\xFF")) marcada = Codificacao::utf16be, resto.remove_prefix(2);
    else if (resto.starts_with("\xFF\xFE")) marcada = Codificacao::utf16le, resto.remove_prefix(2);
    if (!marcada) marcada = html::codificacao_do_rotulo(charset_);
    if (marcada) decidir(*marcada);
    if (!resto.empty()) receber(resto, false);
  }
  if (achou()) return;

  if (!codificacao_) {
    // The prescan sees the first 1024 bytes; the tokenizer goes on meanwhile (see the top).
    previa_.append(pedaco.substr(0, bytes_da_previa - std::min(previa_.size(), bytes_da_previa)));
    std::optional<Codificacao> achada = html::previa_meta(previa_);
    if (!achada && (fim_da_pagina || previa_.size() >= bytes_da_previa)) achada = Codificacao::utf8;
    if (achada) {
      previa_.clear();
      previa_.shrink_to_fit();
      decidir(*achada);
      if (achou()) return;
    }
  }
  if (utf16_) transcodificar_utf16(pedaco);
  else tokenizador_.tokenizar(pedaco);
}

void LeitorLinks::Estado::decidir(Codificacao codificacao) {
  codificacao_ = codificacao;
  if (codificacao == Codificacao::utf16le || codificacao == Codificacao::utf16be) {
    utf16_.emplace(codificacao == Codificacao::utf16be);
  }
  std::vector<std::string> esperando = std::move(pendentes_);
  pendentes_.clear();
  for (const std::string& bruto : esperando) {
    julgar(bruto, false);
    if (achou()) break;
  }
}

void LeitorLinks::Estado::julgar(const std::string& bruto, bool nao_ascii) {
  // Before the encoding is known, only an href that reads the same in all of them is judged,
  // and only while none is waiting before it.
  if (!codificacao_ && (nao_ascii || !pendentes_.empty())) {
    pendentes_.push_back(bruto);
    return;
  }
  std::string href = html::decodificar_valor(bruto, codificacao_.value_or(Codificacao::utf8));
  if (aceita_(href)) dono_.href_ = std::move(href);
}

void LeitorLinks::Estado::transcodificar_utf16(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && !achou(); i += pedaco_utf16) {
    utf8_.clear();
    utf16_->decodificar(bytes.substr(i, pedaco_utf16), utf8_);
    tokenizador_.tokenizar(utf8_);
  }
  utf8_.clear();
  // What the page's end leaves incomplete here (an odd byte, a lead surrogate) would be text or
  // part of a tag the end cut short: either way it changes no answer, so nothing is flushed.
}

LeitorLinks::LeitorLinks(std::function<bool(std::string_view href)> aceita, std::string charset)
    : estado_(std::make_unique<Estado>(*this, std::move(aceita), std::move(charset))) {}

LeitorLinks::~LeitorLinks() = default;

bool LeitorLinks::alimentar(std::string_view pedaco) {
  if (href_ || terminado_) return href_.has_value();
  try {
    estado_->receber(pedaco, false);
  } catch (...) {
    terminado_ = true;
    estado_.reset();
    throw;
  }
  if (href_) estado_.reset();  // nothing more to read: its memory goes now
  return href_.has_value();
}

bool LeitorLinks::terminar() {
  if (terminado_) return href_.has_value();
  terminado_ = true;
  if (!href_ && estado_) {
    try {
      estado_->receber({}, true);
    } catch (...) {
      estado_.reset();
      throw;
    }
  }
  estado_.reset();
  return href_.has_value();
}

std::string charset_do_content_type(std::string_view content_type) {

  std::size_t i = 0;
  while (i < content_type.size()) {
    // One "name=value" parameter (or the media type itself, which has no '='), up to a ';'
    // outside quotes.
    const std::size_t inicio = i;
    bool entre_aspas = false;
    for (; i < content_type.size(); ++i) {
      const char c = content_type[i];
      if (entre_aspas && c == '\\') ++i;
      else if (c == '"') entre_aspas = !entre_aspas;
      else if (c == ';' && !entre_aspas) break;
    }
    const std::string_view parametro = content_type.substr(inicio, i - inicio);
    ++i;

    const std::size_t igual = parametro.find('=');
    if (igual == std::string_view::npos) continue;
    if (!ascii::iguais_sem_caixa(ascii::aparar(parametro.substr(0, igual)), "charset")) continue;
    std::string_view valor = ascii::aparar(parametro.substr(igual + 1));
    if (!valor.empty() && (valor.front() == '"' || valor.front() == '\'')) {
      // Double quotes are HTTP's; single ones are a common slip, and no charset name has quotes.
      std::string sem_aspas;
      for (std::size_t j = 1; j < valor.size() && valor[j] != valor.front(); ++j) {
        if (valor[j] == '\\' && j + 1 < valor.size()) ++j;
        sem_aspas += valor[j];
      }
      return std::string(ascii::aparar(sem_aspas));
    }
    return std::string(valor.substr(0, std::min(valor.find_first_of(" \t"), valor.size())));
  }
  return {};
}
