/*
 * Reads a page piece by piece as a state machine for HTML, handing an a tag's href to ouvinte_ and
 * the tags themselves to arvore_. tokenizar() walks the bytes and despachar() calls the function
 * of the current state, which sets the next state and says whether to move on, look at the same
 * character again or stop. Progress lives in members, so a tag, value or comment may be split
 * between two calls. Attribute values go to the buffer destino_ points at, null when nobody needs
 * the value. emitir() ends a tag, and arvore_'s answer decides how the text after it is read.
 */
#include "retrieval/tokenizador_html.h"

#include <cstring>

#include "retrieval/caracteres_html.h"

// The loop, the dispatch, and the states of tags, attributes and comments: those a page spends
// most of its bytes in. They are here, beside the dispatch, and declared inline (nothing else
// calls them), so that the compiler folds them into the loop as it would one big switch: called
// a byte at a time out of line, they made whole pages up to three times slower.

namespace html {

namespace {

// Bounds: nothing grows with the page. A longer href cannot be an episode's address and is
// skipped; a longer tag name matches nothing looked for.
constexpr std::size_t limite_href = 64 * 1024;
// Also the most that is kept of an encoding attribute's value.
constexpr std::size_t limite_nome = 64;

}  // namespace

// Pieces must come in page order, since a call goes on from the state the last one left. When a
// state answers parar, the rest of the piece stays unread.
void Tokenizador::tokenizar(std::string_view bytes) {
  if (estado_ == Estado::plaintext) return;
  const auto* inicio = reinterpret_cast<const unsigned char*>(bytes.data());
  Cursor k{inicio, inicio + bytes.size(), 0};
  for (; k.p < k.fim; ++k.p) {
    // The standard's input stream: "\r\n" and a lone "\r" are one line feed.
    k.c = *k.p;
    // cr_ is a member because the pair may be split between calls: with "\r" ending one piece and
    // "\n" opening the next, the states still get a single line feed.
    if (k.c == '\r') {
      cr_ = true;
      k.c = '\n';
    } else if (k.c == '\n' && cr_) {
      cr_ = false;
      continue;
    } else {
      cr_ = false;
    }
    Passo passo;
    // A state that answers de_novo has changed estado_ without using the character up: the 'b' of
    // "<b>" is seen by tag_aberta(), then again by nome_da_tag() as the first letter of the name.
    do {
      passo = despachar(k);
    } while (passo == Passo::de_novo);
    if (passo == Passo::parar) return;
  }
}

// A state of another file gets a copy of the cursor: were the address of the loop's own to leave
// this file, the compiler would keep it in memory, a store and a load more on every byte.
inline Tokenizador::Passo Tokenizador::noutro_arquivo(Passo (Tokenizador::*estado)(Cursor&),
                                                      Cursor& k) {
  Cursor copia = k;
  const Passo passo = (this->*estado)(copia);
  // Without copying back, a position the state had moved on to would be lost, and the loop would
  // go over the same bytes again.
  k = copia;
  return passo;
}

// States given the cursor can jump over a run of bytes within the piece. Those given k.c see one
// character, its line end already normalised.
inline Tokenizador::Passo Tokenizador::despachar(Cursor& k) {
  // clang-format off
  switch (estado_) {
    case Estado::dados: return dados(k);
    case Estado::rcdata: return noutro_arquivo(&Tokenizador::rcdata, k);
    case Estado::rawtext: return noutro_arquivo(&Tokenizador::rawtext, k);
    case Estado::dados_de_script: return noutro_arquivo(&Tokenizador::dados_de_script, k);
    case Estado::plaintext: return plaintext(k.c);
    case Estado::tag_aberta: return tag_aberta(k.c);
    case Estado::tag_de_fim_aberta: return tag_de_fim_aberta(k.c);
    case Estado::nome_da_tag: return nome_da_tag(k.c);
    case Estado::rcdata_menor_que: return rcdata_menor_que(k.c);
    case Estado::rcdata_tag_de_fim_aberta: return rcdata_tag_de_fim_aberta(k.c);
    case Estado::rcdata_nome_da_tag_de_fim: return rcdata_nome_da_tag_de_fim(k.c);
    case Estado::rawtext_menor_que: return rawtext_menor_que(k.c);
    case Estado::rawtext_tag_de_fim_aberta: return rawtext_tag_de_fim_aberta(k.c);
    case Estado::rawtext_nome_da_tag_de_fim: return rawtext_nome_da_tag_de_fim(k.c);
    case Estado::dados_de_script_menor_que: return dados_de_script_menor_que(k.c);
    case Estado::dados_de_script_tag_de_fim_aberta: return dados_de_script_tag_de_fim_aberta(k.c);
    case Estado::dados_de_script_nome_da_tag_de_fim: return dados_de_script_nome_da_tag_de_fim(k.c);
    case Estado::dados_de_script_inicio_de_escape: return dados_de_script_inicio_de_escape(k.c);
    case Estado::dados_de_script_inicio_de_escape_traco: return dados_de_script_inicio_de_escape_traco(k.c);
    case Estado::dados_de_script_escapados: return noutro_arquivo(&Tokenizador::dados_de_script_escapados, k);
    case Estado::dados_de_script_escapados_traco: return dados_de_script_escapados_traco(k.c);
    case Estado::dados_de_script_escapados_traco_traco: return dados_de_script_escapados_traco_traco(k.c);
    case Estado::dados_de_script_escapados_menor_que: return dados_de_script_escapados_menor_que(k.c);
    case Estado::dados_de_script_escapados_tag_de_fim_aberta: return dados_de_script_escapados_tag_de_fim_aberta(k.c);
    case Estado::dados_de_script_escapados_nome_da_tag_de_fim: return dados_de_script_escapados_nome_da_tag_de_fim(k.c);
    case Estado::dados_de_script_inicio_de_escape_duplo: return dados_de_script_inicio_de_escape_duplo(k.c);
    case Estado::dados_de_script_duplamente_escapados: return dados_de_script_duplamente_escapados(k.c);
    case Estado::dados_de_script_duplamente_escapados_traco: return dados_de_script_duplamente_escapados_traco(k.c);
    case Estado::dados_de_script_duplamente_escapados_traco_traco: return dados_de_script_duplamente_escapados_traco_traco(k.c);
    case Estado::dados_de_script_duplamente_escapados_menor_que: return dados_de_script_duplamente_escapados_menor_que(k.c);
    case Estado::dados_de_script_fim_de_escape_duplo: return dados_de_script_fim_de_escape_duplo(k.c);
    case Estado::antes_do_nome_de_atributo: return antes_do_nome_de_atributo(k.c);
    case Estado::nome_de_atributo: return nome_de_atributo(k.c);
    case Estado::depois_do_nome_de_atributo: return depois_do_nome_de_atributo(k.c);
    case Estado::antes_do_valor_de_atributo: return antes_do_valor_de_atributo(k.c);
    case Estado::valor_de_atributo_aspas_duplas: return valor_de_atributo_aspas_duplas(k);
    case Estado::valor_de_atributo_aspas_simples: return valor_de_atributo_aspas_simples(k);
    case Estado::valor_de_atributo_sem_aspas: return valor_de_atributo_sem_aspas(k.c);
    case Estado::depois_do_valor_de_atributo_entre_aspas: return depois_do_valor_de_atributo_entre_aspas(k.c);
    case Estado::tag_de_inicio_autofechada: return tag_de_inicio_autofechada(k.c);
    case Estado::comentario_falso: return comentario_falso(k);
    case Estado::declaracao_de_marcacao_aberta: return declaracao_de_marcacao_aberta(k.c);
    case Estado::inicio_de_comentario: return inicio_de_comentario(k.c);
    case Estado::inicio_de_comentario_traco: return inicio_de_comentario_traco(k.c);
    case Estado::comentario: return comentario(k);
    case Estado::fim_de_comentario_traco: return fim_de_comentario_traco(k.c);
    case Estado::fim_de_comentario: return fim_de_comentario(k.c);
    case Estado::fim_de_comentario_exclamacao: return fim_de_comentario_exclamacao(k.c);
    case Estado::secao_cdata: return noutro_arquivo(&Tokenizador::secao_cdata, k);
    case Estado::secao_cdata_colchete: return secao_cdata_colchete(k.c);
    case Estado::secao_cdata_fim: return secao_cdata_fim(k.c);
    case Estado::referencia: return referencia(k.c);
    case Estado::referencia_nomeada: return referencia_nomeada(k.c);
    case Estado::referencia_numerica: return referencia_numerica(k.c);
    case Estado::inicio_de_referencia_hexadecimal: return inicio_de_referencia_hexadecimal(k.c);
    case Estado::inicio_de_referencia_decimal: return inicio_de_referencia_decimal(k.c);
    case Estado::referencia_hexadecimal: return referencia_hexadecimal(k.c);
    case Estado::referencia_decimal: return referencia_decimal(k.c);
  }
  // clang-format on
  return Passo::parar;  // not reached: every state has its case
}

inline Tokenizador::Passo Tokenizador::dados(Cursor& k) {
  if (k.c != '<') {
    // Text between tags is not kept, so the search goes straight to the next '<'.
    const void* q = std::memchr(k.p, '<', static_cast<std::size_t>(k.fim - k.p));
    if (!q) {
      // The jump goes past the loop's own handling of '\r', so cr_ has to come from the last byte:
      // after "ab\r", a "\n" opening the next piece is still dropped. k.p stops on that last byte,
      // not after it, because the loop adds one.
      cr_ = k.fim[-1] == '\r';
      k.p = k.fim - 1;
      return Passo::seguinte;
    }
    k.p = static_cast<const unsigned char*>(q);
    cr_ = false;
  }
  estado_ = Estado::tag_aberta;
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::tag_aberta(unsigned char c) {
  if (c == '!') {
    estado_ = Estado::declaracao_de_marcacao_aberta;
    casados_ = 0;
  } else if (c == '/') {
    estado_ = Estado::tag_de_fim_aberta;
  } else if (letra(c)) {
    nova_tag(false);
    estado_ = Estado::nome_da_tag;
    return Passo::de_novo;
  } else if (c == '?') {
    estado_ = Estado::comentario_falso;
  } else {
    // A '<' that opens nothing is text, and the character after it is read again as data: in "<<a"
    // the second '<' still opens a tag.
    estado_ = Estado::dados;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::tag_de_fim_aberta(unsigned char c) {
  if (letra(c)) {
    nova_tag(true);
    estado_ = Estado::nome_da_tag;
    return Passo::de_novo;
  }
  // "</>" yields nothing at all, while another non-letter, as in "</3>", begins a bogus comment
  // that runs to the '>'.
  estado_ = c == '>' ? Estado::dados : Estado::comentario_falso;
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::nome_da_tag(unsigned char c) {
  if (espaco(c)) {
    estado_ = Estado::antes_do_nome_de_atributo;
  } else if (c == '/') {
    estado_ = Estado::tag_de_inicio_autofechada;
  } else if (c == '>') {
    return emitir();
  } else if (nome_.size() < limite_nome) {
    // A NUL is stored as 0x80, a byte no ASCII name holds, so such a name cannot match. From the
    // 65th character on nothing is stored, only nome_longo_ is raised.
    nome_ += c == 0 ? '\x80' : minuscula(c);
  } else {
    nome_longo_ = true;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::antes_do_nome_de_atributo(unsigned char c) {
  if (espaco(c)) return Passo::seguinte;
  if (c == '/' || c == '>') {
    estado_ = Estado::depois_do_nome_de_atributo;
    return Passo::de_novo;
  }
  novo_atributo();
  estado_ = Estado::nome_de_atributo;
  // A '=' where a name should begin is the name's first character, not the sign before a value:
  // "<a =b>" has an attribute named "=b".
  if (c == '=') {
    atributo_[atributo_n_++] = '=';
    return Passo::seguinte;
  }
  return Passo::de_novo;
}

inline Tokenizador::Passo Tokenizador::nome_de_atributo(unsigned char c) {
  if (espaco(c) || c == '/' || c == '>') {
    fechar_nome_atributo();
    estado_ = Estado::depois_do_nome_de_atributo;
    return Passo::de_novo;
  }
  if (c == '=') {
    fechar_nome_atributo();
    estado_ = Estado::antes_do_valor_de_atributo;
    return Passo::seguinte;
  }
  // The count stops at one past the array's size. That value marks a name too long to keep, which
  // fechar_nome_atributo() ignores, and however long the name is the count goes no further.
  if (atributo_n_ < atributo_.size()) atributo_[atributo_n_] = c == 0 ? '\x80' : minuscula(c);
  if (atributo_n_ <= atributo_.size()) ++atributo_n_;
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::depois_do_nome_de_atributo(unsigned char c) {
  if (espaco(c)) return Passo::seguinte;
  if (c == '/') {
    estado_ = Estado::tag_de_inicio_autofechada;
  } else if (c == '=') {
    estado_ = Estado::antes_do_valor_de_atributo;
  } else if (c == '>') {
    return emitir();
  } else {
    // Another name here means that the last attribute had no value. In "<a href download>"
    // destino_ still points at href_, and novo_atributo() has to clear it before the new name
    // starts.
    novo_atributo();
    estado_ = Estado::nome_de_atributo;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::antes_do_valor_de_atributo(unsigned char c) {
  if (espaco(c)) return Passo::seguinte;
  if (c == '"') {
    estado_ = Estado::valor_de_atributo_aspas_duplas;
  } else if (c == '\'') {
    estado_ = Estado::valor_de_atributo_aspas_simples;
  } else if (c == '>') {
    // "<a href=>" ends with an empty value. viu_href_ is already set, so the empty href still goes
    // to the listener.
    return emitir();
  } else {
    estado_ = Estado::valor_de_atributo_sem_aspas;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::valor_de_atributo_aspas_duplas(Cursor& k) {
  return valor_entre_aspas(k, '"');
}

inline Tokenizador::Passo Tokenizador::valor_de_atributo_aspas_simples(Cursor& k) {
  return valor_entre_aspas(k, '\'');
}

inline Tokenizador::Passo Tokenizador::valor_entre_aspas(Cursor& k, unsigned char aspas) {
  // The current character may itself be the closing quote, hence the test before skipping. If the
  // piece ends first, the state stays and the search goes on in the next piece.
  if (!guardando() && k.c != aspas) {
    // A value nobody needs: straight to its closing quote.
    if (!avancar(k, [aspas](unsigned char b) { return b == aspas; })) return Passo::seguinte;
  }
  const unsigned char c = k.c;
  if (c == aspas) {
    estado_ = Estado::depois_do_valor_de_atributo_entre_aspas;
    destino_ = nullptr;
  } else if (guardando()) {
    if (c == '&') {
      // One function serves both kinds of quote, so the state to come back to after the reference
      // is the current one, saved before estado_ changes.
      retorno_ = estado_;
      estado_ = Estado::referencia;
    } else if (c == 0) {
      guardar_caractere(0xFFFD);
    } else {
      guardar(c);
    }
  }
  return Passo::seguinte;
}

// White space and '>' alone end an unquoted value: in "<a href=x/>" the '/' belongs to the value,
// and the tag is not self-closing.
inline Tokenizador::Passo Tokenizador::valor_de_atributo_sem_aspas(unsigned char c) {
  if (espaco(c)) {
    estado_ = Estado::antes_do_nome_de_atributo;
    destino_ = nullptr;
  } else if (c == '>') {
    return emitir();
  } else if (guardando()) {
    if (c == '&') {
      retorno_ = Estado::valor_de_atributo_sem_aspas;
      estado_ = Estado::referencia;
    } else if (c == 0) {
      guardar_caractere(0xFFFD);
    } else {
      guardar(c);
    }
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::depois_do_valor_de_atributo_entre_aspas(unsigned char c) {
  if (espaco(c)) {
    estado_ = Estado::antes_do_nome_de_atributo;
  } else if (c == '/') {
    estado_ = Estado::tag_de_inicio_autofechada;
  } else if (c == '>') {
    return emitir();
  } else {
    // A missing space between attributes is tolerated: in a="1"b="2" the 'b' is read again as the
    // start of a name.
    estado_ = Estado::antes_do_nome_de_atributo;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::tag_de_inicio_autofechada(unsigned char c) {
  if (c == '>') {
    autofechada_ = true;
    return emitir();
  }
  // A '/' not followed by '>' merely separates, like a space: "<a/href=x>" has an href.
  estado_ = Estado::antes_do_nome_de_atributo;
  return Passo::de_novo;
}

inline Tokenizador::Passo Tokenizador::comentario_falso(Cursor& k) {
  // When the piece holds no '>', the state stays and the next piece carries on with the search.
  if (k.c != '>' && !avancar(k, [](unsigned char b) { return b == '>'; })) return Passo::seguinte;
  estado_ = Estado::dados;
  return Passo::seguinte;
}

// After "<!", a character at a time: "--" opens a comment, "[CDATA[" a CDATA section in foreign
// content; anything else (a DOCTYPE too) ends at the next '>', like a bogus comment.
inline Tokenizador::Passo Tokenizador::declaracao_de_marcacao_aberta(unsigned char c) {
  // casados_ counts the characters matched so far and cdata_ tells which opening they belong to.
  // Neither opening contains a '>', so on a mismatch only the current character needs reading
  // again: "<!-x>" still ends at its own '>'.
  if (casados_ == 0 && c == '-') {
    casados_ = 1;
    cdata_ = false;
  } else if (casados_ == 1 && !cdata_ && c == '-') {
    estado_ = Estado::inicio_de_comentario;
  } else if (casados_ == 0 && c == '[' && arvore_.em_conteudo_estrangeiro()) {
    casados_ = 1;
    cdata_ = true;
  } else if (cdata_ && casados_ > 0 && c == static_cast<unsigned char>("[CDATA["[casados_])) {
    if (++casados_ == 7) estado_ = Estado::secao_cdata;
  } else {
    estado_ = Estado::comentario_falso;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::inicio_de_comentario(unsigned char c) {
  if (c == '-') {
    estado_ = Estado::inicio_de_comentario_traco;
  } else if (c == '>') {
    // "<!-->" is a complete, empty comment, so '>' must be looked for before ordinary comment text
    // begins.
    estado_ = Estado::dados;
  } else {
    estado_ = Estado::comentario;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::inicio_de_comentario_traco(unsigned char c) {
  if (c == '-') {
    estado_ = Estado::fim_de_comentario;
  } else if (c == '>') {
    // "<!--->" is complete as well.
    estado_ = Estado::dados;
  } else {
    estado_ = Estado::comentario;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::comentario(Cursor& k) {
  // Only a '-' can begin a comment's end, so the text before it is skipped in one go.
  if (k.c != '-' && !avancar(k, [](unsigned char b) { return b == '-'; })) return Passo::seguinte;
  estado_ = Estado::fim_de_comentario_traco;
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::fim_de_comentario_traco(unsigned char c) {
  if (c == '-') {
    estado_ = Estado::fim_de_comentario;
    return Passo::seguinte;
  }
  estado_ = Estado::comentario;
  return Passo::de_novo;
}

// Further dashes keep this state, so "--->" closes a comment just as "-->" does.
inline Tokenizador::Passo Tokenizador::fim_de_comentario(unsigned char c) {
  if (c == '>') {
    estado_ = Estado::dados;
  } else if (c == '!') {
    estado_ = Estado::fim_de_comentario_exclamacao;
  } else if (c != '-') {
    estado_ = Estado::comentario;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

inline Tokenizador::Passo Tokenizador::fim_de_comentario_exclamacao(unsigned char c) {
  if (c == '-') {
    // This '-' counts as the first dash of a new ending, so "--!-->" closes the comment.
    estado_ = Estado::fim_de_comentario_traco;
  } else if (c == '>') {
    estado_ = Estado::dados;
  } else {
    estado_ = Estado::comentario;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

// href_ and encoding_ keep their old text here: fechar_nome_atributo() clears each when its
// attribute turns up, and emitir() uses them only behind viu_href_ and viu_encoding_. These flags
// must be reset for every tag, or one tag would be judged by another's href.
void Tokenizador::nova_tag(bool fim) {
  fim_ = fim;
  de_bruto_ = false;
  autofechada_ = false;
  nome_.clear();
  nome_longo_ = false;
  viu_href_ = viu_encoding_ = fonte_ = false;
  href_longo_ = href_nao_ascii_ = false;
  destino_ = nullptr;
}

void Tokenizador::novo_atributo() {
  atributo_n_ = 0;
  destino_ = nullptr;
}

// Leaving the attribute name state: the standard drops an attribute whose name an earlier one of
// the tag had, so only the first href (and encoding) is kept.
void Tokenizador::fechar_nome_atributo() {
  destino_ = nullptr;
  // Attributes of end tags are ignored, and so are names that outgrew the array.
  if (fim_ || atributo_n_ > atributo_.size()) return;
  const std::string_view nome(atributo_.data(), atributo_n_);
  if (nome == "href" && !viu_href_) {
    viu_href_ = true;
    // The tag's name is complete by now, since attributes follow it. From here the value states
    // write into href_. A second href finds viu_href_ set and leaves destino_ null, so its value
    // is dropped.
    if (!nome_longo_ && nome_ == "a") {
      href_.clear();
      destino_ = &href_;
      limite_ = limite_href;
    }
  } else if (nome == "encoding" && !viu_encoding_) {
    viu_encoding_ = true;
    encoding_.clear();
    destino_ = &encoding_;
    limite_ = limite_nome;
  } else if (nome == "color" || nome == "face" || nome == "size") {
    // Only the presence of one of these counts, so destino_ stays null and the value is not kept.
    fonte_ = true;
  }
}

void Tokenizador::guardar(unsigned char c) {
  // destino_ must point at a buffer here. An encoding over its limit is merely cut, but an href is
  // marked as well, so that emitir() never offers a truncated address to the listener.
  if (destino_->size() >= limite_) {
    if (destino_ == &href_) href_longo_ = true;
    return;
  }
  // Only bytes taken as they stand raise this mark. guardar_caractere() writes UTF-8 of its own
  // and leaves it alone.
  if (c >= 0x80 && destino_ == &href_) href_nao_ascii_ = true;
  *destino_ += static_cast<char>(c);
}

void Tokenizador::guardar_caractere(char32_t c) {
  // Room for the worst case, the NUL put in front plus four bytes of UTF-8, so a character goes in
  // whole or not at all. For an href, 65531 bytes already stored still pass (65536), 65532 do not.
  if (destino_->size() + 5 > limite_) {
    if (destino_ == &href_) href_longo_ = true;
    return;
  }
  *destino_ += '\0';
  por_utf8(*destino_, c);
}

void Tokenizador::guardar_texto(std::string_view s) {
  // Going through guardar() applies the limit and the non-ASCII mark to each byte.
  for (char c : s) guardar(static_cast<unsigned char>(c));
}

// The tag is complete: an <a>'s href is judged, and tree construction may switch the tokenizer.
Tokenizador::Passo Tokenizador::emitir() {
  // Set before the returns below, which rely on it: ordinary markup follows unless arvore_ asks
  // otherwise. destino_ may still be set, since an unquoted value can end at the very '>' that led
  // here.
  estado_ = Estado::dados;
  destino_ = nullptr;
  if (fim_) {
    if (!de_bruto_ && !nome_longo_) arvore_.tag_de_fim(nome_);
    return Passo::seguinte;
  }
  // A name over the limit is replaced by one that matches no element, so its first 64 characters
  // cannot pass for the whole.
  const std::string_view nome = nome_longo_ ? std::string_view("\x80") : std::string_view(nome_);
  // The listener is asked before arvore_, so a tag that stops the reading never reaches tree
  // construction.
  if (nome == "a" && viu_href_ && !href_longo_ && ouvinte_(href_, href_nao_ascii_))
    return Passo::parar;

  // The name and the encoding refer to this object's own buffers, which later tags overwrite.
  const Troca troca = arvore_.tag_de_inicio(
      {nome, nome_longo_, autofechada_, fonte_, viu_encoding_ ? &encoding_ : nullptr});
  // An answer that names no element leaves the earlier one in bruto_.
  bruto_ = troca.elemento.empty() ? bruto_ : troca.elemento;
  switch (troca.conteudo) {
    // Nothing to switch: estado_ is already `dados`.
    case Conteudo::marcacao:
      break;
    case Conteudo::rcdata:
      estado_ = Estado::rcdata;
      break;
    case Conteudo::rawtext:
      estado_ = Estado::rawtext;
      break;
    case Conteudo::dados_de_script:
      estado_ = Estado::dados_de_script;
      break;
    case Conteudo::plaintext:
      estado_ = Estado::plaintext;
      break;
  }
  return Passo::seguinte;
}

}  // namespace html
