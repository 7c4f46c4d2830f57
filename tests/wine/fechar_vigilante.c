/* Asks the running companions (lirovadek-vigilante.exe, one per working folder) to end the way
 * the installer and the uninstaller do: WM_CLOSE to the hidden window of the class given, then a
 * wait for each one's process to end. Cross-built by scripts/testar_windows.sh and run under Wine.
 *
 *   fechar_vigilante.exe CLASS SECONDS
 *
 * Prints one line per companion: its process id and how long it took to end, in ms.
 * Exit 0: at least one was found and all ended in time; 1: one was still running after SECONDS;
 * 2: none was running.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fechar_vigilante CLASS SECONDS\n");
    return 2;
  }
  const DWORD prazo = (DWORD)atoi(argv[2]) * 1000;
  int encerrados = 0;
  /* A companion whose window has gone but whose process has not would be found again: the
   * bound keeps that from looping, and the wait below reports it. */
  for (int vez = 0; vez < 16; ++vez) {
    HWND janela = FindWindowA(argv[1], NULL);
    if (!janela) break;
    DWORD pid = 0;
    GetWindowThreadProcessId(janela, &pid);
    HANDLE processo = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!processo) {
      fprintf(stderr, "fechar_vigilante: cannot open process %lu (%lu)\n", pid, GetLastError());
      return 1;
    }
    const ULONGLONG t0 = GetTickCount64();
    PostMessageA(janela, WM_CLOSE, 0, 0);
    const DWORD r = WaitForSingleObject(processo, prazo);
    CloseHandle(processo);
    if (r != WAIT_OBJECT_0) {
      printf("%lu still running %lu s after WM_CLOSE\n", pid, prazo / 1000);
      fflush(stdout);
      return 1;
    }
    printf("%lu ended in %llu ms\n", pid, GetTickCount64() - t0);
    fflush(stdout);
    ++encerrados;
  }
  return encerrados ? 0 : 2;
}
