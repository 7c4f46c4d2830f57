/*
 * Makes a fresh QSaveFile for each attempt: a failed open or commit goes round again after a
 * pause, while a short write gives up at once, leaving the target untouched.
 */
#include "retrieval/arquivo_inteiro.h"

#include <QSaveFile>

#include <chrono>
#include <thread>

namespace arquivo_inteiro {

bool gravar(const QString& arquivo, QByteArrayView bytes, int tentativas) {
  for (int tentativa = 0; tentativa < tentativas; ++tentativa) {
    if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly)) continue;
    if (f.write(bytes.data(), bytes.size()) != bytes.size()) {
      f.cancelWriting();
      return false;
    }
    if (f.commit()) return true;
  }
  return false;
}

}  // namespace arquivo_inteiro
