#pragma once
// The window's side of the program's own files: the bundled fonts. Where they lie is the
// engine's (retrieval/recursos.h), shared with the companion.

#include "retrieval/recursos.h"

#include <QIcon>
#include <QString>

namespace recursos {

// Registers every Inter*.ttf / Inter*.otf in `pasta` with the application's font database, once
// per file for the whole run; returns how many are registered from it. A file that is not a
// font is skipped. With none there, "Inter" resolves to the system's copy, if any.
int carregar_fontes(const QString& pasta);

// The icon in the .ico file `arquivo`, every size of it, as Qt's own ICO reader gives it (the
// same images, in the same format), but read here: Qt's reader is a plugin, and finding it
// loads the image-format plugins (ICO, GIF, JPEG, and libjpeg) at every start. Reads the
// PNG-compressed images and the 32-bit bitmaps the program's icon is made of; an .ico with any
// other kind of image goes to Qt's reader whole. A null icon when the file is missing or is not
// an .ico at all.
QIcon icone(const QString& arquivo);

}  // namespace recursos
