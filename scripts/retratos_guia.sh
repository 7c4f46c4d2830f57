#!/usr/bin/env bash
# The pictures of the station's guide (docs/guia-da-estacao.md), taken from the real program:
#
#   docs/guia/janela.png              the window as it opens, under Xvfb
#   docs/guia/bandeja-<mark>-<px>.png the companion's tray icon in each state (nenhuma, ok,
#                                     falha) at 16, 32 and 64 px, and the 16 px one enlarged
#                                     four times (-16x4), marked by companheiro/bandeja.cpp
#                                     through tools/retratar_bandeja.cpp
#
#   bash scripts/retratos_guia.sh [BUILD_FOLDER]    (build/ unless told; built first)
#
# Run it again when the window or the marks change, and commit the pictures. Needs Xvfb,
# xdotool and ImageMagick's import (Debian: xvfb xdotool imagemagick).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$raiz/build}")
destino=$raiz/docs/guia
for p in Xvfb xdotool import; do
  command -v "$p" >/dev/null || { echo "needs $p (Debian: xvfb xdotool imagemagick)" >&2; exit 1; }
done
cmake --build "$build" --target lirovadek-sync retratar_bandeja >/dev/null
mkdir -p "$destino"

temp=$(mktemp -d)
xvfb="" programa=""
limpar() {
  [ -z "$programa" ] || kill "$programa" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$temp"
}
trap limpar EXIT
mkdir -p "$temp/trabalho" "$temp/xdg"
chmod 700 "$temp/xdg"

# The tray icon: the program's own icon file, marked by the companion's code.
XDG_RUNTIME_DIR=$temp/xdg "$build/retratar_bandeja" "$raiz/resources/favicon.ico" "$destino"

# The window as it opens, in a working folder of its own (the window does not show the chosen
# folder, so none is needed).
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$temp/tela" 2>"$temp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$temp/tela" ] && break; sleep 0.1; done
[ -s "$temp/tela" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$temp/tela")"
(cd "$temp/trabalho" && exec env -i PATH="$PATH" HOME="$temp" LANG=C.UTF-8 \
   XDG_RUNTIME_DIR="$temp/xdg" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$build/lirovadek-sync") \
  >"$temp/programa.log" 2>&1 &
programa=$!
janela=$(timeout 60 xdotool search --sync --onlyvisible --name '^LirovaDek Sync$' | head -n1)
[ -n "$janela" ] || { echo "the window did not open" >&2; cat "$temp/programa.log" >&2; exit 1; }
# Drawn once mapped; its first frames done (no entry has the focus, so no cursor blinks).
sleep 1
import -window "$janela" -strip "$destino/janela.png"
echo "pictures in ${destino#"$raiz"/}: $(cd "$destino" && ls | tr '\n' ' ')"
