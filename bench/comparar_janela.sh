#!/usr/bin/env bash
# Whether two builds of the program open the same window: each is started on an Xvfb of its
# own (no window manager, a fresh working folder), and once its window is mapped and has
# settled, the screen is taken (ImageMagick's import) and the window's _NET_WM_ICON read. Prints
# how many pixels differ (compare -metric AE) and whether the icons are the same; exits 1 when
# anything differs.
#
#   bash bench/comparar_janela.sh PROGRAM_A PROGRAM_B [OUTPUT_FOLDER]
set -euo pipefail
a=$(realpath "${1:?usage: comparar_janela.sh PROGRAM_A PROGRAM_B [OUTPUT_FOLDER]}")
b=$(realpath "${2:?usage: comparar_janela.sh PROGRAM_A PROGRAM_B [OUTPUT_FOLDER]}")
saida=${3:-$(mktemp -d)}
mkdir -p "$saida"
for p in Xvfb import compare xprop xdotool; do
  command -v "$p" >/dev/null || { echo "needs $p (Debian: xvfb imagemagick x11-utils xdotool)" >&2; exit 1; }
done

tirar() {  # program name
  local tmp xvfb programa
  tmp=$(mktemp -d)
  exec 8>"$tmp/tela"
  Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/tela" ] && break; sleep 0.05; done
  exec 8>&-
  mkdir -m 700 "$tmp/xdg" "$tmp/trabalho"
  (cd "$tmp/trabalho" && exec env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 \
     XDG_RUNTIME_DIR="$tmp/xdg" DISPLAY=":$(cat "$tmp/tela")" QT_QPA_PLATFORM=xcb "$1") &
  programa=$!
  local janela=
  for _ in $(seq 100); do
    janela=$(DISPLAY=":$(cat "$tmp/tela")" xdotool search --onlyvisible --name '^LirovaDek Sync$' 2>/dev/null | head -1) || true
    [ -n "$janela" ] && break
    sleep 0.1
  done
  [ -n "$janela" ] || { echo "$1: no window" >&2; kill "$programa" "$xvfb"; exit 1; }
  sleep 1  # the first frames drawn, the cursor's blink aside (no entry has the focus)
  DISPLAY=":$(cat "$tmp/tela")" import -window root "$saida/$2.png"
  DISPLAY=":$(cat "$tmp/tela")" xprop -id "$janela" -notype -len 100000000 \
    -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON > "$saida/$2.icone.txt"
  kill "$programa"; wait "$programa" 2>/dev/null || true
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
tirar "$a" a
tirar "$b" b
diferentes=$(compare -metric AE "$saida/a.png" "$saida/b.png" "$saida/diferenca.png" 2>&1 || true)
echo "pixels that differ: $diferentes (screens in $saida)"
if cmp -s "$saida/a.icone.txt" "$saida/b.icone.txt"; then
  echo "_NET_WM_ICON: the same ($(tr ',' '\n' < "$saida/a.icone.txt" | wc -l) values)"
else
  echo "_NET_WM_ICON: differs"; exit 1
fi
[ "$diferentes" = 0 ]
