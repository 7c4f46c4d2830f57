// The tokenizer's states for text that holds no markup but its own end: RCDATA and RAWTEXT
// (character references in RCDATA change nothing of where a tag is, so both only look for
// their end tag), script data with its escapes, PLAINTEXT and CDATA sections.

#include "retrieval/caracteres_html.h"
#include "retrieval/tokenizador_html.h"

namespace html {

// Serves the three raw texts that only look for '<'; menor_que is the state that judges what
// follows it. avancar starts at the byte after k.p, so the current character has to be tested
// first, or a '<' already in k would be skipped. When the bytes run out the state stays as it is,
// and the next piece goes on from here.
Tokenizador::Passo Tokenizador::texto_bruto(Cursor& k, Estado menor_que) {
  if (k.c != '<' && !avancar(k, [](unsigned char b) { return b == '<'; })) return Passo::seguinte;
  estado_ = menor_que;
  return Passo::seguinte;
}

// The end tag open states of raw text: a letter starts the name, anything else was text.
Tokenizador::Passo Tokenizador::tag_de_fim_bruta_aberta(unsigned char c, Estado nome,
                                                        Estado volta) {
  if (letra(c)) {
    // The letter is not consumed here: the name state reads it again and compares it with
    // bruto_[0], so the count has to start at zero.
    casados_ = 0;
    casa_ = true;
    estado_ = nome;
  } else {
    // Read again as text, since c may itself be the '<' of the real end tag, as in "</</title>".
    estado_ = volta;
  }
  return Passo::de_novo;
}

// The end tag name states of raw text: only the raw-text element's own end tag ends it (the
// standard's "appropriate end tag"); anything else goes back to the text.
Tokenizador::Passo Tokenizador::nome_da_tag_de_fim_bruta(unsigned char c, Estado volta) {
  // Both halves are needed. With bruto_ "title", "</tit>" leaves casa_ true but casados_ at 3,
  // while "</titles>" loses casa_ at the 's', when casados_ is already 5. The progress is kept in
  // members, so a name cut between two pieces of the page still matches.
  const bool apropriada = casa_ && casados_ == bruto_.size();
  if (apropriada && (espaco(c) || c == '/' || c == '>')) {
    // The tag is begun only once the whole name has matched, so a failed candidate leaves the tag
    // fields alone. Its letters were counted, not stored, hence the copy from bruto_.
    nova_tag(true);
    nome_ = bruto_;
    de_bruto_ = true;
    if (c == '>') return emitir();
    estado_ = espaco(c) ? Estado::antes_do_nome_de_atributo : Estado::tag_de_inicio_autofechada;
  } else if (letra(c)) {
    // The size test comes before the index and keeps it in range. Once casa_ is false it stays
    // false for this name, however many letters follow.
    casa_ = casa_ && casados_ < bruto_.size() && minuscula(c) == bruto_[casados_];
    ++casados_;
  } else {
    // Also reached by a space, '/' or '>' after a name that is not the element's own.
    estado_ = volta;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::rcdata(Cursor& k) {
  return texto_bruto(k, Estado::rcdata_menor_que);
}

Tokenizador::Passo Tokenizador::rawtext(Cursor& k) {
  return texto_bruto(k, Estado::rawtext_menor_que);
}

Tokenizador::Passo Tokenizador::dados_de_script(Cursor& k) {
  return texto_bruto(k, Estado::dados_de_script_menor_que);
}

// The rest of the page is text.
Tokenizador::Passo Tokenizador::plaintext(unsigned char) { return Passo::parar; }

Tokenizador::Passo Tokenizador::rcdata_menor_que(unsigned char c) {
  // Anything but '/' is read again as text, so in "<</title>" the second '<' still opens the end
  // tag.
  estado_ = c == '/' ? Estado::rcdata_tag_de_fim_aberta : Estado::rcdata;
  return c == '/' ? Passo::seguinte : Passo::de_novo;
}

Tokenizador::Passo Tokenizador::rcdata_tag_de_fim_aberta(unsigned char c) {
  return tag_de_fim_bruta_aberta(c, Estado::rcdata_nome_da_tag_de_fim, Estado::rcdata);
}

Tokenizador::Passo Tokenizador::rcdata_nome_da_tag_de_fim(unsigned char c) {
  return nome_da_tag_de_fim_bruta(c, Estado::rcdata);
}

Tokenizador::Passo Tokenizador::rawtext_menor_que(unsigned char c) {
  estado_ = c == '/' ? Estado::rawtext_tag_de_fim_aberta : Estado::rawtext;
  return c == '/' ? Passo::seguinte : Passo::de_novo;
}

Tokenizador::Passo Tokenizador::rawtext_tag_de_fim_aberta(unsigned char c) {
  return tag_de_fim_bruta_aberta(c, Estado::rawtext_nome_da_tag_de_fim, Estado::rawtext);
}

Tokenizador::Passo Tokenizador::rawtext_nome_da_tag_de_fim(unsigned char c) {
  return nome_da_tag_de_fim_bruta(c, Estado::rawtext);
}

Tokenizador::Passo Tokenizador::dados_de_script_menor_que(unsigned char c) {
  if (c == '/') {
    estado_ = Estado::dados_de_script_tag_de_fim_aberta;
  } else if (c == '!') {
    // "<!" alone escapes nothing: the next two states each want a '-', and any other character
    // goes back to plain script data.
    estado_ = Estado::dados_de_script_inicio_de_escape;
  } else {
    estado_ = Estado::dados_de_script;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_tag_de_fim_aberta(unsigned char c) {
  return tag_de_fim_bruta_aberta(c, Estado::dados_de_script_nome_da_tag_de_fim,
                                 Estado::dados_de_script);
}

Tokenizador::Passo Tokenizador::dados_de_script_nome_da_tag_de_fim(unsigned char c) {
  return nome_da_tag_de_fim_bruta(c, Estado::dados_de_script);
}

Tokenizador::Passo Tokenizador::dados_de_script_inicio_de_escape(unsigned char c) {
  estado_ = c == '-' ? Estado::dados_de_script_inicio_de_escape_traco : Estado::dados_de_script;
  return c == '-' ? Passo::seguinte : Passo::de_novo;
}

Tokenizador::Passo Tokenizador::dados_de_script_inicio_de_escape_traco(unsigned char c) {
  // The two dashes of "<!--" also count as the start of a closing "-->", so "<!-->" opens the
  // escape and ends it at once.
  estado_ = c == '-' ? Estado::dados_de_script_escapados_traco_traco : Estado::dados_de_script;
  return c == '-' ? Passo::seguinte : Passo::de_novo;
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados(Cursor& k) {
  if (k.c != '-' && k.c != '<' &&
      !avancar(k, [](unsigned char b) { return b == '-' || b == '<'; })) {
    return Passo::seguinte;
  }
  // k.c is looked at afresh here, because avancar may have moved k on to a later byte.
  estado_ = k.c == '-' ? Estado::dados_de_script_escapados_traco
                       : Estado::dados_de_script_escapados_menor_que;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados_traco(unsigned char c) {
  if (c == '-')
    estado_ = Estado::dados_de_script_escapados_traco_traco;
  else if (c == '<')
    estado_ = Estado::dados_de_script_escapados_menor_que;
  else
    estado_ = Estado::dados_de_script_escapados;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados_traco_traco(unsigned char c) {
  // A further '-' changes nothing, so "--->" ends the escape just as "-->" does.
  if (c == '<')
    estado_ = Estado::dados_de_script_escapados_menor_que;
  else if (c == '>')
    estado_ = Estado::dados_de_script;
  else if (c != '-')
    estado_ = Estado::dados_de_script_escapados;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados_menor_que(unsigned char c) {
  if (c == '/') {
    estado_ = Estado::dados_de_script_escapados_tag_de_fim_aberta;
    return Passo::seguinte;
  }
  if (letra(c)) {
    // The end tag names use the same two fields, so they are reset on the way into each match. The
    // letter is left for the next state to count as the first of "script".
    casados_ = 0;
    casa_ = true;
    estado_ = Estado::dados_de_script_inicio_de_escape_duplo;
  } else {
    estado_ = Estado::dados_de_script_escapados;
  }
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados_tag_de_fim_aberta(unsigned char c) {
  return tag_de_fim_bruta_aberta(c, Estado::dados_de_script_escapados_nome_da_tag_de_fim,
                                 Estado::dados_de_script_escapados);
}

Tokenizador::Passo Tokenizador::dados_de_script_escapados_nome_da_tag_de_fim(unsigned char c) {
  // An escape does not protect the script from its own end tag: "</script>" closes the element
  // here too, and any other name returns to the escaped text.
  return nome_da_tag_de_fim_bruta(c, Estado::dados_de_script_escapados);
}

// "<script" inside an escaped script ("<!--"): double escaped until "</script".
Tokenizador::Passo Tokenizador::dados_de_script_inicio_de_escape_duplo(unsigned char c) {
  // Compares with the literal "script", not with bruto_. "<script>" arrives with casados_ at 6 and
  // goes one level deeper; "<scr>" stops at 3 and "<scripts>" has lost casa_, so both stay in the
  // single escape.
  if (espaco(c) || c == '/' || c == '>') {
    estado_ = casa_ && casados_ == 6 ? Estado::dados_de_script_duplamente_escapados
                                     : Estado::dados_de_script_escapados;
  } else if (letra(c)) {
    // The bound of 6 keeps longer names from indexing past the literal.
    casa_ = casa_ && casados_ < 6 && minuscula(c) == "script"[casados_];
    ++casados_;
  } else {
    estado_ = Estado::dados_de_script_escapados;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

// No end tag is emitted from this level: "</script" only leads back to the single escape.
Tokenizador::Passo Tokenizador::dados_de_script_duplamente_escapados(unsigned char c) {
  if (c == '-')
    estado_ = Estado::dados_de_script_duplamente_escapados_traco;
  else if (c == '<')
    estado_ = Estado::dados_de_script_duplamente_escapados_menor_que;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_duplamente_escapados_traco(unsigned char c) {
  if (c == '-')
    estado_ = Estado::dados_de_script_duplamente_escapados_traco_traco;
  else if (c == '<')
    estado_ = Estado::dados_de_script_duplamente_escapados_menor_que;
  else
    estado_ = Estado::dados_de_script_duplamente_escapados;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_duplamente_escapados_traco_traco(unsigned char c) {
  if (c == '<')
    estado_ = Estado::dados_de_script_duplamente_escapados_menor_que;
  else if (c == '>')
    estado_ = Estado::dados_de_script;
  else if (c != '-')
    estado_ = Estado::dados_de_script_duplamente_escapados;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::dados_de_script_duplamente_escapados_menor_que(unsigned char c) {
  if (c == '/') {
    // Reset at the '/', as no open state comes between: "</>" reaches the next state with casados_
    // at 0 and stays doubly escaped.
    casados_ = 0;
    casa_ = true;
    estado_ = Estado::dados_de_script_fim_de_escape_duplo;
    return Passo::seguinte;
  }
  estado_ = Estado::dados_de_script_duplamente_escapados;
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::dados_de_script_fim_de_escape_duplo(unsigned char c) {
  if (espaco(c) || c == '/' || c == '>') {
    // A full match goes up one level only. In "<!--<script></script></script>" the first end tag
    // closes the inner script and the second ends the element.
    estado_ = casa_ && casados_ == 6 ? Estado::dados_de_script_escapados
                                     : Estado::dados_de_script_duplamente_escapados;
  } else if (letra(c)) {
    casa_ = casa_ && casados_ < 6 && minuscula(c) == "script"[casados_];
    ++casados_;
  } else {
    estado_ = Estado::dados_de_script_duplamente_escapados;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::secao_cdata(Cursor& k) {
  // Only ']' matters in here; a '<' is skipped like other text.
  if (k.c != ']' && !avancar(k, [](unsigned char b) { return b == ']'; })) return Passo::seguinte;
  estado_ = Estado::secao_cdata_colchete;
  return Passo::seguinte;
}

Tokenizador::Passo Tokenizador::secao_cdata_colchete(unsigned char c) {
  if (c == ']') {
    estado_ = Estado::secao_cdata_fim;
    return Passo::seguinte;
  }
  estado_ = Estado::secao_cdata;
  return Passo::de_novo;
}

Tokenizador::Passo Tokenizador::secao_cdata_fim(unsigned char c) {
  if (c == '>') {
    estado_ = Estado::dados;
  } else if (c != ']') {
    estado_ = Estado::secao_cdata;
    return Passo::de_novo;
  }
  return Passo::seguinte;
}

}  // namespace html
