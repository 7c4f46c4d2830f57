#pragma once
// The system dialogs the window uses: the folder chooser and the one warning.

#include <QString>

class QWidget;

namespace dialogos {

// The system's folder chooser, modal to `pai`, no initial folder, no title of its own.
// Empty when the user cancels.
QString escolher_pasta(QWidget* pai);

// The modal "Aviso" message with one button to close it.
void avisar(QWidget* pai, const QString& mensagem);

}  // namespace dialogos
