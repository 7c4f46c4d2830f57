#include "app/ritmo_barra.h"

#include <algorithm>

RitmoBarra::RitmoBarra(std::uint64_t total, int passos)
    : total_(std::max<std::uint64_t>(total, 1)), passos_(std::clamp(passos, 1, 1000)) {}

std::optional<int> RitmoBarra::avancar(std::uint64_t recebidos, relogio::time_point agora) {
  const std::uint64_t feito = std::min(recebidos, total_);
  // No overflow: a body would need more than 10^16 bytes for feito * passos_ to wrap.
  const int passo = static_cast<int>(feito * static_cast<std::uint64_t>(passos_) / total_);
  if (passo == passo_mostrado_) return std::nullopt;
  const bool primeiro = passo_mostrado_ < 0;
  if (!primeiro && passo < passos_ && agora - ultimo_ < intervalo) return std::nullopt;
  passo_mostrado_ = passo;
  ultimo_ = agora;
  // The least value that the bar draws as this step: ceil(passo * 1000 / passos_).
  return (passo * 1000 + passos_ - 1) / passos_;
}
