#include "retrieval/leitor_links.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// How a page is read.
//
// Bytes. A byte order mark is looked for in the first three bytes. UTF-16 (by the mark or by the
// header's label) is turned into UTF-8 before the tokenizer; every other encoding decoded here
// is ASCII-compatible, and the tokenizer reads the page's own bytes: its states only ever branch
// on ASCII characters, bytes of 0x80 and above never decode to ASCII (nor does an ASCII byte to
// anything else, an invalid UTF-8 sequence being cut short by it), so the tokens are the same
// whatever the encoding. Only the bytes of an href value are decoded, once its tag is complete.
// That lets the tokenizer start before the <meta> prescan, which may need the first 1024 bytes,
// has decided: an href of ASCII bytes and character references reads the same in every
// encoding and is judged at once; one with other bytes, and every one after it, waits (in
// `pendentes`) until the prescan decides, at the latest after 1024 bytes or at the page's end.
// A <meta> past those bytes is not followed (the standard would restart the parse with it).
// Labels of encodings not decoded here (UTF-8, UTF-16LE/BE, windows-1252, ISO-8859-2 and -15)
// count as unknown: the next source decides, where the standard would decode, say, Shift_JIS.
// Carriage returns become line feeds ("\r\n" one line feed), as the standard's input stream does.
//
// Tokens. The states are the standard's, for the parts that decide where a tag starts and ends
// and what an href holds. Text, comments and DOCTYPEs are skipped, character references only
// read inside values that are kept. What tree construction adds to the tokenizer is modelled
// with little state:
// - in HTML content, title and textarea switch to RCDATA; style, xmp, iframe, noembed and
//   noframes to RAWTEXT; script to script data; plaintext to PLAINTEXT (the rest of the page is
//   text). noscript is markup: scripting is taken as disabled, as a reader without scripts (and
//   html5lib's default) sees the page, so a link inside it counts.
// - foreign content is a stack of the SVG and MathML elements open, entered at <svg> or <math>,
//   left by a matching end tag, with the standard's breakout tags (and </p>, </br>) popping back
//   to HTML and its integration points (foreignObject, desc, title; mi, mo, mn, ms, mtext;
//   annotation-xml with an HTML encoding) reading start tags as HTML. Elsewhere in foreign
//   content there is no raw text, and <![CDATA[ opens a CDATA section. Not modelled: HTML
//   elements opened inside an integration point (CDATA, mglyph and end tags then differ); an end
//   tag in foreign content that matches no foreign element, which is ignored here (the standard
//   hands it to HTML, where it may close elements around the <svg>, the adoption agency
//   included); the insertion modes "in select" and "in frameset", which ignore some of the
//   switches above.
// - an <a> counts in foreign content too, as DOM's getElementsByTagName("a") counts it.
//
// Bounds. Nothing grows with the page: names are kept up to a few bytes (a longer one matches
// nothing), an href up to limite_href bytes (a longer one cannot be an episode's address and
// is skipped), the foreign stack up to profundidade_maxima elements (deeper ones are not
// tracked), and at most 1024 bytes wait for the prescan.

namespace {

constexpr std::size_t limite_href = 64 * 1024;
constexpr std::size_t limite_nome = 64;
constexpr std::size_t profundidade_maxima = 512;
constexpr std::size_t bytes_da_previa = 1024;

enum class Codificacao : std::uint8_t { utf8, utf16le, utf16be, windows1252, iso8859_2, iso8859_15 };

struct Rotulo {
  std::string_view nome;
  Codificacao codificacao;
};
constexpr Rotulo rotulos[] = {
#define LIROVADEK_ROTULOS
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_ROTULOS
};

constexpr std::uint16_t tabela_windows1252[128] = {
#define LIROVADEK_TABELA_WINDOWS1252
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_WINDOWS1252
};
constexpr std::uint16_t tabela_iso8859_2[128] = {
#define LIROVADEK_TABELA_ISO8859_2
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_ISO8859_2
};
constexpr std::uint16_t tabela_iso8859_15[128] = {
#define LIROVADEK_TABELA_ISO8859_15
#include "retrieval/rotulos_codificacao.inc"
#undef LIROVADEK_TABELA_ISO8859_15
};

struct Referencia {
  std::string_view nome;
  std::string_view valor;
};
constexpr Referencia referencias[] = {
#include "retrieval/referencias_nomeadas.inc"
};
constexpr std::size_t numero_de_referencias = sizeof(referencias) / sizeof(referencias[0]);

constexpr std::string_view substituto = "\xEF\xBF\xBD";

bool espaco(int c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool maiuscula(int c) { return c >= 'A' && c <= 'Z'; }
bool letra(int c) { return maiuscula(c) || (c >= 'a' && c <= 'z'); }
bool digito(int c) { return c >= '0' && c <= '9'; }
bool alfanumerico(int c) { return letra(c) || digito(c); }
int hexadecimal(int c) {
  if (digito(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char minuscula(int c) { return static_cast<char>(maiuscula(c) ? c + ('a' - 'A') : c); }

bool igual_sem_caixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return minuscula(x) == minuscula(y); });
}

void por_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Encoding Standard's "get an encoding": the label without surrounding white space, in any
// case. Labels of encodings not decoded here count as unknown.
std::optional<Codificacao> codificacao_do_rotulo(std::string_view rotulo) {
  while (!rotulo.empty() && espaco(static_cast<unsigned char>(rotulo.front()))) rotulo.remove_prefix(1);
  while (!rotulo.empty() && espaco(static_cast<unsigned char>(rotulo.back()))) rotulo.remove_suffix(1);
  if (rotulo.empty() || rotulo.size() > 32) return std::nullopt;
  std::string minusculo;
  for (char c : rotulo) minusculo += minuscula(static_cast<unsigned char>(c));
  const auto* fim = std::end(rotulos);
  const auto* r = std::lower_bound(std::begin(rotulos), fim, minusculo,
                                   [](const Rotulo& a, const std::string& b) { return a.nome < b; });
  if (r == fim || r->nome != minusculo) return std::nullopt;
  return r->codificacao;
}

// Decodes a run of bytes of 0x80 and above (never split between two runs: an ASCII byte or the
// end of a value ends an incomplete UTF-8 sequence as it would in the whole stream).
void decodificar_bytes(std::string_view bytes, Codificacao codificacao, std::string& saida) {
  const std::uint16_t* tabela = codificacao == Codificacao::iso8859_2    ? tabela_iso8859_2
                                : codificacao == Codificacao::iso8859_15 ? tabela_iso8859_15
                                : codificacao == Codificacao::windows1252 ? tabela_windows1252
                                                                          : nullptr;
  if (tabela) {
    for (unsigned char b : bytes) por_utf8(saida, tabela[b - 0x80]);
    return;
  }
  // UTF-8, each maximal invalid subpart one replacement character.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t tamanho = 0;
    unsigned char menor = 0x80, maior = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      tamanho = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      tamanho = 3;
      if (c == 0xE0) menor = 0xA0;
      if (c == 0xED) maior = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      tamanho = 4;
      if (c == 0xF0) menor = 0x90;
      if (c == 0xF4) maior = 0x8F;
    }
    std::size_t bons = tamanho ? 1 : 0;
    while (bons < tamanho && i + bons < bytes.size()) {
      const auto d = static_cast<unsigned char>(bytes[i + bons]);
      if (bons == 1 ? (d < menor || d > maior) : (d < 0x80 || d > 0xBF)) break;
      ++bons;
    }
    if (tamanho && bons == tamanho) {
      saida.append(bytes.substr(i, tamanho));
      i += tamanho;
    } else {
      saida += substituto;
      i += std::max<std::size_t>(bons, 1);
    }
  }
}

// A kept value holds the page's bytes as they are, and each character the tokenizer itself
// produced (from a character reference, or U+FFFD for a NUL) as a 0x00 byte followed by the
// character in UTF-8; a NUL of the page never gets there as it is.
std::size_t tamanho_utf8(unsigned char inicial) {
  return inicial < 0x80 ? 1 : inicial < 0xE0 ? 2 : inicial < 0xF0 ? 3 : 4;
}

std::string decodificar_valor(std::string_view bruto, Codificacao codificacao) {
  std::string saida;
  saida.reserve(bruto.size());
  std::size_t i = 0;
  while (i < bruto.size()) {
    const auto b = static_cast<unsigned char>(bruto[i]);
    if (b == 0) {
      const std::size_t n = std::min(tamanho_utf8(static_cast<unsigned char>(bruto[i + 1])), bruto.size() - i - 1);
      saida.append(bruto.substr(i + 1, n));
      i += 1 + n;
    } else if (b < 0x80) {
      saida += static_cast<char>(b);
      ++i;
    } else {
      std::size_t fim = i;
      while (fim < bruto.size() && static_cast<unsigned char>(bruto[fim]) >= 0x80) ++fim;
      decodificar_bytes(bruto.substr(i, fim - i), codificacao, saida);
      i = fim;
    }
  }
  return saida;
}

// The HTML standard's "prescan a byte stream to determine its encoding", over the bytes given.
// Its loop ends only by finding an encoding or by running out of bytes (Acabou); a result found
// before the end cannot change with more bytes, so it can run on what has arrived so far.
class Previa {
 public:
  explicit Previa(std::string_view bytes) : b_(bytes) {}

  struct Acabou {};

  Codificacao varrer() {
    for (;; ++p_) {
      if (em(p_) != '<') continue;
      const int c1 = em(p_ + 1);
      if (c1 == '!' && em(p_ + 2) == '-' && em(p_ + 3) == '-') {
        const std::size_t fim = b_.find("-->", p_ + 4);
        if (fim == std::string_view::npos) throw Acabou{};
        p_ = fim + 2;
      } else if (minuscula(c1) == 'm' && minuscula(em(p_ + 2)) == 'e' && minuscula(em(p_ + 3)) == 't' &&
                 minuscula(em(p_ + 4)) == 'a' && (espaco(em(p_ + 5)) || em(p_ + 5) == '/')) {
        p_ += 6;
        if (std::optional<Codificacao> achada = meta()) return *achada;
      } else if (letra(c1) || (c1 == '/' && letra(em(p_ + 2)))) {
        while (!espaco(em(p_)) && em(p_) != '>') ++p_;
        std::string nome, valor;
        while (atributo(nome, valor)) {
        }
      } else if (c1 == '!' || c1 == '/' || c1 == '?') {
        const std::size_t fim = b_.find('>', p_ + 1);
        if (fim == std::string_view::npos) throw Acabou{};
        p_ = fim;
      }
    }
  }

 private:
  int em(std::size_t p) const {
    if (p >= b_.size()) throw Acabou{};
    return static_cast<unsigned char>(b_[p]);
  }

  // The attributes of a <meta>, and whether they declare an encoding decoded here.
  std::optional<Codificacao> meta() {
    std::vector<std::string> vistos;
    bool pragma = false;
    enum { nulo, falhou, achado } estado_charset = nulo;
    int precisa_pragma = -1;
    Codificacao charset = Codificacao::utf8;
    std::string nome, valor;
    while (atributo(nome, valor)) {
      if (std::find(vistos.begin(), vistos.end(), nome) != vistos.end()) continue;
      vistos.push_back(nome);
      if (nome == "http-equiv") {
        if (valor == "content-type") pragma = true;
      } else if (nome == "content") {
        if (estado_charset == nulo) {
          if (std::optional<Codificacao> c = do_content(valor)) {
            charset = *c;
            estado_charset = achado;
            precisa_pragma = 1;
          }
        }
      } else if (nome == "charset") {
        const std::optional<Codificacao> c = rotulo(valor);
        estado_charset = c ? achado : falhou;
        if (c) charset = *c;
        precisa_pragma = 0;
      }
    }
    if (precisa_pragma < 0 || (precisa_pragma == 1 && !pragma) || estado_charset != achado) return std::nullopt;
    if (charset == Codificacao::utf16le || charset == Codificacao::utf16be) return Codificacao::utf8;
    return charset;
  }

  static std::optional<Codificacao> rotulo(std::string_view valor) {
    std::string_view r = valor;
    while (!r.empty() && espaco(static_cast<unsigned char>(r.front()))) r.remove_prefix(1);
    while (!r.empty() && espaco(static_cast<unsigned char>(r.back()))) r.remove_suffix(1);
    if (r == "x-user-defined") return Codificacao::windows1252;  // as the prescan maps it
    return codificacao_do_rotulo(valor);
  }

  // "Extracting a character encoding from a meta element", on a value already in lower case.
  static std::optional<Codificacao> do_content(std::string_view s) {
    std::size_t p = 0;
    for (;;) {
      const std::size_t achado = s.find("charset", p);
      if (achado == std::string_view::npos) return std::nullopt;
      p = achado + 7;
      while (p < s.size() && espaco(static_cast<unsigned char>(s[p]))) ++p;
      if (p >= s.size() || s[p] != '=') continue;
      ++p;
      while (p < s.size() && espaco(static_cast<unsigned char>(s[p]))) ++p;
      if (p >= s.size()) return std::nullopt;
      if (s[p] == '"' || s[p] == '\'') {
        const std::size_t fim = s.find(s[p], p + 1);
        if (fim == std::string_view::npos) return std::nullopt;
        return rotulo(s.substr(p + 1, fim - p - 1));
      }
      const std::size_t fim = s.find_first_of("\t\n\f\r ;", p);
      return rotulo(s.substr(p, fim == std::string_view::npos ? std::string_view::npos : fim - p));
    }
  }

  // "Get an attribute": false when there is none (at a '>').
  bool atributo(std::string& nome, std::string& valor) {
    while (espaco(em(p_)) || em(p_) == '/') ++p_;
    if (em(p_) == '>') return false;
    nome.clear();
    valor.clear();
    for (;; ++p_) {
      const int c = em(p_);
      if (c == '=' && !nome.empty()) {
        ++p_;
        return valor_do_atributo(valor);
      }
      if (espaco(c)) break;
      if (c == '/' || c == '>') return true;
      nome += minuscula(c);
    }
    while (espaco(em(p_))) ++p_;
    if (em(p_) != '=') return true;
    ++p_;
    return valor_do_atributo(valor);
  }

  bool valor_do_atributo(std::string& valor) {
    while (espaco(em(p_))) ++p_;
    const int c = em(p_);
    if (c == '"' || c == '\'') {
      for (++p_; em(p_) != c; ++p_) valor += minuscula(em(p_));
      ++p_;
      return true;
    }
    if (c == '>') return true;
    for (; !espaco(em(p_)) && em(p_) != '>'; ++p_) valor += minuscula(em(p_));
    return true;
  }

  std::string_view b_;
  std::size_t p_ = 0;
};

// What the tokenizer is doing. Names after the standard's states; `texto` is RCDATA and RAWTEXT
// alike (character references in RCDATA make no difference to where tags are).
enum class E : std::uint8_t {
  dados, tag_aberta, fim_tag_aberta, nome_tag,
  antes_nome_atributo, nome_atributo, depois_nome_atributo, antes_valor,
  valor_aspas, valor_sem_aspas, depois_valor_aspas, autofechamento,
  declaracao, comentario_bogus, comentario_inicio, comentario_inicio_traco, comentario,
  comentario_fim_traco, comentario_fim, comentario_fim_exclamacao,
  cdata, cdata_colchete, cdata_fim,
  texto, texto_menor, fim_bruto_aberta, fim_bruto_nome,
  script, script_menor, script_esc_inicio, script_esc_inicio_traco,
  script_esc, script_esc_traco, script_esc_traco_traco, script_esc_menor,
  script_desc_inicio, script_desc, script_desc_traco, script_desc_traco_traco, script_desc_menor, script_desc_fim,
  plaintext,
  ref, ref_nomeada, ref_numerica, ref_hex_inicio, ref_dec_inicio, ref_hex, ref_dec,
};

// An element of foreign content on the stack.
struct Estrangeiro {
  std::string nome;      // lower case
  bool longo = false;    // a name too long to keep: it matches no end tag
  bool svg = false;      // SVG, or else MathML
  bool ip_html = false;  // HTML integration point
  bool ip_texto = false; // MathML text integration point
  bool anotacao = false; // MathML annotation-xml
};

bool um_de(std::string_view nome, std::initializer_list<std::string_view> nomes) {
  return std::find(nomes.begin(), nomes.end(), nome) != nomes.end();
}

// Start tags that leave foreign content (the standard's list).
bool rompe_estrangeiro(std::string_view n) {
  return um_de(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                   "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                   "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                   "table", "tt", "u", "ul", "var"});
}

}  // namespace

struct LeitorLinks::Estado {
  Estado(LeitorLinks& dono, std::function<bool(std::string_view)> aceita, std::string charset)
      : dono_(dono), aceita_(std::move(aceita)), charset_(std::move(charset)) {}

  void receber(std::string_view pedaco, bool fim_da_pagina);

 private:
  // Bytes to tokens.
  void tokenizar(std::string_view bytes);
  void transcodificar_utf16(std::string_view bytes);
  void decidir(Codificacao codificacao);
  void julgar(const std::string& bruto);
  bool achou() const { return dono_.href_.has_value(); }

  // Tokenizer helpers.
  void nova_tag(bool fim);
  void novo_atributo();
  void fechar_nome_atributo();
  void guardar(unsigned char c);          // a byte of the page into the kept value
  void guardar_caractere(char32_t c);     // a character the tokenizer produced
  void guardar_texto(std::string_view s);  // ASCII put back as it was
  void emitir();
  void emitir_inicio();
  void emitir_fim();
  void empilhar(std::string_view nome, bool svg);
  bool html_no_topo(std::string_view nome) const;
  void resolver_referencia_nomeada(int seguinte);  // the character after what was read, or -1
  void fim_da_referencia_numerica();
  bool guardando() const { return destino_ != nullptr; }

  LeitorLinks& dono_;
  std::function<bool(std::string_view)> aceita_;
  std::string charset_;

  // Choosing the encoding.
  bool comecou_ = false;
  std::string inicio_;  // the first bytes, until a byte order mark is ruled in or out
  std::optional<Codificacao> codificacao_;
  bool utf16_ = false, utf16be_ = false;
  std::string previa_;                // the first bytes, while the prescan has not decided
  std::vector<std::string> pendentes_;  // hrefs waiting for the prescan, in token order
  // UTF-16: a byte waiting for its pair, and a lead surrogate waiting for its trail.
  int byte_utf16_ = -1;
  char32_t alto_ = 0;
  std::string utf8_;

  // The tokenizer.
  E estado_ = E::dados;
  E retorno_ = E::dados;  // where a character reference goes back to
  E volta_ = E::texto;    // where a raw-text end tag that turns out not to be one goes back to
  bool cr_ = false;       // the previous byte was a carriage return
  char aspas_ = '"';
  bool plaintext_ = false;
  bool cdata_ = false;    // "<![" in foreign content, on the way to "<![CDATA["

  // The tag being read.
  bool fim_ = false;            // an end tag
  bool de_bruto_ = false;       // the end tag of the raw-text element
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
  std::size_t casou_ = 0;                 // length of the longest name matched, and its entry
  std::size_t casou_em_ = 0;
  char32_t numero_ = 0;

  // Raw text: the element's name, how much of it the end tag matched; "script" for the
  // double-escaped states.
  std::string_view bruto_;
  std::size_t casados_ = 0;
  bool casa_ = false;

  std::vector<Estrangeiro> pilha_;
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
    if (!marcada) marcada = codificacao_do_rotulo(charset_);
    if (marcada) decidir(*marcada);
    if (!resto.empty()) receber(resto, false);
  }
  if (achou()) return;

  if (!codificacao_) {
    // The prescan sees the first 1024 bytes; the tokenizer goes on meanwhile (see the top).
    previa_.append(pedaco.substr(0, bytes_da_previa - std::min(previa_.size(), bytes_da_previa)));
    std::optional<Codificacao> achada;
    try {
      achada = Previa(previa_).varrer();
    } catch (const Previa::Acabou&) {
      if (fim_da_pagina || previa_.size() >= bytes_da_previa) achada = Codificacao::utf8;
    }
    if (achada) {
      previa_.clear();
      previa_.shrink_to_fit();
      decidir(*achada);
      if (achou()) return;
    }
  }
  if (utf16_) transcodificar_utf16(pedaco);
  else tokenizar(pedaco);
}

void LeitorLinks::Estado::decidir(Codificacao codificacao) {
  codificacao_ = codificacao;
  utf16_ = codificacao == Codificacao::utf16le || codificacao == Codificacao::utf16be;
  utf16be_ = codificacao == Codificacao::utf16be;
  std::vector<std::string> esperando = std::move(pendentes_);
  pendentes_.clear();
  for (const std::string& bruto : esperando) {
    julgar(bruto);
    if (achou()) break;
  }
}

void LeitorLinks::Estado::julgar(const std::string& bruto) {
  // Before the encoding is known, only an href that reads the same in all of them is judged,
  // and only while none is waiting before it.
  if (!codificacao_ && (href_nao_ascii_ || !pendentes_.empty())) {
    pendentes_.push_back(bruto);
    return;
  }
  std::string href = decodificar_valor(bruto, codificacao_.value_or(Codificacao::utf8));
  if (aceita_(href)) dono_.href_ = std::move(href);
}

void LeitorLinks::Estado::transcodificar_utf16(std::string_view bytes) {
  utf8_.clear();
  for (std::size_t i = 0; i < bytes.size() && !achou();) {
    // A bounded amount at a time, so the link ends the work soon after it.
    const std::size_t ate = std::min(bytes.size(), i + 16 * 1024);
    for (; i < ate; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (byte_utf16_ < 0) {
        byte_utf16_ = b;
        continue;
      }
      const char32_t unidade = utf16be_ ? (static_cast<char32_t>(byte_utf16_) << 8 | b)
                                        : (static_cast<char32_t>(b) << 8 | static_cast<char32_t>(byte_utf16_));
      byte_utf16_ = -1;
      if (alto_) {
        const char32_t alto = std::exchange(alto_, 0);
        if (unidade >= 0xDC00 && unidade <= 0xDFFF) {
          por_utf8(utf8_, 0x10000 + ((alto - 0xD800) << 10) + (unidade - 0xDC00));
          continue;
        }
        utf8_ += substituto;  // and the unit is read afresh
      }
      if (unidade >= 0xD800 && unidade <= 0xDBFF) alto_ = unidade;
      else if (unidade >= 0xDC00 && unidade <= 0xDFFF) utf8_ += substituto;
      else por_utf8(utf8_, unidade);
    }
    tokenizar(utf8_);
    utf8_.clear();
  }
  // What the page's end leaves incomplete here (an odd byte, a lead surrogate) would be text or
  // part of a tag the end cut short: either way it changes no answer, so nothing is flushed.
}

void LeitorLinks::Estado::nova_tag(bool fim) {
  fim_ = fim;
  de_bruto_ = false;
  autofechada_ = false;
  nome_.clear();
  nome_longo_ = false;
  viu_href_ = viu_encoding_ = fonte_ = false;
  href_longo_ = href_nao_ascii_ = false;
  destino_ = nullptr;
}

void LeitorLinks::Estado::novo_atributo() {
  atributo_n_ = 0;
  destino_ = nullptr;
}

// Leaving the attribute name state: the standard drops an attribute whose name an earlier one of
// the tag had, so only the first href (and encoding) is kept.
void LeitorLinks::Estado::fechar_nome_atributo() {
  destino_ = nullptr;
  if (fim_ || atributo_n_ > atributo_.size()) return;
  const std::string_view nome(atributo_.data(), atributo_n_);
  if (nome == "href" && !viu_href_) {
    viu_href_ = true;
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
    fonte_ = true;
  }
}

void LeitorLinks::Estado::guardar(unsigned char c) {
  if (destino_->size() >= limite_) {
    if (destino_ == &href_) href_longo_ = true;
    return;
  }
  if (c >= 0x80 && destino_ == &href_) href_nao_ascii_ = true;
  *destino_ += static_cast<char>(c);
}

void LeitorLinks::Estado::guardar_caractere(char32_t c) {
  if (destino_->size() + 5 > limite_) {
    if (destino_ == &href_) href_longo_ = true;
    return;
  }
  *destino_ += '\0';
  por_utf8(*destino_, c);
}

void LeitorLinks::Estado::guardar_texto(std::string_view s) {
  for (char c : s) guardar(static_cast<unsigned char>(c));
}

void LeitorLinks::Estado::emitir() {
  estado_ = E::dados;
  destino_ = nullptr;
  if (fim_) emitir_fim();
  else emitir_inicio();
}

void LeitorLinks::Estado::emitir_inicio() {
  const std::string_view nome = nome_longo_ ? std::string_view("\x80") : std::string_view(nome_);
  if (nome == "a" && viu_href_ && !href_longo_) {
    julgar(href_);
    if (achou()) return;
  }

  if (!pilha_.empty() && !html_no_topo(nome)) {
    if (rompe_estrangeiro(nome) || (nome == "font" && fonte_)) {
      // Back to HTML content; none of these names switches the tokenizer there.
      while (!pilha_.empty() && !pilha_.back().ip_html && !pilha_.back().ip_texto) pilha_.pop_back();
    } else if (!autofechada_) {
      empilhar(nome, pilha_.back().svg);
    }
    return;
  }

  if (nome == "title" || nome == "textarea" || nome == "style" || nome == "xmp" || nome == "iframe" ||
      nome == "noembed" || nome == "noframes") {
    static constexpr std::string_view brutos[] = {"title", "textarea", "style", "xmp", "iframe", "noembed", "noframes"};
    bruto_ = *std::find(std::begin(brutos), std::end(brutos), nome);
    estado_ = E::texto;
  } else if (nome == "script") {
    bruto_ = "script";
    estado_ = E::script;
  } else if (nome == "plaintext") {
    estado_ = E::plaintext;
    plaintext_ = true;
  } else if ((nome == "svg" || nome == "math") && !autofechada_) {
    empilhar(nome, nome == "svg");
  }
}

void LeitorLinks::Estado::emitir_fim() {
  // The raw-text element's own end tag closes an HTML element, never a foreign one.
  if (de_bruto_ || pilha_.empty() || nome_longo_) return;
  if (nome_ == "p" || nome_ == "br") {
    while (!pilha_.empty() && !pilha_.back().ip_html && !pilha_.back().ip_texto) pilha_.pop_back();
    return;
  }
  for (std::size_t i = pilha_.size(); i-- > 0;) {
    if (!pilha_[i].longo && pilha_[i].nome == nome_) {
      pilha_.resize(i);
      return;
    }
  }
}

void LeitorLinks::Estado::empilhar(std::string_view nome, bool svg) {
  if (pilha_.size() >= profundidade_maxima) return;
  Estrangeiro e;
  e.nome = nome;
  e.longo = nome_longo_;
  e.svg = svg;
  if (svg) {
    e.ip_html = nome == "foreignobject" || nome == "desc" || nome == "title";
  } else {
    e.ip_texto = nome == "mi" || nome == "mo" || nome == "mn" || nome == "ms" || nome == "mtext";
    e.anotacao = nome == "annotation-xml";
    if (e.anotacao && viu_encoding_) {
      std::string valor = decodificar_valor(encoding_, Codificacao::utf8);
      e.ip_html = igual_sem_caixa(valor, "text/html") || igual_sem_caixa(valor, "application/xhtml+xml");
    }
  }
  pilha_.push_back(std::move(e));
}

bool LeitorLinks::Estado::html_no_topo(std::string_view nome) const {
  const Estrangeiro& topo = pilha_.back();
  return topo.ip_html || (topo.ip_texto && nome != "mglyph" && nome != "malignmark") ||
         (topo.anotacao && nome == "svg");
}

// The longest name read that is an entry, once the next character continues none (or a ";"
// ended one): decoded, or, when it has no ";" and "=" or a letter or digit follows it, left as
// it was (the rule for attributes). What was read past it goes back to the value as it was.
void LeitorLinks::Estado::resolver_referencia_nomeada(int seguinte) {
  if (casou_ == 0) {
    guardar('&');
    guardar_texto(ref_lido_);
    return;
  }
  const Referencia& r = referencias[casou_em_];
  const int depois = casou_ < ref_lido_.size() ? static_cast<unsigned char>(ref_lido_[casou_]) : seguinte;
  if (r.nome.back() != ';' && (depois == '=' || alfanumerico(depois))) {
    guardar('&');
    guardar_texto(ref_lido_);
    return;
  }
  // The value in UTF-8, each character marked as the tokenizer's own.
  for (std::size_t i = 0; i < r.valor.size();) {
    const std::size_t n = tamanho_utf8(static_cast<unsigned char>(r.valor[i]));
    if (destino_->size() + 1 + n > limite_) {
      if (destino_ == &href_) href_longo_ = true;
      return;
    }
    *destino_ += '\0';
    destino_->append(r.valor.substr(i, n));
    i += n;
  }
  guardar_texto(std::string_view(ref_lido_).substr(casou_));
}

void LeitorLinks::Estado::fim_da_referencia_numerica() {
  static constexpr char16_t c1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  char32_t c = numero_;
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  else if (c >= 0x80 && c <= 0x9F) c = c1[c - 0x80];
  guardar_caractere(c);
}

void LeitorLinks::Estado::tokenizar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const fim = p + bytes.size();
  if (plaintext_) return;

  // From a byte the state does not act on, skips to the next byte it acts on (never a carriage
  // return or a line feed), which is left in p and c; false at the end of the bytes, with cr_
  // as the last byte left it.
  unsigned char c = 0;
  auto avancar = [&](auto para) -> bool {
    const unsigned char* q = p + 1;
    while (q < fim && !para(*q)) ++q;
    if (q == fim) {
      cr_ = fim[-1] == '\r';
      p = fim - 1;
      return false;
    }
    cr_ = false;
    p = q;
    c = *q;
    return true;
  };

  for (; p < fim; ++p) {
    c = *p;
    if (c == '\r') {
      cr_ = true;
      c = '\n';
    } else if (c == '\n' && cr_) {
      cr_ = false;
      continue;
    } else {
      cr_ = false;
    }

  de_novo:
    switch (estado_) {
      case E::dados:
        if (c != '<') {
          const void* q = std::memchr(p, '<', static_cast<std::size_t>(fim - p));
          if (!q) {
            cr_ = fim[-1] == '\r';
            p = fim - 1;
            break;
          }
          p = static_cast<const unsigned char*>(q);
          cr_ = false;
        }
        estado_ = E::tag_aberta;
        break;

      case E::tag_aberta:
        if (c == '!') {
          estado_ = E::declaracao;
          casados_ = 0;
        } else if (c == '/') {
          estado_ = E::fim_tag_aberta;
        } else if (letra(c)) {
          nova_tag(false);
          estado_ = E::nome_tag;
          goto de_novo;
        } else if (c == '?') {
          estado_ = E::comentario_bogus;
        } else {
          estado_ = E::dados;
          goto de_novo;
        }
        break;

      case E::fim_tag_aberta:
        if (letra(c)) {
          nova_tag(true);
          estado_ = E::nome_tag;
          goto de_novo;
        }
        estado_ = c == '>' ? E::dados : E::comentario_bogus;
        break;

      case E::nome_tag:
        if (espaco(c)) {
          estado_ = E::antes_nome_atributo;
        } else if (c == '/') {
          estado_ = E::autofechamento;
        } else if (c == '>') {
          emitir();
          if (achou()) return;
        } else if (nome_.size() < limite_nome) {
          nome_ += c == 0 ? '\x80' : minuscula(c);
        } else {
          nome_longo_ = true;
        }
        break;

      case E::antes_nome_atributo:
        if (espaco(c)) break;
        if (c == '/' || c == '>') {
          estado_ = E::depois_nome_atributo;
          goto de_novo;
        }
        novo_atributo();
        estado_ = E::nome_atributo;
        if (c == '=') {
          atributo_[atributo_n_++] = '=';
          break;
        }
        goto de_novo;

      case E::nome_atributo:
        if (espaco(c) || c == '/' || c == '>') {
          fechar_nome_atributo();
          estado_ = E::depois_nome_atributo;
          goto de_novo;
        }
        if (c == '=') {
          fechar_nome_atributo();
          estado_ = E::antes_valor;
          break;
        }
        if (atributo_n_ < atributo_.size()) atributo_[atributo_n_] = c == 0 ? '\x80' : minuscula(c);
        if (atributo_n_ <= atributo_.size()) ++atributo_n_;
        break;

      case E::depois_nome_atributo:
        if (espaco(c)) break;
        if (c == '/') {
          estado_ = E::autofechamento;
        } else if (c == '=') {
          estado_ = E::antes_valor;
        } else if (c == '>') {
          emitir();
          if (achou()) return;
        } else {
          novo_atributo();
          estado_ = E::nome_atributo;
          goto de_novo;
        }
        break;

      case E::antes_valor:
        if (espaco(c)) break;
        if (c == '"' || c == '\'') {
          aspas_ = static_cast<char>(c);
          estado_ = E::valor_aspas;
        } else if (c == '>') {
          emitir();
          if (achou()) return;
        } else {
          estado_ = E::valor_sem_aspas;
          goto de_novo;
        }
        break;

      case E::valor_aspas:
        if (!guardando() && c != static_cast<unsigned char>(aspas_)) {
          // A value nobody needs: straight to its closing quote.
          const unsigned char aspas = static_cast<unsigned char>(aspas_);
          if (!avancar([aspas](unsigned char b) { return b == aspas; })) break;
        }
        if (c == static_cast<unsigned char>(aspas_)) {
          estado_ = E::depois_valor_aspas;
          destino_ = nullptr;
        } else if (guardando()) {
          if (c == '&') {
            retorno_ = E::valor_aspas;
            estado_ = E::ref;
          } else if (c == 0) {
            guardar_caractere(0xFFFD);
          } else {
            guardar(c);
          }
        }
        break;

      case E::valor_sem_aspas:
        if (espaco(c)) {
          estado_ = E::antes_nome_atributo;
          destino_ = nullptr;
        } else if (c == '>') {
          emitir();
          if (achou()) return;
        } else if (guardando()) {
          if (c == '&') {
            retorno_ = E::valor_sem_aspas;
            estado_ = E::ref;
          } else if (c == 0) {
            guardar_caractere(0xFFFD);
          } else {
            guardar(c);
          }
        }
        break;

      case E::depois_valor_aspas:
        if (espaco(c)) {
          estado_ = E::antes_nome_atributo;
        } else if (c == '/') {
          estado_ = E::autofechamento;
        } else if (c == '>') {
          emitir();
          if (achou()) return;
        } else {
          estado_ = E::antes_nome_atributo;
          goto de_novo;
        }
        break;

      case E::autofechamento:
        if (c == '>') {
          autofechada_ = true;
          emitir();
          if (achou()) return;
        } else {
          estado_ = E::antes_nome_atributo;
          goto de_novo;
        }
        break;

      case E::declaracao:
        // After "<!": "--" opens a comment, "[CDATA[" a CDATA section in foreign content;
        // anything else (a DOCTYPE too) ends at the next '>', like a bogus comment.
        if (casados_ == 0 && c == '-') {
          casados_ = 1;
          cdata_ = false;
        } else if (casados_ == 1 && !cdata_ && c == '-') {
          estado_ = E::comentario_inicio;
        } else if (casados_ == 0 && c == '[' && !pilha_.empty()) {
          casados_ = 1;
          cdata_ = true;
        } else if (cdata_ && casados_ > 0 && c == static_cast<unsigned char>("[CDATA["[casados_])) {
          if (++casados_ == 7) estado_ = E::cdata;
        } else {
          estado_ = E::comentario_bogus;
          goto de_novo;
        }
        break;

      case E::comentario_bogus:
        if (c != '>' && !avancar([](unsigned char b) { return b == '>'; })) break;
        estado_ = E::dados;
        break;

      case E::comentario_inicio:
        if (c == '-') estado_ = E::comentario_inicio_traco;
        else if (c == '>') estado_ = E::dados;
        else {
          estado_ = E::comentario;
          goto de_novo;
        }
        break;

      case E::comentario_inicio_traco:
        if (c == '-') estado_ = E::comentario_fim;
        else if (c == '>') estado_ = E::dados;
        else {
          estado_ = E::comentario;
          goto de_novo;
        }
        break;

      case E::comentario:
        if (c != '-' && !avancar([](unsigned char b) { return b == '-'; })) break;
        estado_ = E::comentario_fim_traco;
        break;

      case E::comentario_fim_traco:
        if (c == '-') estado_ = E::comentario_fim;
        else {
          estado_ = E::comentario;
          goto de_novo;
        }
        break;

      case E::comentario_fim:
        if (c == '>') estado_ = E::dados;
        else if (c == '!') estado_ = E::comentario_fim_exclamacao;
        else if (c != '-') {
          estado_ = E::comentario;
          goto de_novo;
        }
        break;

      case E::comentario_fim_exclamacao:
        if (c == '-') estado_ = E::comentario_fim_traco;
        else if (c == '>') estado_ = E::dados;
        else {
          estado_ = E::comentario;
          goto de_novo;
        }
        break;

      case E::cdata:
        if (c != ']' && !avancar([](unsigned char b) { return b == ']'; })) break;
        estado_ = E::cdata_colchete;
        break;

      case E::cdata_colchete:
        if (c == ']') estado_ = E::cdata_fim;
        else {
          estado_ = E::cdata;
          goto de_novo;
        }
        break;

      case E::cdata_fim:
        if (c == '>') estado_ = E::dados;
        else if (c != ']') {
          estado_ = E::cdata;
          goto de_novo;
        }
        break;

      case E::texto:
        if (c != '<' && !avancar([](unsigned char b) { return b == '<'; })) break;
        estado_ = E::texto_menor;
        break;

      case E::texto_menor:
        if (c == '/') {
          volta_ = E::texto;
          estado_ = E::fim_bruto_aberta;
        } else {
          estado_ = E::texto;
          goto de_novo;
        }
        break;

      case E::fim_bruto_aberta:
        if (letra(c)) {
          casados_ = 0;
          casa_ = true;
          estado_ = E::fim_bruto_nome;
        } else {
          estado_ = volta_;
        }
        goto de_novo;

      case E::fim_bruto_nome: {
        const bool apropriada = casa_ && casados_ == bruto_.size();
        if (apropriada && (espaco(c) || c == '/' || c == '>')) {
          nova_tag(true);
          nome_ = bruto_;
          de_bruto_ = true;
          if (c == '>') emitir();
          else estado_ = espaco(c) ? E::antes_nome_atributo : E::autofechamento;
        } else if (letra(c)) {
          casa_ = casa_ && casados_ < bruto_.size() && minuscula(c) == bruto_[casados_];
          ++casados_;
        } else {
          estado_ = volta_;
          goto de_novo;
        }
        break;
      }

      case E::script:
        if (c != '<' && !avancar([](unsigned char b) { return b == '<'; })) break;
        estado_ = E::script_menor;
        break;

      case E::script_menor:
        if (c == '/') {
          volta_ = E::script;
          estado_ = E::fim_bruto_aberta;
        } else if (c == '!') {
          estado_ = E::script_esc_inicio;
        } else {
          estado_ = E::script;
          goto de_novo;
        }
        break;

      case E::script_esc_inicio:
        if (c == '-') estado_ = E::script_esc_inicio_traco;
        else {
          estado_ = E::script;
          goto de_novo;
        }
        break;

      case E::script_esc_inicio_traco:
        if (c == '-') estado_ = E::script_esc_traco_traco;
        else {
          estado_ = E::script;
          goto de_novo;
        }
        break;

      case E::script_esc:
        if (c != '-' && c != '<' && !avancar([](unsigned char b) { return b == '-' || b == '<'; })) break;
        estado_ = c == '-' ? E::script_esc_traco : E::script_esc_menor;
        break;

      case E::script_esc_traco:
        if (c == '-') estado_ = E::script_esc_traco_traco;
        else if (c == '<') estado_ = E::script_esc_menor;
        else estado_ = E::script_esc;
        break;

      case E::script_esc_traco_traco:
        if (c == '<') estado_ = E::script_esc_menor;
        else if (c == '>') estado_ = E::script;
        else if (c != '-') estado_ = E::script_esc;
        break;

      case E::script_esc_menor:
        if (c == '/') {
          volta_ = E::script_esc;
          estado_ = E::fim_bruto_aberta;
        } else if (letra(c)) {
          casados_ = 0;
          casa_ = true;
          estado_ = E::script_desc_inicio;
          goto de_novo;
        } else {
          estado_ = E::script_esc;
          goto de_novo;
        }
        break;

      case E::script_desc_inicio:
      case E::script_desc_fim: {
        const bool inicio = estado_ == E::script_desc_inicio;
        if (espaco(c) || c == '/' || c == '>') {
          const bool e_script = casa_ && casados_ == 6;
          estado_ = (e_script == inicio) ? E::script_desc : E::script_esc;
        } else if (letra(c)) {
          casa_ = casa_ && casados_ < 6 && minuscula(c) == "script"[casados_];
          ++casados_;
        } else {
          estado_ = inicio ? E::script_esc : E::script_desc;
          goto de_novo;
        }
        break;
      }

      case E::script_desc:
        if (c == '-') estado_ = E::script_desc_traco;
        else if (c == '<') estado_ = E::script_desc_menor;
        break;

      case E::script_desc_traco:
        if (c == '-') estado_ = E::script_desc_traco_traco;
        else if (c == '<') estado_ = E::script_desc_menor;
        else estado_ = E::script_desc;
        break;

      case E::script_desc_traco_traco:
        if (c == '<') estado_ = E::script_desc_menor;
        else if (c == '>') estado_ = E::script;
        else if (c != '-') estado_ = E::script_desc;
        break;

      case E::script_desc_menor:
        if (c == '/') {
          casados_ = 0;
          casa_ = true;
          estado_ = E::script_desc_fim;
        } else {
          estado_ = E::script_desc;
          goto de_novo;
        }
        break;

      case E::plaintext:
        return;

      case E::ref:
        if (alfanumerico(c)) {
          ref_lido_.clear();
          ref_de_ = 0;
          ref_ate_ = numero_de_referencias;
          casou_ = 0;
          estado_ = E::ref_nomeada;
        } else if (c == '#') {
          ref_lido_ = "#";
          numero_ = 0;
          estado_ = E::ref_numerica;
          break;
        } else {
          guardar('&');
          estado_ = retorno_;
        }
        goto de_novo;

      case E::ref_nomeada: {
        // The entries whose names begin with what was read, and then this character.
        const std::size_t k = ref_lido_.size();
        auto chave = [k](const Referencia& r) { return r.nome.size() > k ? static_cast<unsigned char>(r.nome[k]) : -1; };
        const auto* de = std::lower_bound(referencias + ref_de_, referencias + ref_ate_, static_cast<int>(c),
                                          [&](const Referencia& r, int v) { return chave(r) < v; });
        const auto* ate = std::upper_bound(de, referencias + ref_ate_, static_cast<int>(c),
                                           [&](int v, const Referencia& r) { return v < chave(r); });
        if (de == ate) {
          // c is not part of it: it goes back to the value's state.
          resolver_referencia_nomeada(c);
          estado_ = retorno_;
          goto de_novo;
        }
        ref_lido_ += static_cast<char>(c);
        ref_de_ = static_cast<std::size_t>(de - referencias);
        ref_ate_ = static_cast<std::size_t>(ate - referencias);
        if (de->nome.size() == k + 1) {
          casou_ = k + 1;
          casou_em_ = ref_de_;
        }
        if (c == ';') {
          resolver_referencia_nomeada(-1);
          estado_ = retorno_;
        }
        break;
      }

      case E::ref_numerica:
        if (c == 'x' || c == 'X') {
          ref_lido_ += static_cast<char>(c);
          estado_ = E::ref_hex_inicio;
          break;
        }
        estado_ = E::ref_dec_inicio;
        goto de_novo;

      case E::ref_hex_inicio:
      case E::ref_dec_inicio:
        if (estado_ == E::ref_hex_inicio ? hexadecimal(c) >= 0 : digito(c)) {
          estado_ = estado_ == E::ref_hex_inicio ? E::ref_hex : E::ref_dec;
        } else {
          guardar('&');
          guardar_texto(ref_lido_);
          estado_ = retorno_;
        }
        goto de_novo;

      case E::ref_hex:
      case E::ref_dec: {
        const int base = estado_ == E::ref_hex ? 16 : 10;
        const int d = base == 16 ? hexadecimal(c) : (digito(c) ? c - '0' : -1);
        if (d >= 0) {
          numero_ = std::min<char32_t>(numero_ * static_cast<char32_t>(base) + static_cast<char32_t>(d), 0x110000);
          break;
        }
        fim_da_referencia_numerica();
        estado_ = retorno_;
        if (c == ';') break;
        goto de_novo;
      }
    }
  }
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
  auto espaco_http = [](char c) { return c == ' ' || c == '\t'; };
  auto aparar = [&](std::string_view s) {
    while (!s.empty() && espaco_http(s.front())) s.remove_prefix(1);
    while (!s.empty() && espaco_http(s.back())) s.remove_suffix(1);
    return s;
  };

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
    if (!igual_sem_caixa(aparar(parametro.substr(0, igual)), "charset")) continue;
    std::string_view valor = aparar(parametro.substr(igual + 1));
    if (!valor.empty() && (valor.front() == '"' || valor.front() == '\'')) {
      // Double quotes are HTTP's; single ones are a common slip, and no charset name has quotes.
      std::string sem_aspas;
      for (std::size_t j = 1; j < valor.size() && valor[j] != valor.front(); ++j) {
        if (valor[j] == '\\' && j + 1 < valor.size()) ++j;
        sem_aspas += valor[j];
      }
      return std::string(aparar(sem_aspas));
    }
    return std::string(valor.substr(0, std::min(valor.find_first_of(" \t"), valor.size())));
  }
  return {};
}
