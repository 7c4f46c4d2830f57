#pragma once
// The destination folder: the one value the program keeps across runs. It is held in memory for
// the run, guarded because workers read it while the UI thread may change it, and remembered in
// a small text file that holds the path and nothing else.
//
// The file is written in the system's own 8-bit encoding (the ANSI code page on Windows, UTF-8
// elsewhere) whenever the path can be written in it, as the program always did; a path that the
// code page cannot hold (a folder named in Polish or Japanese under Windows-1252) is written in
// UTF-8 after a byte order mark instead. On reading, content that is valid UTF-8, with or without
// the mark, is taken as UTF-8, anything else in the system's encoding: older files read as
// before, and a file saved as UTF-8 by a person or another tool reads right too.

#include <QByteArray>
#include <QByteArrayView>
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

// The two halves of the above without the file, with the system's encoding given by the name Qt
// knows it by (QStringConverter), so that one system's rules can be tried on another. The
// program passes the system's own.
QByteArray codificar(const QString& pasta, const char* codificacao_sistema);
QString decodificar(QByteArrayView conteudo, const char* codificacao_sistema);

// The name of the system's 8-bit encoding, as the two functions above take it.
const char* codificacao_do_sistema();

}  // namespace pasta_salva
