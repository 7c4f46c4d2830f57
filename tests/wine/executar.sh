#!/usr/bin/env bash
# CTest's emulator in the Windows build: runs one cross-built program under Wine.
#
#   executar.sh [--qtest] DLL_FOLDER... -- PROGRAM.exe [ARGS...]
#
# --qtest: a QtTest program. Under Wine its report reaches a terminal but not a pipe or a file
# (which is what CTest gives it), so it is written to a file of its own (-o) and shown from there.
#
# The DLL folders (Qt's, curl's, the MinGW runtime's) go on WINEPATH, so nothing is copied beside
# the tests. The prefix is the caller's WINEPREFIX (bash scripts/dev.sh test-windows makes a
# throwaway one and builds it once before the tests start). No Mono or Gecko dialogs, no debug
# chatter, and no display: the window's tests draw on Qt's offscreen platform.
set -euo pipefail

qtest=""
[ "${1:-}" = "--qtest" ] && { qtest=1; shift; }
pastas=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do pastas+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: executar.sh DLL_FOLDER... -- PROGRAM [ARGS...]" >&2; exit 2; }
shift

if [ -z "${WINEPREFIX:-}" ]; then
  echo "executar.sh: WINEPREFIX is not set (bash scripts/dev.sh test-windows makes one)" >&2
  exit 1
fi
wine=/usr/lib/wine/wine64   # Debian's wine64 lives in Wine's own folder, off the PATH
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  echo "executar.sh: Wine cannot run here (no wine64)" >&2
  exit 1
fi

caminho=""
for p in "${pastas[@]}"; do
  caminho+="${caminho:+;}Z:${p//\//\\}"   # Wine's Z: drive is the Unix root
done
export WINEPATH="$caminho${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
[ -n "$qtest" ] || exec "$wine" "$@"

relatorio=$(mktemp --suffix=.txt)
mostrar() { cat "$relatorio" 2>/dev/null; rm -f "$relatorio"; }
trap 'mostrar; exit 143' TERM INT
rc=0
"$wine" "$@" -o "Z:${relatorio//\//\\},txt" || rc=$?
mostrar
exit "$rc"
