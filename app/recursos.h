#pragma once
// Where the program's own files (icon, bundled fonts) are, found from where the program lies and
// never from the working directory:
//   <program's folder>/resources              a build tree, and the Windows package
//   <program's folder>/../share/lirovadek-sync  installed under a prefix (/usr/bin/..., the .deb)

#include <QIcon>
#include <QString>

namespace recursos {

// The first of the two folders above that exists under `pasta_programa`; empty when neither does.
QString localizar(const QString& pasta_programa);

// localizar() for the running program (QCoreApplication::applicationDirPath()).
QString pasta_recursos();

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
