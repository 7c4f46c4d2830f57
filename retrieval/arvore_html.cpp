/*
 * Keeps a stack of open SVG and MathML elements and tells the tokenizer, for each start tag, how
 * to read what follows. HTML elements are never pushed, so an empty stack means plain HTML. With a
 * foreign element on top, a start tag is pushed, ignored or leaves foreign content, unless that
 * element is an integration point that lets HTML rules apply. End tags only shorten the stack.
 */
#include "retrieval/arvore_html.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "retrieval/caracteres_html.h"
#include "retrieval/decodificacao_pagina.h"

namespace html {

namespace {

// Foreign elements deeper than this are not tracked: the stack does not grow with the page.
constexpr std::size_t profundidade_maxima = 512;

bool um_de(std::string_view nome, std::initializer_list<std::string_view> nomes) {
  return std::find(nomes.begin(), nomes.end(), nome) != nomes.end();
}

// Start tags that leave foreign content (the standard's list).
bool rompe_estrangeiro(std::string_view n) {
  return um_de(
      n, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
          "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
          "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
          "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
          "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

}  // namespace

Troca Arvore::tag_de_inicio(const TagDeInicio& tag) {
  const std::string_view nome = tag.nome;
  if (!pilha_.empty() && !html_no_topo(nome)) {
    if (rompe_estrangeiro(nome) || (nome == "font" && tag.fonte)) {
      voltar_ao_html();  // none of these names switches the tokenizer there
    } else if (!tag.autofechada) {
      // A child takes the namespace of the element it sits in.
      empilhar(tag, pilha_.back().svg);
    }
    return {};
  }

  static constexpr std::string_view rcdata[] = {"title", "textarea"};
  static constexpr std::string_view rawtext[] = {"style", "xmp", "iframe", "noembed", "noframes"};
  if (const auto* e = std::find(std::begin(rcdata), std::end(rcdata), nome);
      e != std::end(rcdata)) {
    // The view points into the static table, not at the tag's name, so it outlives the tag.
    return {Conteudo::rcdata, *e};
  }
  if (const auto* e = std::find(std::begin(rawtext), std::end(rawtext), nome);
      e != std::end(rawtext)) {
    return {Conteudo::rawtext, *e};
  }
  if (nome == "script") return {Conteudo::dados_de_script, "script"};
  if (nome == "plaintext") return {Conteudo::plaintext, {}};
  if ((nome == "svg" || nome == "math") && !tag.autofechada) empilhar(tag, nome == "svg");
  return {};
}

void Arvore::tag_de_fim(std::string_view nome) {
  if (pilha_.empty()) return;
  if (nome == "p" || nome == "br") {
    voltar_ao_html();
    return;
  }
  // The nearest match goes with everything above it: with svg, g, path open, an end tag g leaves
  // svg. No match changes nothing.
  for (std::size_t i = pilha_.size(); i-- > 0;) {
    if (!pilha_[i].longo && pilha_[i].nome == nome) {
      pilha_.resize(i);
      return;
    }
  }
}

// An integration point stays on the stack, since HTML resumes inside it.
void Arvore::voltar_ao_html() {
  while (!pilha_.empty() && !pilha_.back().ip_html && !pilha_.back().ip_texto) pilha_.pop_back();
}

void Arvore::empilhar(const TagDeInicio& tag, bool svg) {
  if (pilha_.size() >= profundidade_maxima) return;
  const std::string_view nome = tag.nome;
  Estrangeiro e;
  e.nome = nome;
  e.longo = tag.nome_longo;
  e.svg = svg;
  if (svg) {
    e.ip_html = nome == "foreignobject" || nome == "desc" || nome == "title";
  } else {
    e.ip_texto = nome == "mi" || nome == "mo" || nome == "mn" || nome == "ms" || nome == "mtext";
    e.anotacao = nome == "annotation-xml";
    if (e.anotacao && tag.encoding) {
      const std::string valor = decodificar_valor(*tag.encoding, Codificacao::utf8);
      e.ip_html =
          ascii::iguais_sem_caixa(valor, "text/html") ||
          ascii::iguais_sem_caixa(valor, "application/xhtml+xml");
    }
  }
  pilha_.push_back(std::move(e));
}

// Needs a non-empty stack. An svg directly in annotation-xml counts as HTML so that
// tag_de_inicio() pushes it as SVG; the foreign branch would make it MathML.
bool Arvore::html_no_topo(std::string_view nome) const {
  const Estrangeiro& topo = pilha_.back();
  return topo.ip_html || (topo.ip_texto && nome != "mglyph" && nome != "malignmark") ||
         (topo.anotacao && nome == "svg");
}

}  // namespace html
