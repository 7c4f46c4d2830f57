#pragma once
// The destination folder: the one value the program keeps across runs. It is held in memory for
// the run, guarded because workers read it while the UI thread may change it, and remembered in
// a small text file that holds the path and nothing else, in the system's own text encoding
// (the ANSI code page on Windows, UTF-8 elsewhere).

#include <QString>

#include <mutex>

// The folder of this run; empty means that none has been chosen.
class PastaSelecionada {
 public:
  QString ler() const {
    std::lock_guard trava(mutex_);
    return pasta_;
  }
  void definir(const QString& pasta) {
    std::lock_guard trava(mutex_);
    pasta_ = pasta;
  }

 private:
  mutable std::mutex mutex_;
  QString pasta_;
};

namespace pasta_salva {

// The saved folder with white space dropped at both ends; empty when the file is missing,
// unreadable or blank.
QString carregar(const QString& arquivo);

// Replaces the file's content with the path. The old content stays whole if the write fails
// part-way. Returns false on failure (which the window does not report).
bool gravar(const QString& arquivo, const QString& pasta);

}  // namespace pasta_salva
