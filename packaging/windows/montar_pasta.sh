#!/usr/bin/env bash
# Lays out the Windows program's folder (what the ZIP and the installer carry) and zips it:
#
#   LirovaDek Sync/
#     lirovadek-sync.exe lirovadek-vigilante.exe   (the window program, the companion)
#     Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcurl.dll zlib1.dll
#     libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll      (MinGW's runtime, stripped)
#     platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
#     resources/   favicon.ico, Inter-Regular, Inter-Bold, Inter-LICENCA.txt (the OFL)
#     LICENCAS/    the licences of what is shipped, and how to get Qt's source
#     guia-da-estacao.html   the station's guide (the Start menu's "Guia da estação")
#
# Then every import of every .exe and .dll in it must be a DLL of the folder or of Windows
# itself; anything else fails the packaging, since the program would not start on a machine
# without it. Run by the pasta_windows target (cmake/pacote_windows.cmake):
#
#   montar_pasta.sh EXE FOLDER ZIP PREFIX CXX INTER_FOLDER INTER_LICENCE COMPANION_EXE GUIDE_HTML
#
# The two programs are signed by assinar.sh when a certificate is given (LIROVADEK_PFX).
# Needs MinGW-w64's binutils, zip and wrestool (icoutils).
set -euo pipefail
[ $# -eq 9 ] || { echo "usage: montar_pasta.sh EXE FOLDER ZIP PREFIX CXX INTER_FOLDER INTER_LICENCE COMPANION_EXE GUIDE_HTML" >&2; exit 2; }
exe=$1 pasta=$2 zip=$3 prefixo=$4 cxx=$5 pasta_inter=$6 licenca_inter=$7 companheiro=$8 guia=$9
fontes=$(cd "$(dirname "$0")/../.." && pwd)
alvo=x86_64-w64-mingw32
strip=$alvo-strip
objdump=$alvo-objdump

falha() { echo "montar_pasta: $*" >&2; exit 1; }

inter=()
for nome in Inter-Regular Inter-Bold; do
  achado=""
  for ext in otf ttf; do
    [ -f "$pasta_inter/$nome.$ext" ] && { achado="$pasta_inter/$nome.$ext"; break; }
  done
  [ -n "$achado" ] || falha "Inter not found: the package carries $nome (.otf or .ttf) from \
LIROVADEK_PASTA_INTER ($pasta_inter); on Debian install fonts-inter, or configure with \
-DLIROVADEK_PASTA_INTER=<folder>"
  inter+=("$achado")
done
[ -f "$licenca_inter" ] || falha "Inter's licence not found at LIROVADEK_LICENCA_INTER ($licenca_inter)"

versoes="$prefixo/../versoes.txt"
licencas="$prefixo/../licencas"
[ -f "$versoes" ] && [ -d "$licencas" ] ||
  falha "$prefixo is not a prefix of scripts/dependencias_windows.sh (no versoes.txt, licencas/)"

# Built beside the final folder and renamed into place, so a failure leaves no half folder.
novo="$pasta.novo"
rm -rf "$novo"
mkdir -p "$novo/platforms" "$novo/styles" "$novo/imageformats" "$novo/resources" "$novo/LICENCAS"

cp "$exe" "$novo/lirovadek-sync.exe"
cp "$companheiro" "$novo/lirovadek-vigilante.exe"
for dll in Qt6Core Qt6Gui Qt6Widgets libcurl zlib1; do
  cp "$prefixo/bin/$dll.dll" "$novo/"
done
cp "$prefixo/plugins/platforms/qwindows.dll" "$novo/platforms/"
cp "$prefixo/plugins/styles/qwindowsvistastyle.dll" "$novo/styles/"
cp "$prefixo/plugins/imageformats/qico.dll" "$novo/imageformats/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  origem=$("$cxx" -print-file-name="$dll")
  [ -f "$origem" ] || falha "$cxx does not know where its $dll is"
  cp "$origem" "$novo/"
done
# Debug symbols stay out: the runtime's libstdc++ alone is 24 MB with them.
find "$novo" -name '*.dll' -o -name '*.exe' | while read -r f; do
  "$strip" --strip-unneeded "$f"
done

# Signed once stripped (a signature covers the bytes as shipped), when a certificate is given.
bash "$fontes/packaging/windows/assinar.sh" "$novo/lirovadek-sync.exe" "$novo/lirovadek-vigilante.exe"

cp "$fontes/resources/favicon.ico" "${inter[@]}" "$novo/resources/"
[ -f "$guia" ] || falha "the station's guide ($guia) is missing: build the lirovadek_guia target"
cp "$guia" "$novo/guia-da-estacao.html"
cp "$licenca_inter" "$novo/resources/Inter-LICENCA.txt"

# Licences of what is shipped.
l="$novo/LICENCAS"
cp "$licencas/curl-COPYING.txt" "$licencas/zlib-LICENSE.txt" "$l/"
cp "$licenca_inter" "$l/Inter-OFL.txt"
cp "$licencas/qt/LGPL-3.0-only.txt" "$l/Qt-LGPL-3.0.txt"
cp "$licencas/qt/GPL-3.0-only.txt" "$l/Qt-GPL-3.0.txt"
if [ -d "$licencas/qt/3rdparty" ]; then
  cp -r "$licencas/qt/3rdparty" "$l/Qt-terceiros"
fi
for doc in gcc-mingw-w64-base mingw-w64-common; do
  [ -f "/usr/share/doc/$doc/copyright" ] && cp "/usr/share/doc/$doc/copyright" "$l/$doc-copyright.txt"
done
versao_qt=$(sed -n 's/^qt6-base //p' "$versoes")
{
  echo "LirovaDek Sync usa as bibliotecas abaixo, distribuídas com ele sob as suas próprias licenças."
  echo
  echo "Qt 6 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll e os plugins em platforms/, styles/ e"
  echo "imageformats/): The Qt Company Ltd. e outros, sob a GNU LGPL versão 3 (Qt-LGPL-3.0.txt,"
  echo "que se apoia na GPL versão 3, Qt-GPL-3.0.txt). O Qt está em DLLs separadas, que podem ser"
  echo "trocadas por outras compatíveis, compiladas a partir do mesmo código ou de um modificado."
  echo "O código-fonte usado é o pacote-fonte do Debian qt6-base, versão $versao_qt, sem"
  echo "outras modificações; obtenha-o com \`apt-get source qt6-base=$versao_qt\` num Debian 12"
  echo "ou em https://snapshot.debian.org/package/qt6-base/. O código de terceiros que o Qt inclui"
  echo "tem as suas licenças em Qt-terceiros/."
  echo
  echo "libcurl (libcurl.dll): Daniel Stenberg e outros, licença em curl-COPYING.txt."
  echo "zlib (zlib1.dll): Jean-loup Gailly e Mark Adler, licença em zlib-LICENSE.txt."
  echo "Inter (resources/): The Inter Project Authors, SIL Open Font License 1.1 (Inter-OFL.txt)."
  echo "Bibliotecas de execução do GCC e do MinGW-w64 (libstdc++-6.dll, libgcc_s_seh-1.dll,"
  echo "libwinpthread-1.dll): GPL versão 3 com a GCC Runtime Library Exception e licenças do"
  echo "MinGW-w64 (gcc-mingw-w64-base-copyright.txt, mingw-w64-common-copyright.txt)."
  echo
  echo "Pacotes-fonte do Debian das bibliotecas distribuídas:"
  grep -E '^(qt6-base|curl|zlib) ' "$versoes" | sed 's/^/  /'
} >"$l/LEIA-ME.txt"

# Every import must be shipped here or be part of Windows.
windows=(advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll
         d3d11.dll d3d9.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll
         kernel32.dll mpr.dll msvcrt.dll netapi32.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll
         rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
         userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv wldap32.dll ws2_32.dll
         wtsapi32.dll)
sistema=" ${windows[*]} "
enviados=" $(find "$novo" -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z' | tr '\n' ' ') "
faltam=0
while read -r binario; do
  importa=$("$objdump" -p "$binario" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$importa" ] || falha "${binario#"$novo"/} imports nothing: objdump could not read it"
  for dll in $importa; do
    case "$dll" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    case "$enviados$sistema" in *" $dll "*) continue ;; esac
    echo "montar_pasta: ${binario#"$novo"/} imports $dll, which is neither shipped nor part of Windows" >&2
    faltam=1
  done
done < <(find "$novo" -iname '*.dll' -o -iname '*.exe')
[ "$faltam" -eq 0 ] || falha "the folder is not whole"

# The program's own resources: without them Explorer and the shortcuts show a blank icon, the
# properties no version, and Windows applies no manifest.
for programa in lirovadek-sync.exe lirovadek-vigilante.exe; do
  recursos=$(wrestool -l "$novo/$programa" || true)
  for tipo in group_icon version "type=24 "; do
    case "$recursos" in *"$tipo"*) ;; *) falha "$programa has no $tipo resource" ;; esac
  done
done

rm -rf "$pasta"
mv "$novo" "$pasta"
echo "folder: $pasta ($(du -sh "$pasta" | cut -f1))"

# The ZIP holds the folder itself, so it unpacks into "LirovaDek Sync".
rm -f "$zip"
(cd "$(dirname "$pasta")" && zip -q -r -X "$zip" "$(basename "$pasta")")
echo "zip: $zip ($(du -h "$zip" | cut -f1))"
