#!/usr/bin/env bash
# Cross-builds the platform seam's Windows side and its test with MinGW-w64 and runs the test
# under Wine: headless, in a throwaway prefix, without Mono or Gecko setup dialogs.
# Exits non-zero when the test fails and also when Wine cannot run here: it never skips.
#
#   bash scripts/testar_windows.sh    (called by bash scripts/dev.sh test)
set -euo pipefail
cd "$(dirname "$0")/.."

saida=build-windows
mkdir -p "$saida"
x86_64-w64-mingw32-g++-posix -std=c++20 -static -O1 -Wall -Wextra -Wpedantic -I. \
  platform/plataforma_win.cpp tests/teste_plataforma.cpp -o "$saida/teste_plataforma.exe"

prefixo=$(mktemp -d)
encerrar() {
  WINEPREFIX=$prefixo wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefixo wineserver -w 2>/dev/null || true
  rm -rf "$prefixo"
}
trap encerrar EXIT

export WINEPREFIX=$prefixo WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY  # nothing may open a window, whatever desktop this runs on

# The first start builds the prefix (some seconds); its chatter is shown only if it fails.
if ! command -v wine >/dev/null; then
  echo "Wine cannot run here (no wine command), so the Windows test did not run" >&2
  exit 1
fi
if ! wine wineboot --init >"$saida/wineboot.log" 2>&1; then
  echo "Wine cannot run here (see $saida/wineboot.log), so the Windows test did not run" >&2
  exit 1
fi
echo "teste_plataforma.exe under Wine:"
wine "$saida/teste_plataforma.exe"
