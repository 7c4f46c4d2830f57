#pragma once
// A small file replaced whole or not at all (QSaveFile: a temporary beside it, renamed over it),
// so that a reader in another process never meets half of it.

#include <QByteArrayView>
#include <QString>

namespace arquivo_inteiro {

// `bytes` as the whole of `arquivo`. On Windows a file that another process has open for that
// moment cannot be replaced: a refused replacement is tried again up to `tentativas` times, 20 ms
// apart (the small files other copies read take well under a millisecond to read). False when it
// could not be written; the file as it was stays whole.
bool gravar(const QString& arquivo, QByteArrayView bytes, int tentativas = 1);

}  // namespace arquivo_inteiro
