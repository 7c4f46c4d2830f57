#pragma once
// The companion's history on Windows: what changed, each line with its date and time, appended
// whole to a bounded text file in its working folder. How it stays whole through a crash and
// bounded: docs/desenvolvimento.md, "The companion's history".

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
