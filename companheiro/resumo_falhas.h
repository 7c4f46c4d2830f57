#pragma once
// How a run of failures reaches the history: its first failure in full, then, while the same
// failure goes on, one line an hour with the count, and one when it ends. The failed cycles in
// between are routine lines (standard output and the journal's debug priority keep them), so
// a day with a failing hour holds a handful of lines, not hundreds. Plain Qt Core; not
// thread-safe (the companion calls it under its lock).

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class ResumoFalhas {
 public:
  static constexpr std::chrono::hours intervalo{1};

  struct Falha {
    bool rotina = false;             // only one more of the same run
    std::optional<QString> contagem;  // the hour's line: "a mesma falha 37 vezes desde 16:40"
  };

  // A failed cycle with these words at `agora`. A failure with other words than the run's
  // begins a run of its own: encerrar() first.
  Falha falhou(const QString& palavras, const QDateTime& agora);
  // The run ends (a cycle ended well, or failed otherwise): its line, when it had more than the
  // first failure.
  std::optional<QString> encerrar(const QDateTime& agora);

  // The words of the run under way; empty when none is.
  const QString& palavras() const { return palavras_; }

 private:
  QString contagem(const QDateTime& agora) const;

  QString palavras_;
  int vezes_ = 0;
  QDateTime desde_;           // the run's first failure
  QDateTime ultima_no_historico_;  // the run's last line that was not routine
};
