#pragma once
// The remembered destination folder: a small text file that holds the path and nothing else,
// in the system's own text encoding (the ANSI code page on Windows, UTF-8 elsewhere).

#include <QString>

namespace pasta_salva {

// The saved folder with white space dropped at both ends; empty when the file is missing,
// unreadable or blank.
QString carregar(const QString& arquivo);

// Replaces the file's content with the path. The old content stays whole if the write fails
// part-way. Returns false on failure (which the window does not report).
bool gravar(const QString& arquivo, const QString& pasta);

}  // namespace pasta_salva
