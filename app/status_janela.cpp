/*
 * Builds the status line's text and colour from fixed wording plus a time or a saved name, keeping
 * no state between calls.
 */
#include "app/status_janela.h"

namespace status_janela {

Linha pronto() { return {QStringLiteral("Status: Pronto"), cor_pronto}; }

Linha atualizado(const QTime& hora) {
  // 14:05:59 gives "Status: Atualizado em 14:05...", the seconds cut, not rounded.
  return {QStringLiteral("Status: Atualizado em ") + hora.toString(QStringLiteral("HH:mm")) +
              QStringLiteral("..."),
          cor_andamento};
}

std::optional<Linha> de(const Desfecho& desfecho) {
  if (const auto* salvo = std::get_if<desfecho::Salvo>(&desfecho))
    return Linha{QStringLiteral("Status: ") + salvo->nome + QStringLiteral(" OK!"), cor_ok};
  // Every failure has the one text, whatever its reason.
  if (std::holds_alternative<desfecho::Falhou>(desfecho))
    return Linha{QStringLiteral("Status: Erro de Conexão"), cor_erro};
  // An outcome type added to Desfecho without a branch above lands here silently.
  return std::nullopt;
}

}  // namespace status_janela
