#pragma once
// The status line's states in the window's own words and colours, from the engine's events.

#include "retrieval/eventos.h"

#include <QString>
#include <QTime>

#include <optional>

namespace status_janela {

struct Linha {
  QString texto;
  const char* cor;  // "#RRGGBB"
};

inline constexpr char cor_pronto[] = "#64748B";
inline constexpr char cor_andamento[] = "#0369A1";  // a watchdog cycle has begun
inline constexpr char cor_ok[] = "#15803D";         // the episode is saved
inline constexpr char cor_erro[] = "#B91C1C";       // the job failed

Linha pronto();
// A watchdog cycle that began at `hora`.
Linha atualizado(const QTime& hora);
// The line a job's outcome leaves; nothing when the line stays as it was (no link on the page,
// the episode left in place, no folder: that one is the warning dialog's, asked before a job).
std::optional<Linha> de(const Desfecho& desfecho);

}  // namespace status_janela
