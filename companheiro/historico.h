#pragma once
// The companion's history: each line it shows, with the date and the time, appended to a text
// file in its working folder, so that whoever comes to the PC can read what the night brought and
// why ("Ver histórico" in the icon's menu opens it). The Windows companion keeps one; on Linux
// the journal already holds the lines (docs/comportamento.md says why there is none there).
//
// Bounded: once the file reaches `limite` bytes it takes the older file's name (replacing the one
// before) and the next line begins a new one, so the two hold at most twice the bound and a line.
// Each line goes out whole, with one write, and is pushed to the disk before the call returns
// (plataforma::acrescentar): a crash or a power cut leaves at most the line being written cut
// short, and the next line then begins on a line of its own. UTF-8, each new file opening with a
// byte-order mark, without which Notepad before Windows 10 reads the accents as another code page.
//
// One call at a time (the companion's output is); another process may append to the same file
// meanwhile (a second copy says why it ends).

#include <QDateTime>
#include <QString>

#include <cstdint>

class Historico {
 public:
  static constexpr char arquivo[] = "lirovadek-vigilante-historico.txt";
  static constexpr char anterior[] = "lirovadek-vigilante-historico-anterior.txt";
  static constexpr std::uint64_t limite_padrao = 1024 * 1024;

  explicit Historico(const QString& pasta, std::uint64_t limite = limite_padrao);

  // Appends "yyyy-MM-dd HH:mm:ss texto". False when the file could not be written: that line is
  // lost, and the next one tries again.
  bool escrever(const QDateTime& quando, const QString& texto);

  const QString& caminho() const { return caminho_; }
  const QString& caminho_anterior() const { return caminho_anterior_; }

  // A line as escrever() writes it, without its end.
  static QString formatar(const QDateTime& quando, const QString& texto);

 private:
  QString caminho_;
  QString caminho_anterior_;
  std::uint64_t limite_;
};
