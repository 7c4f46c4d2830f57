/* Waits for a top-level window of the class given (the companion's hidden one, never shown, so
 * invisible to xdotool), as a station's PC has it once the companion has started: prints the
 * Windows id of its process and exits 0, or exits 1 when none came within the time given.
 * Cross-built by scripts/testar_windows.sh and run under Wine.
 *
 *   esperar_janela.exe CLASS SECONDS
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const DWORD ate = GetTickCount() + (DWORD)atoi(argv[2]) * 1000;
  for (;;) {
    const HWND janela = FindWindowA(argv[1], NULL);
    if (janela) {
      DWORD processo = 0;
      GetWindowThreadProcessId(janela, &processo);
      printf("%lu\n", (unsigned long)processo);
      fflush(stdout);
      return 0;
    }
    if ((LONG)(GetTickCount() - ate) >= 0) return 1;
    Sleep(100);
  }
}
