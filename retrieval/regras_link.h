#pragma once
// Which link of the download page is the episode's, and the address it stands for.

#include <string>
#include <string_view>

namespace regras {

// An href qualifies when, with its surrounding ASCII white space dropped, it contains ".mp3"
// anywhere, in any case.
bool href_qualifica(std::string_view href);

// The address a qualifying href stands for. White space around it is dropped; an href that
// begins with "http" (exactly these lower-case letters) is taken as it is, any other is put
// directly after `origem`, with nothing in between. Characters that cannot stand in a URL as
// written are percent-encoded as UTF-8; existing %XX escapes stay.
std::string resolver_link(std::string_view href, std::string_view origem);

// Percent-encodes what a browser would encode before sending: controls, space, non-ASCII bytes
// and "<>\"`{}|^\\". Tabs and line breaks inside the address are dropped, as browsers do.
std::string codificar_url(std::string_view url);

}  // namespace regras
