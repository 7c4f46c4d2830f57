#pragma once
// Finds the first qualifying <a href> of an HTML page while the page is still arriving.
// Wraps libxml2's lenient HTML push parser: the page is fed in whatever pieces the network
// delivers, and the search ends as soon as one link qualifies, so the rest of the page is
// never needed (nor kept).

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct _xmlParserCtxt;  // libxml2's htmlParserCtxt (the same type as xmlParserCtxt), kept out of this header
struct _xmlCharEncodingHandler;

class LeitorLinks {
 public:
  // `aceita` decides whether an href (as decoded from the page, entities resolved, in UTF-8)
  // qualifies. `charset` is the character set the response header declared, or empty when it
  // declared none; the page's own <meta> declaration is honoured then, and UTF-8 is assumed
  // when there is neither.
  LeitorLinks(std::function<bool(std::string_view href)> aceita, std::string charset = {});
  ~LeitorLinks();
  LeitorLinks(const LeitorLinks&) = delete;
  LeitorLinks& operator=(const LeitorLinks&) = delete;

  // Feeds the next piece of the page. Returns true once a qualifying href has been seen (in
  // this piece or an earlier one); further pieces are then ignored.
  bool alimentar(std::string_view pedaco);

  // The page has ended: parses whatever is still pending. Returns true if a qualifying href was
  // seen at any point.
  bool terminar();

  // The first qualifying href, in document order, once found.
  const std::optional<std::string>& href() const { return href_; }

 private:
  static void ao_abrir_elemento(void* eu, const unsigned char* nome, const unsigned char** atributos);
  std::size_t criar_contexto(std::string_view primeiro);
  void decodificar(std::string_view bruto, bool fim);
  void entregar(std::string_view pedaco);
  void interpretar(std::string_view fatia, bool fim);
  void liberar_contexto();

  std::function<bool(std::string_view)> aceita_;
  std::string charset_;
  _xmlParserCtxt* ctx_ = nullptr;
  std::optional<std::string> href_;
  std::string retido_;            // the last few bytes received, not yet handed to libxml2
  std::exception_ptr falha_;      // thrown by aceita_ inside libxml2, rethrown once outside it
  bool ignorar_tags_ = false;     // set at the end of the page, for a tag the end cut short
  bool terminado_ = false;
  // Decoding done here rather than by libxml2 (see the .cpp): the converter, or none when the
  // page goes as it is; whether it is plain UTF-8 checking; the bytes of an incomplete character.
  _xmlCharEncodingHandler* conversor_ = nullptr;
  bool validar_utf8_ = false;
  std::size_t unidade_ = 1;
  std::string incompleto_;
};

// The charset parameter of a Content-Type header value ("text/html; charset=ISO-8859-1" gives
// "ISO-8859-1"), without quotes; empty when there is none.
std::string charset_do_content_type(std::string_view content_type);
