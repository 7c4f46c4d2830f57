#pragma once
// What the link finder takes from tree construction: the start tags that switch the tokenizer
// to raw text, and foreign content (SVG and MathML), where <![CDATA[ opens a section and raw-text
// elements are markup. A small model, not the standard's tree: what it leaves out is listed in
// docs/desenvolvimento.md, "The link finder".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace html {

// How the tokenizer reads what follows a start tag.
enum class Conteudo : std::uint8_t { marcacao, rcdata, rawtext, dados_de_script, plaintext };

struct Troca {
  Conteudo conteudo = Conteudo::marcacao;
  std::string_view elemento;  // the raw-text element's name (static), for its end tag
};

struct TagDeInicio {
  std::string_view nome;  // lower case; "\x80" for a name too long to keep
  bool nome_longo = false;
  bool autofechada = false;
  bool fonte = false;                     // a color, face or size attribute
  const std::string* encoding = nullptr;  // the first encoding attribute, as kept, if any
};

class Arvore {
 public:
  Troca tag_de_inicio(const TagDeInicio& tag);
  // An end tag, other than the raw-text element's own (which closes an HTML element).
  void tag_de_fim(std::string_view nome);
  bool em_conteudo_estrangeiro() const { return !pilha_.empty(); }

 private:
  // An element of foreign content on the stack.
  struct Estrangeiro {
    std::string nome;       // lower case
    bool longo = false;     // a name too long to keep: it matches no end tag
    bool svg = false;       // SVG, or else MathML
    bool ip_html = false;   // HTML integration point
    bool ip_texto = false;  // MathML text integration point
    bool anotacao = false;  // MathML annotation-xml
  };

  void empilhar(const TagDeInicio& tag, bool svg);
  void voltar_ao_html();
  bool html_no_topo(std::string_view nome) const;

  std::vector<Estrangeiro> pilha_;
};

}  // namespace html
