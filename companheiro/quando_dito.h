#pragma once
// A time as the companion's lines say it: "16:40" on the same day as `agora`, "01/12 às 16:40"
// on another.

#include <QDateTime>
#include <QString>

inline QString quando_dito(const QDateTime& t, const QDateTime& agora) {
  return t.date() == agora.date() ? t.toString(QStringLiteral("HH:mm"))
                                  : t.toString(QStringLiteral("dd/MM 'às' HH:mm"));
}
