#pragma once
// Where the program's own files (icon, bundled fonts) are, found from where the program lies and
// never from the working directory:
//   <program's folder>/resources              a build tree, and the Windows package
//   <program's folder>/../share/lirovadek-sync  installed under a prefix (/usr/bin/..., the .deb)
// The window and the companion lie side by side, so both find the same folder.

#include <QString>

namespace recursos {

// The first of the two folders above that exists under `pasta_programa`; empty when neither does.
QString localizar(const QString& pasta_programa);

// localizar() for the running program (QCoreApplication::applicationDirPath()).
QString pasta_recursos();

}  // namespace recursos
