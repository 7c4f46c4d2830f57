/*
 * Folds consecutive failures with the same words into one run, held as a count, its start and its
 * last line that was not routine.
 */
#include "companheiro/resumo_falhas.h"

#include "companheiro/quando_dito.h"

ResumoFalhas::Falha ResumoFalhas::falhou(const QString& palavras, const QDateTime& agora) {
  if (vezes_ > 0 && palavras != palavras_) encerrar(agora);
  if (vezes_ == 0) {
    palavras_ = palavras;
    vezes_ = 1;
    desde_ = ultima_no_historico_ = agora;
    return {};
  }
  ++vezes_;
  // After a first failure at 16:40, one at 17:39 is routine and one at 17:40 gives the count,
  // which keeps growing.
  if (ultima_no_historico_.msecsTo(agora) <
      std::chrono::duration_cast<std::chrono::milliseconds>(intervalo).count())
    return {true, std::nullopt};
  ultima_no_historico_ = agora;
  return {false, contagem(agora)};
}

std::optional<QString> ResumoFalhas::encerrar(const QDateTime& agora) {
  std::optional<QString> linha;
  // A lone failure has no repeats to count, so its run ends without a line.
  if (vezes_ > 1) linha = QStringLiteral("Falha encerrada — ") + palavras_ + QStringLiteral(": ") +
                          contagem(agora);
  palavras_.clear();
  vezes_ = 0;
  return linha;
}

QString ResumoFalhas::contagem(const QDateTime& agora) const {
  // The day too once the run began on another.
  return QStringLiteral("a mesma falha %1 vezes desde %2").arg(vezes_).arg(quando_dito(desde_, agora));
}
