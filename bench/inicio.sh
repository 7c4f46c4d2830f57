#!/usr/bin/env bash
# Start-up as a double-click pays it, beside a bare Qt window built with the same flags and the
# same bare window with one label (the least text a window can show): from the exec of each
# program to its window mapped on an X server of its own (Xvfb, no window manager), and to the
# first drawing in it, over many rounds, alternating the order.
#
#   bash bench/inicio.sh BUILD_FOLDER [OUTPUT.md] [NAME=PROGRAM...]
#
# RODADAS (default 40) sets the rounds. Extra NAME=PROGRAM pairs run in the same rounds (e.g. an
# older build of the program, to compare before and after in one run); the ratio is each one's
# median over the bare window's. Prints one table and writes it into OUTPUT.md (default
# docs/performance.md) between the markers <!-- inicio --> and <!-- /inicio -->.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/bench/marcas.sh"
build=$(cd "${1:?usage: inicio.sh BUILD_FOLDER [OUTPUT.md] [NAME=PROGRAM...]}" && pwd)
saida=${2:-$raiz/docs/performance.md}
shift $(( $# >= 2 ? 2 : 1 ))
rodadas=${RODADAS:-40}
driver=$build/bench/bench_inicio
[ -x "$driver" ] || { echo "no $driver: build with -DLIROVADEK_BENCH=ON" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (Debian: xvfb)" >&2; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=
limpar() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap limpar EXIT

exec 8>"$tmp/tela"
Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/tela" ] && break; sleep 0.05; done
exec 8>&-
[ -s "$tmp/tela" ] || { echo "Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2; exit 1; }

# What a desktop session gives a program; nothing of the caller's Qt settings.
mkdir -m 700 "$tmp/xdg"
env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 XDG_RUNTIME_DIR="$tmp/xdg" \
  DISPLAY=":$(cat "$tmp/tela")" QT_QPA_PLATFORM=xcb \
  "$driver" "$rodadas" programa="$build/lirovadek-sync" vazia="$build/bench/janela_vazia" \
  um_rotulo="$build/bench/janela_um_rotulo" "$@" \
  > "$tmp/medidas.txt"

# median, min and max of a column of numbers
resumo() { sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                printf "%s %s %s", m, v[1], v[NR]}'; }
coluna() { awk -v n="$1" -v c="$2" '$1 == n {for (i = 2; i <= NF; i++) if ($i ~ "^" c "=") {sub(".*=", "", $i); print $i}}' "$tmp/medidas.txt"; }
fmt() { resumo | awk '{printf "%.1f (%.1f–%.1f)", $1, $2, $3}'; }

nomes=(programa vazia um_rotulo)
for par in "$@"; do nomes+=("${par%%=*}"); done
vazia_mapa=$(coluna vazia mapeada_ms | resumo | cut -d' ' -f1)
vazia_pinta=$(coluna vazia pintada_ms | resumo | cut -d' ' -f1)
tabela() {
  echo "| From exec, under Xvfb | To the window mapped, ms | Ratio to the bare window | To its first frame drawn, ms | Ratio to the bare window |"
  echo "|---|---|---|---|---|"
  local nome rotulo m p
  for nome in "${nomes[@]}"; do
    case $nome in
      programa) rotulo="the program (\`lirovadek-sync\`)" ;;
      vazia) rotulo="a bare Qt window (a \`QWidget\` shown)" ;;
      um_rotulo) rotulo="the bare window with one \`QLabel\` in the default font" ;;
      *) rotulo=${nome//_/ } ;;
    esac
    m=$(coluna "$nome" mapeada_ms | resumo | cut -d' ' -f1)
    p=$(coluna "$nome" pintada_ms | resumo | cut -d' ' -f1)
    printf '| %s | %s | %s | %s | %s |\n' "$rotulo" \
      "$(coluna "$nome" mapeada_ms | fmt)" "$(awk -v a="$m" -v b="$vazia_mapa" 'BEGIN {printf "%.2f×", a / b}')" \
      "$(coluna "$nome" pintada_ms | fmt)" "$(awk -v a="$p" -v b="$vazia_pinta" 'BEGIN {printf "%.2f×", a / b}')"
  done
  echo
  echo "Medians of $rodadas rounds, (min–max), the order rotating each round, after one round left out." \
       "Machine: $(nproc) CPUs, load average $(cut -d' ' -f1 /proc/loadavg) at the end," \
       "Linux $(uname -r), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')," \
       "Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d)."
}
resultado=$(tabela)
echo "$resultado"

if escrever_entre "$saida" inicio "$resultado"; then echo "written to $saida" >&2; fi
