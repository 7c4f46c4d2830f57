#pragma once
// The window's side of the program's own files: the bundled fonts. Where they lie is the
// engine's (retrieval/recursos.h), shared with the companion.

#include "retrieval/recursos.h"

#include <QString>

namespace recursos {

// Registers every Inter*.ttf / Inter*.otf in `pasta` with the application's font database, once
// per file for the whole run; returns how many are registered from it. A file that is not a
// font is skipped. With none there, "Inter" resolves to the system's copy, if any.
int carregar_fontes(const QString& pasta);

}  // namespace recursos
