#!/usr/bin/env bash
# The Windows program under Wine, headless (Xvfb) and in a throwaway prefix:
#   1. the cross-built tests, through CTest (tests/wine/executar.sh is its emulator);
#   2. the installer, silently (/S), into the prefix: the signatures of the programs, the
#      installer and the uninstaller; the shortcuts read back from the .lnk files; the companion
#      it starts; the installer again over that running companion (its window made), which it
#      ends and replaces, and once more at once over the new one, still starting; "Sair" in the
#      menu of its icon (Wine's system tray) ending the last one;
#   3. the installed program, started in its Start-menu shortcut's working folder with a
#      config_path.txt written there beforehand, driven with xdotool: the page address set to a
#      local HTTPS server, BAIXAR AGORA pressed, the episode checked byte for byte, nothing
#      written into the program's folder; once more with a folder whose name is outside the
#      ANSI code page (config_path.txt in UTF-8); closing the window timed beside a bare Qt window;
#      a screenshot into build-windows/janela-windows.png (docs/ keeps a copy made by hand);
#   4. the companion as the session starts it (the Startup shortcut's target, in its working
#      folder, a short --intervalo added): the episode downloaded within a cycle, then left alone;
#      (4b) its dated history there (what changed only: no routine line), its icon's mark, one
#      warning after failing cycles and one recovery, a second companion saying in the history
#      why it ends, "Ver histórico"; --estado's four answers (UNKNOWN, OK, WARNING, CRITICAL)
#      and exit codes as a monitoring agent takes them, the running companion left as it was;
#   5. the uninstaller with that companion running: the companion ended, the program's files and
#      the shortcuts gone, the per-user folder and the episode left.
# It fails, never skips, where Wine cannot run. LIROVADEK_SEM_CTEST=1 leaves out step 1 (to work
# on the end-to-end part).
#
#   bash scripts/testar_windows.sh     (called by bash scripts/dev.sh test-windows, which builds
#                                       build-windows/ with the tests and the installer first,
#                                       signed with a throwaway certificate whose authority it
#                                       names in LIROVADEK_TESTE_AC)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
obra=$raiz/build-windows

falhar() { echo "testar_windows: $*" >&2; exit 1; }

wine=/usr/lib/wine/wine64   # Debian's wine64 is in Wine's own folder, off the PATH
[ -x "$wine" ] || falhar "Wine cannot run here (no $wine: apt-get install wine64), so nothing was tested"
for p in Xvfb xdotool import python3 cc x86_64-w64-mingw32-gcc osslsigncode; do
  command -v "$p" >/dev/null || falhar "$p is missing, so the Windows program was not tested"
done
instalador=$(ls "$obra"/LirovaDekSync-*-setup.exe 2>/dev/null | head -n1 || true)
[ -n "$instalador" ] || falhar "no installer in $obra (bash scripts/dev.sh windows makes it)"
[ -f "$obra/CTestTestfile.cmake" ] || falhar "$obra has no tests (bash scripts/dev.sh test-windows builds them)"
vigilante_teste=$obra/tests/lirovadek-vigilante-teste.exe
[ -f "$vigilante_teste" ] || falhar "no $vigilante_teste (bash scripts/dev.sh test-windows builds it)"
ac=${LIROVADEK_TESTE_AC:-}
[ -n "$ac" ] && [ -f "$ac" ] ||
  falhar "LIROVADEK_TESTE_AC names no certificate authority: bash scripts/dev.sh test-windows signs the build with a throwaway certificate and names its authority there"
# The companion's hidden window, as the installer names it: a close request to it is what the
# installer and the uninstaller send, so the companion must answer to this very name.
classe_vigilante=$(sed -n 's/^!define CLASSE_VIGILANTE "\(.*\)"$/\1/p' packaging/windows/instalador.nsi)
[ -n "$classe_vigilante" ] || falhar "packaging/windows/instalador.nsi names no CLASSE_VIGILANTE"

tmp=$(mktemp -d)
# A HOME of the run's own too: a new prefix links its Desktop and Documents to $HOME (the
# installer's desktop shortcut would land in the real one), and winemenubuilder, kept off,
# would add menu entries and icons under ~/.local.
mkdir -p "$tmp/casa"
export HOME=$tmp/casa
export WINEPREFIX=$tmp/prefixo WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
xvfb_pid=""
servidor_pid=""
encerrar() {
  [ -n "$servidor_pid" ] && kill "$servidor_pid" 2>/dev/null
  "${wine%/*}/wineserver" -k 2>/dev/null || true
  "${wine%/*}/wineserver" -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap encerrar EXIT

# --- an X server of our own, and the prefix ------------------------------------------------------
exec 8>"$tmp/tela"
Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/tela" ] && break; sleep 0.05; done
[ -s "$tmp/tela" ] || falhar "Xvfb did not start ($(cat "$tmp/xvfb.log"))"
export DISPLAY=":$(head -n1 "$tmp/tela")"
unset WAYLAND_DISPLAY

inicio=$(date +%s%N)
if ! "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log" >&2
  falhar "Wine cannot run here (wineboot failed), so nothing was tested"
fi
"${wine%/*}/wineserver" -w
# One wineserver for the whole run, rather than one started (seconds) for each program.
"${wine%/*}/wineserver" -p
echo "prefix ready in $(( ($(date +%s%N) - inicio) / 1000000 )) ms"

# --- 1. the cross-built tests ---------------------------------------------------------------------
echo "== the engine's and the window's tests, cross-built, under Wine"
# Now and then a test program under Wine 8.0 prints its last line, returns from main and never
# ends (seen in different tests, the plain C++ one too, never in the same test twice running),
# mostly among the first programs a new prefix runs. So one test runs first, its outcome
# ignored, to settle the prefix; then the tests one after the other, and one that still hangs is
# run again after its time-out, up to twice; CTest says so in its report.
if [ -z "${LIROVADEK_SEM_CTEST:-}" ]; then
  ctest --test-dir "$obra" -R '^teste_regras$' --timeout 45 >/dev/null 2>&1 || true
  ctest --test-dir "$obra" --output-on-failure -j "${LIROVADEK_JOBS_WINE:-1}" --repeat after-timeout:3
fi
# A test given up on at its time-out may leave its Windows process behind in the wineserver; the
# rest starts from a clean one.
"${wine%/*}/wineserver" -k 2>/dev/null || true
"${wine%/*}/wineserver" -w
"${wine%/*}/wineserver" -p

# --- 2. the installer, silently -------------------------------------------------------------------
echo "== $(basename "$instalador") /S"
"$wine" "$instalador" /S   # returns once the installer has ended
usuario=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n1)
perfil="$WINEPREFIX/drive_c/users/$usuario"
programa="$perfil/AppData/Local/Programs/LirovaDek Sync"
dados="$perfil/AppData/Roaming/LirovaDek Sync"
atalho="$perfil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/LirovaDek Sync.lnk"
[ -f "$programa/lirovadek-sync.exe" ] || falhar "the installer put no lirovadek-sync.exe in $programa"
[ -f "$atalho" ] || falhar "the installer made no Start-menu shortcut ($atalho)"
pasta_atalho=$(python3 tests/wine/atalho.py "$atalho")
[ "$pasta_atalho" = 'C:\users\'"$usuario"'\AppData\Roaming\LirovaDek Sync' ] ||
  falhar "the shortcut starts the program in '$pasta_atalho', not in %APPDATA%\\LirovaDek Sync"
[ -d "$dados" ] || falhar "the installer did not make $dados"
echo "installed in $programa; the shortcut starts it in $pasta_atalho"
# The station's guide: one HTML page, its pictures inside, that the Start menu's shortcut opens.
guia="$programa/guia-da-estacao.html"
atalho_guia="$perfil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/LirovaDek Sync - Guia da estação.lnk"
[ -f "$guia" ] || falhar "the installer put no guia-da-estacao.html in $programa"
grep -q '<h1 id="[^"]*">Guia da estação</h1>' "$guia" || falhar "guia-da-estacao.html is not the guide"
grep -q 'src="data:image/png;base64,' "$guia" || falhar "guia-da-estacao.html carries no picture"
[ -f "$atalho_guia" ] || falhar "the installer made no Start-menu shortcut to the guide ($atalho_guia)"
alvo_guia=$(python3 tests/wine/atalho.py "$atalho_guia" alvo)
alvo_esperado='C:\users\'"$usuario"'\AppData\Local\Programs\LirovaDek Sync\guia-da-estacao.html'
[ "$alvo_guia" = "$alvo_esperado" ] ||
  falhar "the guide's shortcut opens '$alvo_guia', not $alvo_esperado"
echo "the guide's shortcut opens $alvo_guia"

# Whether a Linux process is still running (a zombie waiting for its parent is not).
vivo() {  # pid
  local estado
  estado=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  case "$estado" in Z*) return 1 ;; esac
}
# Linux pid of a running Wine process of this .exe in this run's prefix, once it is there (an
# ended one that lingers as a zombie does not count, nor one of another run on the machine).
pid_de() {  # exe name
  local p
  for p in /proc/[0-9]*; do
    tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qiF "$1" &&
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      vivo "${p#/proc/}" && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}
esperar_pid() {  # exe name; waits up to 20 s for a running process of it
  local p
  for _ in $(seq 200); do
    p=$(pid_de "$1") && { echo "$p"; return 0; }
    sleep 0.1
  done
  return 1
}
esperar_fim() {  # pid, seconds
  for _ in $(seq $(( $2 * 10 ))); do
    vivo "$1" || return 0
    sleep 0.1
  done
  return 1
}
janela_de() {  # window title[, seconds]; waits up to 30 s unless told
  local id
  for _ in $(seq $(( ${2:-30} * 10 ))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# The companion has started, as on a station's PC: its hidden window (which xdotool cannot see,
# never shown) is there. Under Wine on a loaded machine that takes a few seconds after its
# process is up.
x86_64-w64-mingw32-gcc -O1 -Wall -o "$tmp/esperar_janela.exe" tests/wine/esperar_janela.c
# (Its answer is read from its output, since a Wine program now and then never ends after main.)
esperar_vigilante() {  # waits up to 60 s
  local ajudante
  : >"$tmp/janela_vigia"
  "$wine" "$tmp/esperar_janela.exe" "$classe_vigilante" 60 >"$tmp/janela_vigia" 2>&1 &
  ajudante=$!
  for _ in $(seq 650); do
    [ -s "$tmp/janela_vigia" ] && break
    vivo "$ajudante" || break
    sleep 0.1
  done
  kill "$ajudante" 2>/dev/null || true
  wait "$ajudante" 2>/dev/null || true
  [ -s "$tmp/janela_vigia" ]
}
caminho_win() {  # a path under the prefix's drive C:, as Windows writes it
  local r=${1#"$WINEPREFIX/drive_c/"}
  echo "C:\\${r//\//\\}"
}
caminho_unix() {  # the other way round
  local r=${1#C:\\}
  echo "$WINEPREFIX/drive_c/${r//\\//}"
}

echo "== the signatures"
# Signed by dev.sh test-windows with a certificate of its own authority, timestamped by its own
# local server: each file must verify against that authority, timestamp included.
for arquivo in "$obra/LirovaDek Sync/lirovadek-sync.exe" "$obra/LirovaDek Sync/lirovadek-vigilante.exe" \
               "$instalador" "$programa/desinstalar.exe"; do
  saida=$(osslsigncode verify -CAfile "$ac" -TSA-CAfile "$ac" -in "$arquivo" 2>&1) ||
    falhar "$(basename "$arquivo") does not verify: $saida"
  grep -q '^Timestamp Server Signature verification: ok' <<<"$saida" ||
    falhar "$(basename "$arquivo") carries no valid timestamp: $saida"
  echo "$(basename "$arquivo"): signature and timestamp verified"
done
for exe in lirovadek-sync.exe lirovadek-vigilante.exe; do
  cmp -s "$obra/LirovaDek Sync/$exe" "$programa/$exe" || falhar "the installed $exe is not the signed one"
done

echo "== the option \"Vigiar também com a janela fechada\": the Startup shortcut and the companion"
inicio_sessao=$(find "$perfil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" -maxdepth 1 -type d -iname startup)
atalho_vigia="$inicio_sessao/LirovaDek Sync Vigilante.lnk"
[ -n "$inicio_sessao" ] && [ -f "$atalho_vigia" ] ||
  falhar "the installer made no shortcut in the Startup folder ($(ls "$perfil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"/*/ 2>&1))"
alvo_vigia=$(python3 tests/wine/atalho.py "$atalho_vigia" alvo)
pasta_vigia=$(python3 tests/wine/atalho.py "$atalho_vigia" pasta)
[ "$alvo_vigia" = "$(caminho_win "$programa/lirovadek-vigilante.exe")" ] ||
  falhar "the Startup shortcut starts '$alvo_vigia', not the installed lirovadek-vigilante.exe"
[ "$pasta_vigia" = "$pasta_atalho" ] ||
  falhar "the Startup shortcut starts the companion in '$pasta_vigia', not in $pasta_atalho"
[ -z "$(python3 tests/wine/atalho.py "$atalho_vigia" argumentos)" ] ||
  falhar "the Startup shortcut gives the companion arguments"
echo "the Startup shortcut starts $alvo_vigia in $pasta_vigia"
vigia=$(esperar_pid lirovadek-vigilante.exe) || falhar "the installer did not start the companion"
esperar_vigilante || falhar "the companion the installer started made no window of class $classe_vigilante within 60 s"
echo "the installer started the companion (process $vigia, its window made)"

echo "== the installer again, over the running companion"
# An old time on the installed file: the installer writes the file with the time it was built.
touch -d 2000-01-01 "$programa/lirovadek-vigilante.exe"
"$wine" "$instalador" /S
! vivo "$vigia" || falhar "the installer left the companion it found running ($vigia)"
[ "$(stat -c %Y "$programa/lirovadek-vigilante.exe")" != "$(date -d 2000-01-01 +%s)" ] ||
  falhar "the installer did not replace lirovadek-vigilante.exe"
cmp -s "$obra/LirovaDek Sync/lirovadek-vigilante.exe" "$programa/lirovadek-vigilante.exe" ||
  falhar "the installed lirovadek-vigilante.exe is not whole"
vigia_novo=$(esperar_pid lirovadek-vigilante.exe) || falhar "the second installer did not start the companion"
[ "$vigia_novo" != "$vigia" ] || falhar "the companion's process is the one from before the installer"
echo "the companion was ended ($vigia), replaced and started again ($vigia_novo)"

echo "== the installer again at once, over the companion the last one started"
# Its process is up, its window most likely not yet: the installer finds it by its image and
# waits for it (or, stuck, terminates it), rather than leave it running.
vigia=$vigia_novo
"$wine" "$instalador" /S
! vivo "$vigia" || falhar "the installer left the companion that was starting running ($vigia)"
vigia_novo=$(esperar_pid lirovadek-vigilante.exe) || falhar "the third installer did not start the companion"
[ "$vigia_novo" != "$vigia" ] || falhar "the companion's process is the one from before the installer"
esperar_vigilante || falhar "the companion the third installer started made no window within 60 s"
echo "the companion that was starting was ended ($vigia), and started again ($vigia_novo)"

echo "== \"Sair\" in the menu of the companion's icon"
# Wine shows the notification area's icons in a small window of its own, the first icon at its
# left; a right click opens the icon's menu (a popup window named after the program), whose last
# item is "Sair".
bandeja=$(janela_de "Wine System Tray") ||
  falhar "no notification area (Wine System Tray) came up for the companion's icon"
eval "$(xdotool getwindowgeometry --shell "$bandeja")"
# A click before the icon is in the tray opens nothing: clicked again until its menu shows.
menu=""
for _ in $(seq 10); do
  xdotool mousemove $((X + 9)) $((Y + HEIGHT / 2)) click 3
  menu=$(janela_de lirovadek-vigilante 3) && break
done
[ -n "$menu" ] || falhar "right clicks on the companion's icon opened no menu in 30 s"
eval "$(xdotool getwindowgeometry --shell "$menu")"
t0=$(date +%s%N)
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT * 3 / 4)) click 1
esperar_fim "$vigia_novo" 10 || falhar "the companion is still running 10 s after \"Sair\""
echo "\"Sair\": the companion ended in $(( ($(date +%s%N) - t0) / 1000000 )) ms"

# --- 3. the installed program ---------------------------------------------------------------------
cc -O1 -o "$tmp/fechar_janela" tests/wine/fechar_janela.c -lX11

# A local HTTPS server as a Linux process: the page links the episode by its absolute address.
# Wine's Schannel takes this self-signed certificate (it refuses none), so the program, whose
# verification stays on, accepts it.
mkdir -p "$tmp/site"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$tmp/chave.pem" -out "$tmp/cert.pem" 2>/dev/null
head -c 3000000 /dev/urandom >"$tmp/site/voz.mp3"
python3 - "$tmp" >"$tmp/porta" 2>"$tmp/servidor.log" <<'EOF' &
import functools, http.server, ssl, sys
pasta = sys.argv[1]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(pasta + "/cert.pem", pasta + "/chave.pem")
# Every request is logged (standard error, servidor.log): the companion's tests count them. The
# download page's address has no extension, as on the broadcaster's site.
class Manipulador(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, "": "text/html"}
manipulador = functools.partial(Manipulador, directory=pasta + "/site")
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), manipulador)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
EOF
servidor_pid=$!
for _ in $(seq 100); do [ -s "$tmp/porta" ] && break; sleep 0.05; done
[ -s "$tmp/porta" ] || falhar "the local HTTPS server did not start ($(cat "$tmp/servidor.log"))"
origem="https://127.0.0.1:$(cat "$tmp/porta")"
printf '<html><body><a href="/sobre.html">sobre</a> <a href="%s/voz.mp3">Baixar</a></body></html>' \
  "$origem" >"$tmp/site/pagina.html"

# Sends WM_DELETE_WINDOW and prints how long the process took to end, in ms.
fechar_e_medir() {  # window id, pid
  local t0 t1
  t0=$(date +%s%N)
  "$tmp/fechar_janela" "$1"
  for _ in $(seq 1000); do
    [ -d "/proc/$2" ] || break
    sleep 0.01
  done
  [ -d "/proc/$2" ] && { echo "still running 10 s after WM_DELETE_WINDOW"; return 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
focar() {  # window id: gives it the keyboard focus, waiting (up to 30 s) until it has it
  timeout 30 xdotool windowfocus --sync "$1"
}
retrato() {  # the program folder's files with size and time, to tell whether anything changed
  (cd "$programa" && find . -printf '%p %s %T@\n' | sort)
}

# One run: config_path.txt (given bytes) in the per-user folder, the program started from the
# shortcut's working folder, the address typed, the button pressed, the episode checked.
executar_programa() {  # destination (Windows path), its Unix path, config_path.txt bytes (printf)
  local destino_win=$1 destino=$2 conteudo=$3 antes janela pid
  rm -rf "$destino"
  mkdir -p "$destino"
  printf "$conteudo" >"$dados/config_path.txt"
  antes=$(retrato)
  # Now and then Wine 8.0 starts a program that never maps its window (no output, no window,
  # seen about once in five runs, also right after the tests): it is given one more start, and
  # the report says so. A program that fails twice fails the run.
  local vez
  for vez in 1 2; do
    (cd "$dados" && exec "$wine" "$programa/lirovadek-sync.exe") >"$tmp/programa.log" 2>&1 &
    janela=$(janela_de "LirovaDek Sync") && break
    local preso
    preso=$(pid_de lirovadek-sync.exe) || preso=""
    [ "$vez" = 2 ] &&
      falhar "the program's window did not show, twice ($(cat "$tmp/programa.log"); process: ${preso:-none}; windows: $(xdotool search --name . getwindowname %@ 2>&1 | head -5))"
    echo "the program's window did not show in 30 s (process: ${preso:-none}); starting it again"
    if [ -n "$preso" ]; then
      kill -9 "$preso" 2>/dev/null
      esperar_fim "$preso" 10 || falhar "the program that did not show its window outlived kill -9 by 10 s"
    fi
  done
  pid=$(pid_de lirovadek-sync.exe) || falhar "no process of lirovadek-sync.exe"
  focar "$janela" || falhar "the program's window did not take the keyboard focus within 30 s"
  # The download button has the focus at start; three back-tabs reach the page address.
  xdotool key --delay 50 shift+Tab shift+Tab shift+Tab ctrl+a
  xdotool type --delay 5 "$origem/pagina.html"
  xdotool key --delay 50 Tab Tab Tab space
  for _ in $(seq 300); do
    cmp -s "$tmp/site/voz.mp3" "$destino/VOZ_DO_BRASIL.mp3" && break
    sleep 0.1
  done
  cmp "$tmp/site/voz.mp3" "$destino/VOZ_DO_BRASIL.mp3" ||
    falhar "the episode is not whole in $destino_win"
  echo "episode saved whole in $destino_win ($(stat -c %s "$destino/VOZ_DO_BRASIL.mp3") bytes)"
  # The job's end: the status line and the record are written after the move, then the episode's
  # lock beside it is removed.
  for _ in $(seq 300); do
    [ -e "$destino/VOZ_DO_BRASIL.mp3.lock" ] || break
    sleep 0.1
  done
  [ ! -e "$destino/VOZ_DO_BRASIL.mp3.lock" ] || falhar "the job still held its lock 30 s after the episode was in place"
  [ -n "${retratar:-}" ] && import -window "$janela" "$retratar"
  local ms
  ms=$(fechar_e_medir "$janela" "$pid") || falhar "closing the window: $ms"
  tempo_programa+=("$ms")
  [ -f "$dados/config_path.txt" ] || falhar "config_path.txt is gone from the per-user folder"
  [ "$(retrato)" = "$antes" ] || falhar "the program wrote into its own folder: $(diff <(echo "$antes") <(retrato))"
  # The episode and its record beside it, nothing else: no partial, description or lock.
  [ -z "$(ls "$destino" | grep -vx 'VOZ_DO_BRASIL.mp3\|VOZ_DO_BRASIL.mp3.registro')" ] ||
    falhar "left in $destino_win: $(ls "$destino")"
  grep -q '/voz.mp3' "$destino/VOZ_DO_BRASIL.mp3.registro" ||
    falhar "no record of the saved episode beside it in $destino_win"
}

tempo_programa=()
echo "== the installed program, from the shortcut's working folder"
retratar=$raiz/build-windows/janela-windows.png executar_programa 'C:\Episodios' "$WINEPREFIX/drive_c/Episodios" 'C:\\Episodios'
echo "screenshot: build-windows/janela-windows.png"

# A folder outside Windows-1252, in a config_path.txt in UTF-8 with its byte order mark, as the
# program writes it for such a name; read at start, twice (a restart), the episode saved there.
echo "== a folder outside the ANSI code page, config_path.txt in UTF-8"
pasta_utf8='Rádio Łódź 日本'
for vez in 1 2; do
  executar_programa "C:\\$pasta_utf8" "$WINEPREFIX/drive_c/$pasta_utf8" '\xef\xbb\xbfC:\\'"$pasta_utf8"
done

# --- closing: the program beside a bare Qt window -------------------------------------------------
echo "== closing the window (WM_DELETE_WINDOW) until the process has ended"
nua=$(find "$obra" -name janela_nua.exe | head -n1)
[ -n "$nua" ] || falhar "no janela_nua.exe in $obra"
# Beside the program, so that it loads the very DLLs and plugins the program does (the program's
# own checks are over, so its folder may change now).
cp "$nua" "$programa/janela_nua.exe"
tempo_nua=()
for vez in 1 2 3; do
  (cd "$dados" && exec "$wine" "$programa/janela_nua.exe") >"$tmp/nua.log" 2>&1 &
  janela=$(janela_de "janela nua") || falhar "the bare Qt window did not show"
  pid=$(pid_de janela_nua.exe) || falhar "no process of janela_nua.exe"
  focar "$janela" || falhar "the bare Qt window did not take the keyboard focus within 30 s"
  ms=$(fechar_e_medir "$janela" "$pid") || falhar "closing the bare window: $ms"
  tempo_nua+=("$ms")
done
echo "program: ${tempo_programa[*]} ms; bare Qt window: ${tempo_nua[*]} ms"
rm "$programa/janela_nua.exe"

# --- 4. the companion as the session starts it ----------------------------------------------------
echo "== the companion from the Startup shortcut: its target, in its working folder"
# The shipped companion knows only the broadcaster's site. The tests' build of the same code
# (tests/CMakeLists.txt) also takes the page's host from LIROVADEK_TESTE_HOST; it is put where
# the shortcut points, so that what runs is the shortcut's target from its working folder.
alvo_unix=$(caminho_unix "$alvo_vigia")
pasta_unix=$(caminho_unix "$pasta_vigia")
[ -f "$alvo_unix" ] && [ -d "$pasta_unix" ] || falhar "the shortcut's target or folder is not there ($alvo_unix, $pasta_unix)"
cp "$vigilante_teste" "$alvo_unix"
mkdir -p "$tmp/site/programas"
printf '<html><body><a href="%s/voz.mp3">A Voz do Brasil</a></body></html>' "$origem" \
  >"$tmp/site/programas/a-voz-do-brasil-download"
vigiado="$WINEPREFIX/drive_c/Vigiado"
rm -rf "$vigiado"
mkdir -p "$vigiado"
printf 'C:\\Vigiado' >"$pasta_unix/config_path.txt"

# --estado, as the station's monitoring agent runs it: from a folder of its own, pointed at a
# companion's working folder, its standard output into a file and its exit code taken. Each
# answer is one line and its code; the agent's folder stays empty (it downloads, locks and
# writes nothing). Bounded as an agent bounds it: a Wine program now and then never ends after
# main.
agente="$WINEPREFIX/drive_c/Monitoramento"
mkdir -p "$agente"
desempenho_estado='idade_episodio=([0-9]+s|U);;;0 falhas_seguidas=([0-9]+|U);3;;0 idade_ciclo=([0-9]+s|U);[0-9]+;;0'
hora_estado='([0-9]{2}/[0-9]{2} às )?[0-9]{2}:[0-9]{2}'
conferir_estado() {  # working folder (Windows path), exit code, the line's text before " | " (ERE)
  local codigo=0 linha
  (cd "$agente" && exec timeout 120 "$wine" "$alvo_unix" --estado --pasta-de-trabalho "$1") \
    >"$tmp/estado.txt" 2>"$tmp/estado.err" || codigo=$?
  [ "$codigo" -ne 124 ] || falhar "--estado on $1 had not ended after 120 s"
  linha=$(tr -d '\r' <"$tmp/estado.txt")
  [ "$codigo" -eq "$2" ] || falhar "--estado on $1 ended with $codigo, not $2: '$linha' $(cat "$tmp/estado.err")"
  [ "$(tr -d '\r' <"$tmp/estado.txt" | wc -l)" -eq 1 ] || falhar "--estado on $1 printed not one line: '$linha'"
  grep -Eqx -- "$3 \\| $desempenho_estado" <<<"$linha" || falhar "--estado on $1 printed '$linha'"
  [ -z "$(ls -A "$agente")" ] || falhar "--estado wrote into the agent's folder: $(ls -A "$agente")"
  echo "--estado ($2): $linha"
}
echo "== --estado, as the monitoring runs it"
# A working folder where no folder was chosen, then one naming an empty folder where no
# companion ever ran.
estacao="$WINEPREFIX/drive_c/Estacao"
mkdir -p "$estacao/Episodios"
conferir_estado 'C:\Estacao' 3 'UNKNOWN - nenhuma pasta escolhida'
printf 'C:\\Estacao\\Episodios' >"$estacao/config_path.txt"
conferir_estado 'C:\Estacao' 2 \
  'CRITICAL - o episódio não está na pasta e o vigilante não está rodando \(nenhum ciclo do vigilante registrado\)'
baixados() { grep -c '"GET /voz.mp3 ' "$tmp/servidor.log" || true; }
paginas() { grep -c '"GET /programas/a-voz-do-brasil-download ' "$tmp/servidor.log" || true; }
antes_episodio=$(baixados)
antes_paginas=$(paginas)
(cd "$pasta_unix" && LIROVADEK_TESTE_HOST="127.0.0.1:$(cat "$tmp/porta")" \
   exec "$wine" "$alvo_unix" --intervalo 3) >"$tmp/vigia.log" 2>&1 &
vigia=$!
# The first cycle starts at once.
for _ in $(seq 300); do
  cmp -s "$tmp/site/voz.mp3" "$vigiado/VOZ_DO_BRASIL.mp3" && break
  vivo "$vigia" || break
  sleep 0.1
done
cmp -s "$tmp/site/voz.mp3" "$vigiado/VOZ_DO_BRASIL.mp3" ||
  falhar "the companion did not save the episode in C:\\Vigiado within 30 s ($(cat "$tmp/vigia.log"); files: $(ls "$vigiado"))"
echo "episode saved whole in C:\\Vigiado by the companion"
# Present now: the next cycles read the page and leave the file alone.
marca=$(stat -c '%i %Y %s' "$vigiado/VOZ_DO_BRASIL.mp3")
for _ in $(seq 200); do
  [ $(( $(paginas) - antes_paginas )) -ge 4 ] && break
  sleep 0.1
done
[ $(( $(paginas) - antes_paginas )) -ge 4 ] || falhar "the companion's cycles stopped (pages read: $(( $(paginas) - antes_paginas )))"
[ $(( $(baixados) - antes_episodio )) -eq 1 ] ||
  falhar "the episode was sent $(( $(baixados) - antes_episodio )) times, not once"
[ "$(stat -c '%i %Y %s' "$vigiado/VOZ_DO_BRASIL.mp3")" = "$marca" ] || falhar "a later cycle replaced the episode"
echo "$(( $(paginas) - antes_paginas )) cycles read the page, the episode was sent once"
[ -s "$tmp/vigia.log" ] && echo "its lines: $(tr '\r\n' '  ' <"$tmp/vigia.log")"
# The monitoring, asked now: the episode in place, a cycle lately (ended, or under way).
na_pasta_estado="episódio na pasta, de [0-9]{2}/[0-9]{2} às [0-9]{2}:[0-9]{2}"
ok_estado="OK - $na_pasta_estado; (último ciclo às|ciclo em andamento desde) $hora_estado"
conferir_estado "$pasta_vigia" 0 "$ok_estado"

# --- 4b. the companion's history, the state of its icon, its warnings ----------------------------
# Kept apart from the steps around it: it reads the history that the companion above writes in
# its working folder, fails the download page for a few cycles and brings it back, and checks
# the icon's mark in a screenshot of Wine's notification area.
echo "== the companion's history, its icon's mark, its warnings"
historico="$pasta_unix/lirovadek-vigilante-historico.txt"
linhas_historico() { [ -f "$historico" ] && tr -d '\r' <"$historico" | sed '1s/^\xef\xbb\xbf//' || true; }
# Its standard output (the run's vigia.log): every line, the routine ones too, each after the
# time.
linhas_saida() { tr -d '\r' <"$tmp/vigia.log"; }
# New lines of the history or of the standard output since the mark `desde` (a line count),
# matching a pattern.
contar() {  # historico | saida, desde, pattern
  "linhas_$1" | tail -n +$(( $2 + 1 )) | grep -c -- "$3" || true
}
esperar_linhas() {  # historico | saida, desde, pattern, how many; waits up to 60 s
  for _ in $(seq 600); do
    [ "$(contar "$1" "$2" "$3")" -ge "$4" ] && return 0
    vivo "$vigia" || return 1
    sleep 0.1
  done
  return 1
}
# Every line dated, in order; the episode's save among them, with its date from the server's
# Last-Modified and its link.
python3 - "$historico" "$origem" <<'PY' || falhar "the history is not whole dated lines in order: $(linhas_historico | tail -5)"
import re, sys
dados = open(sys.argv[1], "rb").read()
assert dados.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
texto = dados[3:].decode("utf-8")
assert texto.endswith("\r\n"), "the last line has no end"
linhas = texto[:-2].split("\r\n")
datas = [re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \S", l).group(1) for l in linhas]
assert datas == sorted(datas), "lines out of order"
salvo = re.compile(r" Status: VOZ_DO_BRASIL\.mp3 OK! — publicado em \d\d/\d\d às \d\d:\d\d, "
                   + re.escape(sys.argv[2]) + r"/voz\.mp3$")
assert any(salvo.search(l) for l in linhas), "no line of the save"
PY
echo "a dated history in $(caminho_win "$historico"): $(linhas_historico | wc -l) lines"

# The mark on the icon, as Wine draws it in its notification area: pixels of the ok badge's
# colour (#02200E, behind the check) or of the failure badge's (#450A0A, behind the "!"), as
# companheiro/bandeja.cpp paints them.
marca_na_bandeja() {  # prints ok, falha or nenhuma
  local id
  id=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1) || true
  [ -n "$id" ] || { echo nenhuma; return; }
  import -window "$id" "$tmp/bandeja.png" 2>/dev/null || { echo nenhuma; return; }
  python3 - "$tmp/bandeja.png" <<'PY'
import subprocess, sys
rgb = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], capture_output=True).stdout
px = [rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3)]
ok, falha = px.count(bytes.fromhex("02200e")), px.count(bytes.fromhex("450a0a"))
print("ok" if ok >= 4 and falha == 0 else "falha" if falha >= 4 and ok == 0 else "nenhuma")
PY
}
esperar_marca() {  # ok | falha; waits up to 30 s
  for _ in $(seq 60); do
    [ "$(marca_na_bandeja)" = "$1" ] && return 0
    sleep 0.5
  done
  return 1
}
esperar_marca ok || falhar "the companion's icon shows no ok mark after the episode was saved ($(marca_na_bandeja))"
echo "the icon's mark: ok"

# The page fails (404): the run's first failure is in the history in full, the cycles after it
# only on the standard output; the third in a row brings one warning (the line written where the
# icon's notification is shown), the cycles after it none, and the icon shows the failure.
falha_site='Status: Erro de Conexão — o site respondeu com erro'
alerta='Aviso: o vigilante está falhando desde'
volta='Aviso: o vigilante voltou a funcionar'
encerrada='Falha encerrada — o site respondeu com erro: a mesma falha [0-9]* vezes desde \([0-9][0-9]/[0-9][0-9] às \)\?[0-9][0-9]:[0-9][0-9]$'
desde=$(linhas_historico | wc -l)
desde_saida=$(linhas_saida | wc -l)
mv "$tmp/site/programas/a-voz-do-brasil-download" "$tmp/pagina-fora"
esperar_linhas historico "$desde" "$alerta" 1 ||
  falhar "no warning in the history after failing cycles: $(linhas_historico | tail -n +$((desde + 1)) | tail -8)"
esperar_linhas saida "$desde_saida" "$falha_site" 5 || falhar "the failing cycles stopped"
[ "$(contar historico "$desde" "$alerta")" -eq 1 ] || falhar "$(contar historico "$desde" "$alerta") warnings, not one"
antes_do_aviso=$(linhas_saida | tail -n +$((desde_saida + 1)) | sed "/$alerta/q" | grep -c -- "$falha_site" || true)
[ "$antes_do_aviso" -eq 3 ] || falhar "the warning came after $antes_do_aviso failures, not 3"
[ "$(contar historico "$desde" "$falha_site")" -eq 1 ] ||
  falhar "the history holds $(contar historico "$desde" "$falha_site") lines of the same failure, not its first alone: $(linhas_historico | tail -n +$((desde + 1)))"
[ "$(contar historico "$desde" "$falha_site\$")" -eq 1 ] ||
  falhar "the run's first failure is not in the history in full: $(linhas_historico | tail -n +$((desde + 1)))"
esperar_marca falha || falhar "the companion's icon shows no failure mark after failing cycles ($(marca_na_bandeja))"
echo "$(contar saida "$desde_saida" "$falha_site") failed cycles, the first alone in the history, one warning after the third, the icon's mark: failure"
# The monitoring, asked while the watch fails: a warning with the episode in place; with the
# episode away for a moment (put back as it was), critical.
falhando_estado='\([0-9]+ falha\(s\) seguida\(s\), a última: o site respondeu com erro\)'
conferir_estado "$pasta_vigia" 1 "WARNING - o vigilante está falhando $falhando_estado; $na_pasta_estado"
mv "$vigiado/VOZ_DO_BRASIL.mp3" "$tmp/episodio-fora"
conferir_estado "$pasta_vigia" 2 "CRITICAL - o episódio não está na pasta e o vigilante está falhando $falhando_estado"
mv "$tmp/episodio-fora" "$vigiado/VOZ_DO_BRASIL.mp3"

# Back: the next cycle ends well (the episode in place); the run's end, with its count, and the
# recovery are told once.
mv "$tmp/pagina-fora" "$tmp/site/programas/a-voz-do-brasil-download"
desde_volta=$(linhas_historico | wc -l)
desde_volta_saida=$(linhas_saida | wc -l)
esperar_linhas historico "$desde_volta" "$volta" 1 || falhar "no recovery in the history: $(linhas_historico | tail -5)"
esperar_linhas saida "$desde_volta_saida" 'Status: Atualizado em' 3 || falhar "the cycles stopped after the recovery"
[ "$(contar historico "$desde" "$volta")" -eq 1 ] || falhar "$(contar historico "$desde" "$volta") recoveries told, not one"
[ "$(contar historico "$desde" "$alerta")" -eq 1 ] || falhar "a second warning after the recovery"
[ "$(contar historico "$desde" "$encerrada")" -eq 1 ] ||
  falhar "the run's end is not told once in the history: $(linhas_historico | tail -n +$((desde + 1)))"
vezes=$(linhas_historico | tail -n +$((desde + 1)) | grep -- "$encerrada" | sed 's/.*a mesma falha \([0-9]*\) vezes.*/\1/')
falhas_saida=$(linhas_saida | tail -n +$((desde_saida + 1)) | sed '/Falha encerrada/q' | grep -c -- "$falha_site" || true)
[ "$vezes" -eq "$falhas_saida" ] ||
  falhar "the run's end counts $vezes failures, the standard output shows $falhas_saida"
esperar_marca ok || falhar "the companion's icon shows no ok mark after the recovery ($(marca_na_bandeja))"
echo "the run's end told once ($vezes failures), the recovery once, the icon's mark: ok again"
# Each cycle's start is routine: on the standard output, never in the history.
[ "$(contar saida 0 'Status: Atualizado em')" -ge 3 ] ||
  falhar "the companion's standard output holds no cycle's start: $(linhas_saida | tail -5)"
[ "$(contar historico 0 'Status: Atualizado em')" -eq 0 ] ||
  falhar "the history holds the cycles' routine lines: $(linhas_historico | grep 'Status: Atualizado em' | head -3)"
echo "$(contar saida 0 'Status: Atualizado em') cycles' starts on the standard output, none in the history"
conferir_estado "$pasta_vigia" 0 "$ok_estado"

# A second companion in the same folder ends at once (exit code 3), and the history says why;
# the monitoring's checks left the running one as it was.
vivo "$vigia" || falhar "the companion ended while the monitoring asked ($(linhas_saida | tail -3))"
desde=$(linhas_historico | wc -l)
codigo=0
(cd "$pasta_unix" && LIROVADEK_TESTE_HOST="127.0.0.1:$(cat "$tmp/porta")" \
   exec "$wine" "$alvo_unix" --uma-vez) >"$tmp/segundo.log" 2>&1 || codigo=$?
[ "$codigo" -eq 3 ] || falhar "a second companion in the same folder ended with $codigo, not 3"
[ "$(contar historico "$desde" 'já está em execução nesta pasta; esta cópia termina.')" -eq 1 ] ||
  falhar "the second companion did not say in the history why it ended: $(linhas_historico | tail -3)"
echo "a second companion: exit code 3, and why in the history"

# "Ver histórico" in the icon's menu opens the history in the system's editor for text files,
# whose window is named after the file. Every Windows has ".txt" as a "txtfile", opened by
# Notepad; a new Wine prefix has the "txtfile" command but not the extension's entry, which the
# run adds where Windows has it (Wine 8.0 here did not follow one under HKCU's classes).
"$wine" reg add 'HKLM\Software\Classes\.txt' /ve /d txtfile /f >/dev/null 2>&1 ||
  falhar "the prefix took no .txt association"
bandeja=$(janela_de "Wine System Tray") || falhar "no notification area for the companion's icon"
eval "$(xdotool getwindowgeometry --shell "$bandeja")"
xdotool mousemove $((X + 9)) $((Y + HEIGHT / 2)) click 3
menu=$(janela_de lirovadek-vigilante) ||
  falhar "a right click on the companion's icon opened no menu"
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2)) click 1
editor=""
for _ in $(seq 300); do
  editor=$(xdotool search --onlyvisible --name 'lirovadek-vigilante-historico' 2>/dev/null | head -n1) && [ -n "$editor" ] && break
  sleep 0.1
done
[ -n "$editor" ] || falhar "\"Ver histórico\" opened no editor on the history (windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>&1 | head -5))"
echo "\"Ver histórico\": $(xdotool getwindowname "$editor")"
bloco=$(pid_de notepad.exe) && kill "$bloco"

# --- 5. the uninstaller, the companion running -------------------------------------------------
echo "== desinstalar.exe /S with the companion running, and a stuck one beside it"
# A second window of the companion's class whose process ignores WM_CLOSE, as a stuck companion
# of another working folder would: the uninstaller must end both, the stuck one once its wait is
# over, and neither may hold it.
x86_64-w64-mingw32-gcc -O1 -Wall -o "$tmp/vigilante_preso.exe" tests/wine/vigilante_preso.c
"$wine" "$tmp/vigilante_preso.exe" "$classe_vigilante" >"$tmp/preso.log" 2>&1 &
preso=$!
for _ in $(seq 200); do grep -q pronto "$tmp/preso.log" && break; sleep 0.1; done
grep -q pronto "$tmp/preso.log" || falhar "the stuck companion's window did not come up ($(cat "$tmp/preso.log"))"
t0=$(date +%s)
"$wine" "$programa/desinstalar.exe" /S
# It copies itself out of the folder and goes on from there; its last steps remove itself and
# the shortcuts.
for _ in $(seq 600); do
  [ ! -e "$programa/desinstalar.exe" ] && [ ! -e "$atalho_vigia" ] && [ ! -e "$atalho" ] && break
  sleep 0.1
done
esperar_fim "$vigia" 5 || falhar "the uninstaller left the companion running"
esperar_fim "$preso" 5 || falhar "the uninstaller left the stuck companion running"
echo "uninstalled in $(( $(date +%s) - t0 )) s"
codigo=0
wait "$vigia" || codigo=$?
[ "$codigo" -eq 0 ] || falhar "the companion did not end cleanly when the uninstaller asked (exit code $codigo)"
codigo=0
wait "$preso" || codigo=$?
[ "$codigo" -eq 1 ] || falhar "the stuck companion ended with $codigo, not terminated by the uninstaller (1)"
[ ! -e "$atalho_vigia" ] || falhar "the uninstaller left the Startup shortcut"
[ ! -e "$atalho" ] || falhar "the uninstaller left the Start-menu shortcut"
[ ! -e "$atalho_guia" ] || falhar "the uninstaller left the guide's Start-menu shortcut"
[ ! -e "$programa" ] || falhar "the uninstaller left in the program's folder: $(cd "$programa" && find . | head)"
[ -f "$pasta_unix/config_path.txt" ] ||
  falhar "the uninstaller took config_path.txt away: $(ls "$pasta_unix")"
[ -f "$vigiado/VOZ_DO_BRASIL.mp3.registro" ] || falhar "the uninstaller took the episode's record away"
cmp -s "$tmp/site/voz.mp3" "$vigiado/VOZ_DO_BRASIL.mp3" || falhar "the uninstaller touched the episode"
echo "companion ended (exit code 0), the stuck one terminated (1), program and shortcuts removed, the per-user folder and the episode left"
echo "testar_windows: all passed"
