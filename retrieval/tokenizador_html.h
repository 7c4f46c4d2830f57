#pragma once
// The link finder's HTML tokenizer: the standard's states that decide where a tag starts and
// ends and what an href holds, one function each, kept from one piece of the page to the next
// so that the tokens are the same however the network splits it. Text, comments and DOCTYPEs
// are skipped; only an <a>'s first href (and annotation-xml's encoding) is kept. The states are
// in tokenizador_html.cpp (tags, attributes, comments), tokenizador_html_texto.cpp (raw text,
// script data, CDATA) and referencias_caracteres.cpp (character references).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "retrieval/arvore_html.h"

namespace html {

class Tokenizador {
 public:
  // Told of each <a> start tag's first href, in token order, as kept (see decodificar_valor),
  // and whether it has bytes of 0x80 and above; true ends the search there.
  using Ouvinte = std::function<bool(const std::string& href, bool nao_ascii)>;

  explicit Tokenizador(Ouvinte ouvinte) : ouvinte_(std::move(ouvinte)) {}

  // The next bytes of the page, in UTF-8 or in an encoding that keeps ASCII as it is.
  void tokenizar(std::string_view bytes);

 private:
  // Each the standard's state of the same name, its words in Portuguese in the standard's order
  // ("script data escaped dash" is dados_de_script_escapados_traco). Where it has a state for
  // each end (the two quoted attribute values, each raw text's end tag), so does this. Folded
  // into others, as nothing a search sees differs: the DOCTYPE states (into the bogus comment:
  // a DOCTYPE ends at its first '>'), the comment less-than sign states (into the comment) and
  // the ambiguous ampersand (into the attribute value). The numeric character reference end
  // state reads no character: it is a step, fim_de_referencia_numerica().
  // In the standard's order:
  // clang-format off
  enum class Estado : std::uint8_t {
    dados, rcdata, rawtext, dados_de_script, plaintext,
    tag_aberta, tag_de_fim_aberta, nome_da_tag,
    rcdata_menor_que, rcdata_tag_de_fim_aberta, rcdata_nome_da_tag_de_fim,
    rawtext_menor_que, rawtext_tag_de_fim_aberta, rawtext_nome_da_tag_de_fim,
    dados_de_script_menor_que, dados_de_script_tag_de_fim_aberta, dados_de_script_nome_da_tag_de_fim,
    dados_de_script_inicio_de_escape, dados_de_script_inicio_de_escape_traco,
    dados_de_script_escapados, dados_de_script_escapados_traco, dados_de_script_escapados_traco_traco,
    dados_de_script_escapados_menor_que, dados_de_script_escapados_tag_de_fim_aberta,
    dados_de_script_escapados_nome_da_tag_de_fim,
    dados_de_script_inicio_de_escape_duplo, dados_de_script_duplamente_escapados,
    dados_de_script_duplamente_escapados_traco, dados_de_script_duplamente_escapados_traco_traco,
    dados_de_script_duplamente_escapados_menor_que, dados_de_script_fim_de_escape_duplo,
    antes_do_nome_de_atributo, nome_de_atributo, depois_do_nome_de_atributo,
    antes_do_valor_de_atributo, valor_de_atributo_aspas_duplas, valor_de_atributo_aspas_simples,
    valor_de_atributo_sem_aspas, depois_do_valor_de_atributo_entre_aspas, tag_de_inicio_autofechada,
    comentario_falso, declaracao_de_marcacao_aberta,
    inicio_de_comentario, inicio_de_comentario_traco, comentario,
    fim_de_comentario_traco, fim_de_comentario, fim_de_comentario_exclamacao,
    secao_cdata, secao_cdata_colchete, secao_cdata_fim,
    referencia, referencia_nomeada, referencia_numerica,
    inicio_de_referencia_hexadecimal, inicio_de_referencia_decimal,
    referencia_hexadecimal, referencia_decimal,
  };
  // clang-format on

  // What a state did with the character: consumed it, switched and left it to the new state
  // (the standard's "reconsume"), or ended the tokenizing (the link found, or PLAINTEXT).
  enum class Passo : std::uint8_t { seguinte, de_novo, parar };

  // The bytes being read: p at the character c (a carriage return read as a line feed).
  struct Cursor {
    const unsigned char* p;
    const unsigned char* fim;
    unsigned char c;
  };

  Passo despachar(Cursor& k);
  Passo noutro_arquivo(Passo (Tokenizador::*estado)(Cursor&), Cursor& k);

  // The states, in the standard's order. Those that skip the bytes they do not act on get the
  // cursor; the others only the character.
  Passo dados(Cursor& k);
  Passo rcdata(Cursor& k);
  Passo rawtext(Cursor& k);
  Passo dados_de_script(Cursor& k);
  Passo plaintext(unsigned char c);
  Passo tag_aberta(unsigned char c);
  Passo tag_de_fim_aberta(unsigned char c);
  Passo nome_da_tag(unsigned char c);
  Passo rcdata_menor_que(unsigned char c);
  Passo rcdata_tag_de_fim_aberta(unsigned char c);
  Passo rcdata_nome_da_tag_de_fim(unsigned char c);
  Passo rawtext_menor_que(unsigned char c);
  Passo rawtext_tag_de_fim_aberta(unsigned char c);
  Passo rawtext_nome_da_tag_de_fim(unsigned char c);
  Passo dados_de_script_menor_que(unsigned char c);
  Passo dados_de_script_tag_de_fim_aberta(unsigned char c);
  Passo dados_de_script_nome_da_tag_de_fim(unsigned char c);
  Passo dados_de_script_inicio_de_escape(unsigned char c);
  Passo dados_de_script_inicio_de_escape_traco(unsigned char c);
  Passo dados_de_script_escapados(Cursor& k);
  Passo dados_de_script_escapados_traco(unsigned char c);
  Passo dados_de_script_escapados_traco_traco(unsigned char c);
  Passo dados_de_script_escapados_menor_que(unsigned char c);
  Passo dados_de_script_escapados_tag_de_fim_aberta(unsigned char c);
  Passo dados_de_script_escapados_nome_da_tag_de_fim(unsigned char c);
  Passo dados_de_script_inicio_de_escape_duplo(unsigned char c);
  Passo dados_de_script_duplamente_escapados(unsigned char c);
  Passo dados_de_script_duplamente_escapados_traco(unsigned char c);
  Passo dados_de_script_duplamente_escapados_traco_traco(unsigned char c);
  Passo dados_de_script_duplamente_escapados_menor_que(unsigned char c);
  Passo dados_de_script_fim_de_escape_duplo(unsigned char c);
  Passo antes_do_nome_de_atributo(unsigned char c);
  Passo nome_de_atributo(unsigned char c);
  Passo depois_do_nome_de_atributo(unsigned char c);
  Passo antes_do_valor_de_atributo(unsigned char c);
  Passo valor_de_atributo_aspas_duplas(Cursor& k);
  Passo valor_de_atributo_aspas_simples(Cursor& k);
  Passo valor_de_atributo_sem_aspas(unsigned char c);
  Passo depois_do_valor_de_atributo_entre_aspas(unsigned char c);
  Passo tag_de_inicio_autofechada(unsigned char c);
  Passo comentario_falso(Cursor& k);
  Passo declaracao_de_marcacao_aberta(unsigned char c);
  Passo inicio_de_comentario(unsigned char c);
  Passo inicio_de_comentario_traco(unsigned char c);
  Passo comentario(Cursor& k);
  Passo fim_de_comentario_traco(unsigned char c);
  Passo fim_de_comentario(unsigned char c);
  Passo fim_de_comentario_exclamacao(unsigned char c);
  Passo secao_cdata(Cursor& k);
  Passo secao_cdata_colchete(unsigned char c);
  Passo secao_cdata_fim(unsigned char c);
  Passo referencia(unsigned char c);
  Passo referencia_nomeada(unsigned char c);
  Passo referencia_numerica(unsigned char c);
  Passo inicio_de_referencia_hexadecimal(unsigned char c);
  Passo inicio_de_referencia_decimal(unsigned char c);
  Passo referencia_hexadecimal(unsigned char c);
  Passo referencia_decimal(unsigned char c);

  // What several states share.
  Passo valor_entre_aspas(Cursor& k, unsigned char aspas);
  Passo texto_bruto(Cursor& k, Estado menor_que);
  Passo tag_de_fim_bruta_aberta(unsigned char c, Estado nome, Estado volta);
  Passo nome_da_tag_de_fim_bruta(unsigned char c, Estado volta);
  Passo digito_de_referencia(unsigned char c, int digito);
  void fim_de_referencia_numerica();
  void resolver_referencia_nomeada(int seguinte);  // the character after what was read, or -1

  // From a byte the state does not act on, skips to the next byte it acts on (never a carriage
  // return or a line feed), which is left in k; false at the end of the bytes, with cr_ as the
  // last byte left it.
  template <class Para>
  bool avancar(Cursor& k, Para para) {
    const unsigned char* q = k.p + 1;
    while (q < k.fim && !para(*q)) ++q;
    if (q == k.fim) {
      cr_ = k.fim[-1] == '\r';
      k.p = k.fim - 1;
      return false;
    }
    cr_ = false;
    k.p = q;
    k.c = *q;
    return true;
  }

  // The tag being read.
  void nova_tag(bool fim);
  void novo_atributo();
  void fechar_nome_atributo();
  void guardar(unsigned char c);           // a byte of the page into the kept value
  void guardar_caractere(char32_t c);      // a character the tokenizer produced
  void guardar_texto(std::string_view s);  // ASCII put back as it was
  bool guardando() const { return destino_ != nullptr; }
  Passo emitir();

  Ouvinte ouvinte_;
  Arvore arvore_;

  Estado estado_ = Estado::dados;
  Estado retorno_ = Estado::dados;  // the attribute value a character reference goes back to
  bool cr_ = false;                 // the previous byte was a carriage return
  bool cdata_ = false;              // "<![" in foreign content, on the way to "<![CDATA["

  bool fim_ = false;       // an end tag
  bool de_bruto_ = false;  // the end tag of the raw-text element
  bool autofechada_ = false;
  std::string nome_;
  bool nome_longo_ = false;
  std::array<char, 16> atributo_{};
  std::size_t atributo_n_ = 0;  // past the array's size: a long name, none of those looked for
  bool viu_href_ = false, viu_encoding_ = false, fonte_ = false;
  std::string href_, encoding_;
  std::string* destino_ = nullptr;  // the value being kept, if any
  std::size_t limite_ = 0;
  bool href_longo_ = false, href_nao_ascii_ = false;

  // Character references.
  std::size_t ref_de_ = 0, ref_ate_ = 0;  // entries whose names begin with what was read
  std::string ref_lido_;
  std::size_t casou_ = 0;  // length of the longest name matched, and its entry
  std::size_t casou_em_ = 0;
  char32_t numero_ = 0;

  // Raw text: the element's name, how much of it an end tag (or, for the double escape,
  // "script") matched so far; also how much of "--" or "[CDATA[" a declaration matched.
  std::string_view bruto_;
  std::size_t casados_ = 0;
  bool casa_ = false;
};

}  // namespace html
