#!/usr/bin/env bash
# Rebuilds favicon.ico (the Windows program icon) from favicon.svg.
# Run from anywhere:  bash resources/gerar_icone.sh
# Needs rsvg-convert (Debian: librsvg2-bin) and icotool (Debian: icoutils).
# The .ico holds 16, 32 and 48 px bitmaps plus a 256 px PNG-compressed image, the set Windows
# picks from for title bars, the taskbar, Explorer and high-DPI screens.
set -euo pipefail

pasta="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
origem="$pasta/favicon.svg"
destino="$pasta/favicon.ico"

for programa in rsvg-convert icotool; do
  command -v "$programa" >/dev/null || { echo "falta o programa $programa" >&2; exit 1; }
done

temp="$(mktemp -d)"
trap 'rm -rf "$temp"' EXIT

for tamanho in 16 32 48 256; do
  rsvg-convert --width "$tamanho" --height "$tamanho" --format png \
    --output "$temp/$tamanho.png" "$origem"
done

# Build beside the target and move into place, so a failure never leaves a half-written icon.
icotool --create --output "$temp/favicon.ico" \
  "$temp/16.png" "$temp/32.png" "$temp/48.png" --raw="$temp/256.png"
mv "$temp/favicon.ico" "$destino"
echo "gerado: $destino"
icotool --list "$destino"
