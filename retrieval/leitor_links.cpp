#include "retrieval/leitor_links.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#ifdef LIBXML_ICONV_ENABLED
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

// How the page reaches libxml2 (2.9.14, the version this was written against):
//
// * The push parser keeps what it was given and has not parsed yet, and parses a start tag
//   once the tag's '>' has arrived, so a qualifying <a ...> is reported by the very alimentar()
//   call that delivers its '>', with no byte after it needed.
//
// * Between calls its push mode loses track in three places, which would make the answer
//   depend on where the page was split. Each is worked around here (interpretar(),
//   cauda_insegura()):
//   - The search for the '>' that ends a tag or a <!DOCTYPE> resumes where the previous call
//     stopped, but forgets which quote it was inside; the tag then never seems to end. The
//     search is rewound (checkIndex = 0) while such a tag is pending: it rescans the tag.
//   - The search for a comment's end skips a "--" that ends its buffer without waiting for the
//     '>' after it. It is moved back over the last bytes before each call.
//   - Inside <script>/<style> it consumes all it was given, so a call ending in "</scr" loses the
//     end tag (all that follows would be script), and one ending inside a UTF-8 character makes
//     it read the rest of the page as Latin-1. Such a tail (at most 7 bytes) is held back
//     (retido_) until the next piece or the end. A piece ending in '>' holds nothing back.
//
// * A charset from the header (or a byte order mark) is decoded here, with libxml2's own
//   converters called directly, and libxml2 is given UTF-8 and told to ignore <meta>: through
//   libxml2, one byte the encoding cannot decode would end the parse. Without one, libxml2 gets
//   the bytes as they are and follows the page's <meta> itself.
//
// * libxml2 gets at most fatia_maxima bytes per call, so once the link is found what it has left
//   to skip is small. Nothing of the page is kept here beyond a few held-back bytes, and libxml2
//   drops what it has parsed as it goes.

namespace {

constexpr std::size_t fatia_maxima = 16 * 1024;

// Longest tail cauda_insegura() holds back ("</scrip"), and how many bytes of a new piece are
// joined to a held-back tail: enough that the join's own tail comes from the new piece alone.
constexpr std::size_t maior_cauda = 7;
constexpr std::size_t juncao = 2 * (maior_cauda + 1);

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool igual_sem_caixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return minuscula(x) == minuscula(y); });
}

bool comeca_sem_caixa(std::string_view texto, std::string_view inicio) {
  return texto.size() >= inicio.size() && igual_sem_caixa(texto.substr(0, inicio.size()), inicio);
}

std::string_view texto_de(const unsigned char* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Diagnostics of a lenient parse are of no use here and must not reach stderr. These are set on
// each context, never through libxml2's process-wide (per-thread) error functions.
void ignorar_erro(void*, xmlErrorPtr) {}
void ignorar_mensagem(void*, const char*, ...) {}

// A byte order mark fixes the encoding, over the header and over any <meta>.
struct Bom {
  std::string_view marca;
  const char* codificacao;
};
constexpr Bom boms[] = {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};

// The first bytes could still turn out to be a byte order mark.
bool talvez_bom(std::string_view inicio) {
  for (const Bom& bom : boms)
    if (inicio.size() < bom.marca.size() && bom.marca.substr(0, inicio.size()) == inicio) return true;
  return false;
}

std::size_t cauda_insegura(std::string_view dados) {
  std::size_t cauda = 0;

  // An incomplete UTF-8 sequence: a lead byte with fewer continuation bytes after it than it needs.
  for (std::size_t i = 1; i <= std::min<std::size_t>(3, dados.size()); ++i) {
    const auto c = static_cast<unsigned char>(dados[dados.size() - i]);
    if ((c & 0xC0) == 0x80) continue;
    if (c >= 0xC0 && c < 0xF8) {
      const std::size_t tamanho = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i < tamanho) cauda = i;
    }
    break;
  }

  // The start of "</script" or "</style", which ends a script or style only once complete.
  const std::size_t janela = std::min(dados.size(), maior_cauda);
  const std::size_t menor = dados.rfind('<');
  if (menor != std::string_view::npos && menor >= dados.size() - janela) {
    const std::string_view resto = dados.substr(menor);
    for (std::string_view fim : {std::string_view("</script"), std::string_view("</style")})
      if (resto.size() < fim.size() && comeca_sem_caixa(fim, resto)) cauda = std::max(cauda, resto.size());
  }
  return cauda;
}

// The Unicode replacement character, for bytes the declared encoding cannot decode.
constexpr std::string_view substituto = "\xEF\xBF\xBD";

// Copies the valid UTF-8 of `entrada` to `saida`, each invalid sequence turned into one
// replacement character. Returns how much was used: all but an incomplete character at the end.
std::size_t copiar_utf8(std::string_view entrada, std::string& saida) {
  saida.reserve(saida.size() + entrada.size());
  std::size_t i = 0;
  while (i < entrada.size()) {
    const auto c = static_cast<unsigned char>(entrada[i]);
    if (c < 0x80) {
      saida += static_cast<char>(c);
      ++i;
      continue;
    }
    // Lengths and second-byte ranges that exclude overlong forms, surrogates and > U+10FFFF.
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
    while (bons < tamanho && i + bons < entrada.size()) {
      const auto d = static_cast<unsigned char>(entrada[i + bons]);
      if (bons == 1 ? (d < menor || d > maior) : (d < 0x80 || d > 0xBF)) break;
      ++bons;
    }
    if (tamanho && bons == tamanho) {
      saida.append(entrada.substr(i, tamanho));
      i += tamanho;
    } else if (tamanho && i + bons == entrada.size()) {
      break;  // the rest of this character is still to come
    } else {
      saida += substituto;
      i += std::max<std::size_t>(bons, 1);
    }
  }
  return i;
}

std::size_t largura_da_unidade(std::string_view codificacao) {
  for (std::string_view prefixo : {"UTF-32", "UTF32", "UCS-4", "UCS4"})
    if (comeca_sem_caixa(codificacao, prefixo)) return 4;
  for (std::string_view prefixo : {"UTF-16", "UTF16", "UCS-2", "UCS2"})
    if (comeca_sem_caixa(codificacao, prefixo)) return 2;
  return 1;
}

// Converts `entrada` to UTF-8 with one of libxml2's converters, but called directly: through
// libxml2 a byte the encoding cannot decode ends the whole parse (and is reported on stderr),
// here it becomes a replacement character. Returns how much was used, as copiar_utf8().
std::size_t converter(xmlCharEncodingHandlerPtr conversor, std::size_t unidade, std::string_view entrada,
                      std::string& saida) {
  std::size_t lido = 0;
  while (lido < entrada.size()) {
    const std::size_t resto = entrada.size() - lido;
    const std::size_t antes = saida.size();
    saida.resize(antes + 4 * resto + 16);
    std::size_t consumidos = 0, escritos = 0;
    bool invalido = false;
    if (conversor->input) {
      int de = static_cast<int>(resto), para = static_cast<int>(saida.size() - antes);
      const int r = conversor->input(reinterpret_cast<unsigned char*>(&saida[antes]), &para,
                                     reinterpret_cast<const unsigned char*>(entrada.data() + lido), &de);
      consumidos = de > 0 ? static_cast<std::size_t>(de) : 0;
      escritos = para > 0 ? static_cast<std::size_t>(para) : 0;
      invalido = r == -2;
    }
#ifdef LIBXML_ICONV_ENABLED
    else if (conversor->iconv_in) {
      char* de = const_cast<char*>(entrada.data() + lido);
      char* para = &saida[antes];
      std::size_t falta_ler = resto, cabe = saida.size() - antes;
      const std::size_t r = iconv(conversor->iconv_in, &de, &falta_ler, &para, &cabe);
      consumidos = resto - falta_ler;
      escritos = saida.size() - antes - cabe;
      invalido = r == static_cast<std::size_t>(-1) && errno == EILSEQ;
    }
#endif
    else {
      saida.resize(antes);
      saida.append(entrada.substr(lido));  // a converter that cannot convert: take the bytes as they are
      return entrada.size();
    }
    saida.resize(antes + escritos);
    lido += consumidos;
    if (invalido) {
      saida += substituto;
      lido += std::min(unidade, entrada.size() - lido);
    } else if (consumidos == 0) {
      break;  // an incomplete character at the end
    }
  }
  return lido;
}

}  // namespace

LeitorLinks::LeitorLinks(std::function<bool(std::string_view href)> aceita, std::string charset)
    : aceita_(std::move(aceita)), charset_(std::move(charset)) {}

LeitorLinks::~LeitorLinks() {
  liberar_contexto();
  if (conversor_) xmlCharEncCloseFunc(conversor_);
}

void LeitorLinks::liberar_contexto() {
  if (!ctx_) return;
  // No tree is built (the SAX handler has no startDocument), but a document would be ours to free.
  if (ctx_->myDoc) xmlFreeDoc(ctx_->myDoc);
  htmlFreeParserCtxt(ctx_);
  ctx_ = nullptr;
}

std::size_t LeitorLinks::criar_contexto(std::string_view primeiro) {
  std::string codificacao = charset_;
  std::size_t tamanho_bom = 0;
  for (const Bom& bom : boms) {
    if (primeiro.substr(0, bom.marca.size()) == bom.marca) {
      codificacao = bom.codificacao;
      tamanho_bom = bom.marca.size();
      break;
    }
  }

  htmlSAXHandler sax{};
  sax.startElement = &LeitorLinks::ao_abrir_elemento;
  sax.warning = &ignorar_mensagem;
  sax.error = &ignorar_mensagem;
  sax.fatalError = &ignorar_mensagem;
  // With this mark libxml2 hands every diagnostic of this context to serror, and to nothing else.
  sax.serror = &ignorar_erro;
  sax.initialized = XML_SAX2_MAGIC;

  // UTF-8 is the default; given nothing (XML_CHAR_ENCODING_NONE) libxml2 2.9 reads the page as
  // Latin-1.
  ctx_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (!ctx_) throw std::bad_alloc();

  int opcoes = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  // An encoding libxml2 does not know is as good as none: the page's <meta> then decides.
  if (!codificacao.empty()) {
    if (xmlCharEncodingHandlerPtr conversor = xmlFindCharEncodingHandler(codificacao.c_str())) {
      if (igual_sem_caixa(texto_de(reinterpret_cast<const unsigned char*>(conversor->name)), "UTF-8")) {
        validar_utf8_ = true;
        xmlCharEncCloseFunc(conversor);
      } else {
        conversor_ = conversor;
        unidade_ = largura_da_unidade(codificacao);
      }
      // The declared (or marked) encoding stands; a <meta> saying otherwise is ignored.
      opcoes |= HTML_PARSE_IGNORE_ENC;
    }
  }
  htmlCtxtUseOptions(ctx_, opcoes);
  return tamanho_bom;
}

bool LeitorLinks::alimentar(std::string_view pedaco) {
  if (href_ || terminado_) return href_.has_value();
  if (!ctx_) {
    // The context waits for enough bytes to tell whether the page opens with a byte order mark.
    const std::size_t falta = retido_.size() < 3 ? 3 - retido_.size() : 0;
    const std::size_t n = std::min(falta, pedaco.size());
    retido_.append(pedaco.substr(0, n));
    pedaco.remove_prefix(n);
    if (retido_.size() < 3 && talvez_bom(retido_)) return false;
    std::string inicio = std::exchange(retido_, {});
    inicio.erase(0, criar_contexto(inicio));
    decodificar(inicio, false);
  }
  decodificar(pedaco, false);
  if (falha_) {
    terminado_ = true;
    liberar_contexto();
    std::rethrow_exception(std::exchange(falha_, nullptr));
  }
  if (href_) liberar_contexto();  // nothing more to read: the parser's memory goes now
  return href_.has_value();
}

void LeitorLinks::decodificar(std::string_view bruto, bool fim) {
  if (!conversor_ && !validar_utf8_) {
    if (!href_ && !falha_) entregar(bruto);
    return;
  }
  while (!href_ && !falha_ && (!bruto.empty() || (fim && !incompleto_.empty()))) {
    // A character left incomplete by the previous piece goes first.
    std::string entrada = std::exchange(incompleto_, {});
    const std::size_t n = std::min(bruto.size(), fatia_maxima);
    entrada.append(bruto.substr(0, n));
    bruto.remove_prefix(n);
    std::string saida;
    const std::size_t usados = validar_utf8_ ? copiar_utf8(entrada, saida) : converter(conversor_, unidade_, entrada, saida);
    if (fim && bruto.empty()) {
      if (usados < entrada.size()) saida += substituto;  // a character the end of the page cut short
    } else {
      incompleto_.assign(entrada, usados, std::string::npos);
    }
    entregar(saida);
  }
}

void LeitorLinks::entregar(std::string_view pedaco) {
  if (!retido_.empty()) {
    // The held-back bytes go first, joined with the start of this piece; the join ends at an
    // arbitrary point of the piece, so its unsafe tail is given back to the piece.
    std::string juntos = std::move(retido_);
    retido_.clear();
    const std::size_t n = std::min(pedaco.size(), juncao);
    juntos.append(pedaco.substr(0, n));
    pedaco.remove_prefix(n);
    const std::size_t cauda = cauda_insegura(juntos);
    if (pedaco.empty()) {
      retido_.assign(juntos, juntos.size() - cauda, cauda);
    } else {
      // cauda <= maior_cauda < n: those bytes all came from this piece, just before `pedaco`.
      pedaco = std::string_view(pedaco.data() - cauda, pedaco.size() + cauda);
    }
    juntos.resize(juntos.size() - cauda);
    if (!juntos.empty()) interpretar(juntos, false);
  }
  while (!pedaco.empty() && !href_ && !falha_) {
    std::string_view fatia = pedaco.substr(0, fatia_maxima);
    const bool ultima = fatia.size() == pedaco.size();
    fatia.remove_suffix(cauda_insegura(fatia));
    pedaco.remove_prefix(fatia.size());
    if (ultima) {
      retido_.assign(pedaco);
      pedaco = {};
    }
    if (!fatia.empty()) interpretar(fatia, false);
  }
}

void LeitorLinks::interpretar(std::string_view fatia, bool fim) {
  // Where libxml2 resumes its search for the end of what is pending (see the top of this file):
  // checkIndex, counted from the start of its buffer; 0 rescans from the pending '<'.
  const xmlParserInputPtr entrada = ctx_->input;
  const std::string_view pendente(reinterpret_cast<const char*>(entrada->cur),
                                  static_cast<std::size_t>(entrada->end - entrada->cur));
  const long inicio = static_cast<long>(entrada->cur - entrada->base);
  const long fim_atual = static_cast<long>(entrada->end - entrada->base);
  const std::string_view elemento = texto_de(ctx_->name);
  const bool texto_bruto = igual_sem_caixa(elemento, "script") || igual_sem_caixa(elemento, "style");
  switch (ctx_->instate) {
    case XML_PARSER_START_TAG:
    case XML_PARSER_END_TAG:
      ctx_->checkIndex = 0;
      break;
    case XML_PARSER_START:
    case XML_PARSER_MISC:
    case XML_PARSER_PROLOG:
    case XML_PARSER_EPILOG:
    case XML_PARSER_CONTENT:
      if (pendente.substr(0, 4) == "<!--" && !texto_bruto) {
        // A comment ends at "-->" (or "--!>"); libxml2 skips a "--" found at the very end of its
        // buffer without waiting for the next byte. Going back over the last four bytes finds it.
        ctx_->checkIndex = std::max(inicio + 2, fim_atual - 4);
      } else if (ctx_->instate != XML_PARSER_CONTENT) {
        ctx_->checkIndex = 0;  // a <!DOCTYPE ...> or <?...?>, whose quotes matter
      }
      break;
    default:
      break;
  }
  htmlParseChunk(ctx_, fatia.data(), static_cast<int>(fatia.size()), fim ? 1 : 0);
}

bool LeitorLinks::terminar() {
  if (terminado_) return href_.has_value();
  terminado_ = true;
  if (!href_ && !ctx_ && !retido_.empty()) {
    std::string inicio = std::exchange(retido_, {});
    inicio.erase(0, criar_contexto(inicio));
    decodificar(inicio, false);
  }
  if (!href_ && !falha_ && ctx_) {
    decodificar({}, true);
    if (!href_ && !falha_) {
      // A tag still open when the page ends was cut short, its href possibly with it (libxml2
      // would report it as if complete): it does not count.
      if (ctx_->instate == XML_PARSER_START_TAG) ignorar_tags_ = true;
      interpretar(retido_, true);
      retido_.clear();
    }
  }
  liberar_contexto();
  if (falha_) std::rethrow_exception(std::exchange(falha_, nullptr));
  return href_.has_value();
}

void LeitorLinks::ao_abrir_elemento(void* eu, const unsigned char* nome, const unsigned char** atributos) {
  auto& leitor = *static_cast<LeitorLinks*>(eu);
  if (leitor.href_ || leitor.falha_ || leitor.ignorar_tags_ || !atributos) return;
  if (!igual_sem_caixa(texto_de(nome), "a")) return;
  for (; atributos[0]; atributos += 2) {
    if (!igual_sem_caixa(texto_de(atributos[0]), "href")) continue;
    const std::string_view href = texto_de(atributos[1]);  // <a href> with no value: empty
    // An exception must not unwind through libxml2's C frames: it waits for alimentar().
    try {
      if (leitor.aceita_(href)) leitor.href_.emplace(href);
    } catch (...) {
      leitor.falha_ = std::current_exception();
    }
    return;  // only the first href of a tag counts, as in browsers
  }
}

std::string charset_do_content_type(std::string_view content_type) {
  auto espaco = [](char c) { return c == ' ' || c == '\t'; };
  auto aparar = [&](std::string_view s) {
    while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
    while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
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
