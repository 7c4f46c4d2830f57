#!/usr/bin/env bash
# Checks a built .deb without installing it: its files (the station's guide and its pictures
# among them), its dependencies, the validators, lintian
# (no error), the companion's systemd user unit (systemd-analyze verify), and the extracted
# program itself, started from the extracted tree under Xvfb: its
# window must show with the icon read from the extracted /usr/share/lirovadek-sync, and without
# that file it must have no icon even when the working directory holds one.
#
#   bash tests/conferir_pacote.sh build/lirovadek-sync_1.0.0_amd64.deb
set -euo pipefail

pacote=$(realpath "$1")
temp=$(mktemp -d)
xvfb=""
programa=""
encerrar() {
  [ -n "$programa" ] && kill "$programa" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$temp"
}
trap encerrar EXIT

falhas=0
conferir() {  # description, command...
  local descricao=$1
  shift
  if "$@"; then
    echo "ok    $descricao"
  else
    echo "FALHA $descricao"
    falhas=$((falhas + 1))
  fi
}

raiz="$temp/raiz"
dpkg-deb -x "$pacote" "$raiz"
id=br.com.lirovadek.sync

unidade=usr/lib/systemd/user/lirovadek-vigilante.service
for arquivo in usr/bin/lirovadek-sync usr/bin/lirovadek-vigilante $unidade \
               usr/share/lirovadek-sync/favicon.ico \
               usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
               usr/share/icons/hicolor/16x16/apps/$id.png usr/share/icons/hicolor/32x32/apps/$id.png \
               usr/share/icons/hicolor/48x48/apps/$id.png usr/share/icons/hicolor/256x256/apps/$id.png \
               usr/share/icons/hicolor/scalable/apps/$id.svg \
               usr/share/doc/lirovadek-sync/copyright usr/share/doc/lirovadek-sync/changelog.gz \
               usr/share/man/man1/lirovadek-sync.1.gz usr/share/man/man1/lirovadek-vigilante.1.gz; do
  conferir "contém /$arquivo" test -s "$raiz/$arquivo"
done
# The station's guide: the Markdown with every picture it shows, and the page made from it.
doc=usr/share/doc/lirovadek-sync
conferir "contém o guia da estação (/$doc/guia-da-estacao.md e .html)" \
  test -s "$raiz/$doc/guia-da-estacao.md" -a -s "$raiz/$doc/guia-da-estacao.html"
retratos_do_guia() {
  local r n=0
  while read -r r; do
    n=$((n + 1))
    file -b "$raiz/$doc/$r" | grep -q '^PNG image data' || { echo "      falta $r"; return 1; }
  done < <(grep -oE '\]\(guia/[^)]+\.png\)' "$raiz/$doc/guia-da-estacao.md" | sed 's/^](//; s/)$//' | sort -u)
  [ "$n" -gt 0 ]
}
conferir "o guia tem as imagens que mostra" retratos_do_guia
conferir "a página do guia traz as imagens dentro" \
  grep -q 'src="data:image/png;base64,' "$raiz/$doc/guia-da-estacao.html"
tamanho_png() { file -b "$1" | grep -q "PNG image data, $2 x $2,"; }
for t in 16 32 48 256; do
  conferir "ícone de ${t}px tem ${t}x${t}" tamanho_png "$raiz/usr/share/icons/hicolor/${t}x${t}/apps/$id.png" "$t"
done

depende=$(dpkg-deb -f "$pacote" Depends)
conferir "depende de fonts-inter" grep -qE '(^|, )fonts-inter(,|$| )' <<<"$depende"
# libcurl is loaded by name at the first job, not linked: dpkg-shlibdeps cannot find it.
conferir "depende de libcurl4" grep -qE '(^|, )libcurl4(,|$| )' <<<"$depende"
conferir "dependências calculadas do binário (Qt Widgets)" grep -q 'libqt6widgets6' <<<"$depende"
conferir "nome do arquivo: <nome>_<versão>_<arquitetura>.deb" \
  test "$(basename "$pacote")" = "lirovadek-sync_$(dpkg-deb -f "$pacote" Version)_$(dpkg --print-architecture).deb"
for binario in lirovadek-sync lirovadek-vigilante; do
  conferir "$binario sem RPATH/RUNPATH da árvore de build" \
    sh -c "! readelf -d '$raiz/usr/bin/$binario' | grep -qE 'R(UN)?PATH'"
done
conferir "lirovadek-vigilante sem Qt Gui nem Widgets (roda sem tela)" \
  sh -c "! readelf -d '$raiz/usr/bin/lirovadek-vigilante' | grep -qE 'libQt6(Gui|Widgets)'"

# The companion's user unit: in the home folder, restarted on failure, and not enabled (the
# package holds no link in a .wants folder, and no file outside /usr). systemd-analyze verify
# finds the binary and the manual page the unit names on this system: here they are the
# extracted ones, so its copy names the extracted binary and man looks in the extracted pages.
# verify reports unknown keys and bad values as warnings with exit status 0: any output fails.
conferir "unidade: WorkingDirectory=%h" grep -qx 'WorkingDirectory=%h' "$raiz/$unidade"
conferir "unidade: Restart=on-failure" grep -qx 'Restart=on-failure' "$raiz/$unidade"
conferir "unidade: ExecStart=/usr/bin/lirovadek-vigilante" \
  grep -qx 'ExecStart=/usr/bin/lirovadek-vigilante' "$raiz/$unidade"
conferir "unidade não vem ligada (nada em etc/ nem em *.wants)" \
  sh -c "[ ! -e '$raiz/etc' ] && [ -z \"\$(find '$raiz' -name '*.wants')\" ]"
mkdir -p "$temp/unidade" "$temp/execucao"
chmod 700 "$temp/execucao"
sed "s|^ExecStart=/usr/bin/|ExecStart=$raiz/usr/bin/|" "$raiz/$unidade" \
  >"$temp/unidade/lirovadek-vigilante.service"
verificar_unidade() {
  local saida
  saida=$(XDG_RUNTIME_DIR="$temp/execucao" MANPATH="$raiz/usr/share/man" \
          systemd-analyze verify --user "$temp/unidade/lirovadek-vigilante.service" 2>&1) &&
    [ -z "$saida" ] || { echo "$saida" | sed 's/^/      /'; return 1; }
}
conferir "systemd-analyze verify --user da unidade" verificar_unidade

conferir "desktop-file-validate" desktop-file-validate "$raiz/usr/share/applications/$id.desktop"
conferir "appstreamcli validate --no-net" \
  appstreamcli validate --no-net --no-color "$raiz/usr/share/metainfo/$id.metainfo.xml"
conferir "lintian sem erros" lintian --fail-on error "$pacote"

# --- The extracted program, on a real X server.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$temp/tela" 2>"$temp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$temp/tela" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$temp/tela")"

trabalho="$temp/trabalho"
mkdir -p "$trabalho/resources"

janela_do_programa() {  # prints the window's size, then the sizes in its _NET_WM_ICON
  (cd "$trabalho" && QT_QPA_PLATFORM=xcb exec "$raiz/usr/bin/lirovadek-sync") \
    >"$temp/programa.log" 2>&1 &
  programa=$!
  local janela
  janela=$(timeout 60 xdotool search --sync --onlyvisible --name '^LirovaDek Sync$' | head -n1)
  xdotool getwindowgeometry "$janela" | grep -oE 'Geometry: [0-9]+x[0-9]+' || true
  xprop -id "$janela" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | sort -u || true
  kill "$programa"
  wait "$programa" 2>/dev/null || true
  programa=""
}

vista=$(janela_do_programa)
sed 's/^/      /' <<<"$vista"
conferir "janela de 820x220" grep -qx 'Geometry: 820x220' <<<"$vista"
# The bitmaps of favicon.ico that Qt reads (its .ico reader skips the PNG-compressed 256 px one).
for t in 16 32 48; do
  conferir "janela com o ícone de ${t}px do pacote" grep -qx "Icon ($t x $t)" <<<"$vista"
done

# Without the packaged file, a copy in the working directory must not be picked up.
mv "$raiz/usr/share/lirovadek-sync/favicon.ico" "$trabalho/resources/favicon.ico"
cp "$trabalho/resources/favicon.ico" "$trabalho/favicon.ico"
sem_icone() { ! grep -q '^Icon' <<<"$1"; }
vista=$(janela_do_programa)
conferir "sem o arquivo do pacote, a janela abre" grep -qx 'Geometry: 820x220' <<<"$vista"
conferir "sem o arquivo do pacote, nenhum ícone (nem o do diretório de trabalho)" \
  sem_icone "$vista"

if [ "$falhas" -ne 0 ]; then
  echo "$falhas verificação(ões) do pacote falharam" >&2
  exit 1
fi
echo "pacote conferido: $(basename "$pacote")"
