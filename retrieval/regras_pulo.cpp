/*
 * Joins three conditions: a single false one means no skip.
 */
#include "retrieval/regras_pulo.h"

namespace regras {

bool deve_pular(bool arquivo_existe, bool auto_mode, bool sem_manual) {
  return arquivo_existe && auto_mode && sem_manual;
}

}  // namespace regras
