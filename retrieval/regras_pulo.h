#pragma once
// The watchdog cycle: when it leaves things alone, and the status line it shows.

#include <QString>
#include <QTime>

namespace regras {

// A watchdog cycle leaves things alone when the file is already there and no manual run is
// under way (the download button is disabled while one is).
bool deve_pular(bool arquivo_existe, bool auto_mode, bool botao_habilitado);

// "Status: Atualizado em HH:MM..." for a cycle starting at `hora`.
QString texto_atualizado(const QTime& hora);

}  // namespace regras
