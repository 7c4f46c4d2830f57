#pragma once
// The watchdog cycle's skip rule: when it leaves things alone.

namespace regras {

// A watchdog cycle leaves things alone when the file is already there and no manual run is
// under way (no press has been started since a job last ended with an outcome).
bool deve_pular(bool arquivo_existe, bool auto_mode, bool sem_manual);

}  // namespace regras
