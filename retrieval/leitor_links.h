#pragma once
// Finds the first qualifying <a href> of an HTML page while the page is still arriving.
//
// The page goes through a tokenizer of our own, written after the HTML standard's: the states
// the search needs (tags, attributes, character references in attribute values, comments,
// DOCTYPEs, raw text, script data, CDATA sections) kept from one piece to the next, so the
// answer is the same however the network splits the page. It is the first <a> start tag, in
// token order, whose first href attribute the acceptor takes; the search ends at that tag's '>'.
// Nothing of the page is kept beyond a bounded amount. The pieces beside this file, and how
// they read a page: docs/desenvolvimento.md, "The link finder".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LeitorLinks {
 public:
  // `aceita` decides whether an href (as decoded from the page, character references resolved,
  // in UTF-8) qualifies; it may throw, and the exception then leaves alimentar() or terminar(),
  // which end the search. `charset` is the label of the character set the response header
  // declared, or empty when it declared none. A byte order mark comes first, then this label,
  // then the page's own <meta> within its first 1024 bytes; UTF-8 when none of them gives an
  // encoding decoded here.
  LeitorLinks(std::function<bool(std::string_view href)> aceita, std::string charset = {});
  ~LeitorLinks();
  LeitorLinks(const LeitorLinks&) = delete;
  LeitorLinks& operator=(const LeitorLinks&) = delete;

  // Feeds the next piece of the page. Returns true once a qualifying href has been seen (in
  // this piece or an earlier one): the call that delivers the '>' of its tag already returns
  // true. Further pieces are then ignored.
  bool alimentar(std::string_view pedaco);

  // The page has ended. A tag still open then was cut short and does not count. Returns true if
  // a qualifying href was seen at any point. Pieces fed after this are ignored.
  bool terminar();

  // The first qualifying href, in token order, once found.
  const std::optional<std::string>& href() const { return href_; }

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
  std::optional<std::string> href_;
  bool terminado_ = false;
};

// The charset parameter of a Content-Type header value ("text/html; charset=ISO-8859-1" gives
// "ISO-8859-1"), without quotes; empty when there is none.
std::string charset_do_content_type(std::string_view content_type);
