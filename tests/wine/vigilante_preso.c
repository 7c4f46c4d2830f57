/* A stuck companion, for the uninstaller's bound: a hidden top-level window of the class given
 * (the companion's) whose process never ends on WM_CLOSE. The installer and the uninstaller wait
 * a bounded time for it and then terminate it (exit code 1), rather than hang or leave files.
 * Cross-built by scripts/testar_windows.sh and run under Wine.
 *
 *   vigilante_preso.exe CLASS     (prints "pronto" once its window is there)
 */
#include <windows.h>

#include <stdio.h>

static LRESULT CALLBACK procedimento(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
  if (mensagem == WM_CLOSE) return 0;  /* heard, and ignored */
  return DefWindowProcW(janela, mensagem, w, l);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  WNDCLASSA classe = {0};
  classe.lpfnWndProc = procedimento;
  classe.hInstance = GetModuleHandleA(NULL);
  classe.lpszClassName = argv[1];
  if (!RegisterClassA(&classe)) return 3;
  if (!CreateWindowExA(0, argv[1], "preso", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                       classe.hInstance, NULL))
    return 3;
  puts("pronto");
  fflush(stdout);
  MSG m;
  while (GetMessageA(&m, NULL, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
