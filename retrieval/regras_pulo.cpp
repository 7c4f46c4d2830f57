#include "retrieval/regras_pulo.h"

namespace regras {

bool deve_pular(bool arquivo_existe, bool auto_mode, bool botao_habilitado) {
  return arquivo_existe && auto_mode && botao_habilitado;
}

QString texto_atualizado(const QTime& hora) {
  return QStringLiteral("Status: Atualizado em ") + hora.toString(QStringLiteral("HH:mm")) +
         QStringLiteral("...");
}

}  // namespace regras
