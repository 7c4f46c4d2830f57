#!/usr/bin/env bash
# Builds the Windows program's libraries from Debian's own source packages with MinGW-w64 (posix
# threads), into a cache outside the checkout:
#
#   ${LIROVADEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lirovadek-sync}/windows-<key>/
#     prefixo/   zlib (zlib1.dll), libcurl with Schannel (libcurl.dll), Qt's qtbase (Core, Gui,
#                Widgets, Test; the windows, offscreen and minimal platform plugins, the Windows
#                Vista style, the ico image format): what the program links and ships
#     openssl/   OpenSSL, static: only for the tests' local HTTPS server, never shipped
#     licencas/  the licences of what is shipped, and versoes.txt, the Debian source packages built
#
# The key names the versions and a digest of the build options, so changing an option gives a new
# folder and a second run rebuilds nothing. Everything is built in a temporary folder beside it
# and renamed into place only when whole: a killed run leaves no half cache.
#
#   bash scripts/dependencias_windows.sh             build what is missing; prints the prefix
#   bash scripts/dependencias_windows.sh --prefixo   print the prefix only, build nothing
#   bash scripts/dependencias_windows.sh --openssl   print OpenSSL's prefix only
#   bash scripts/dependencias_windows.sh --pasta     print the cache folder only
#
# Progress goes to standard error; standard output gets only the path asked for. Uses every core
# unless LIROVADEK_JOBS says otherwise. Needs: g++-mingw-w64-x86-64-posix, qt6-base-dev (Qt's host
# tools), cmake, ninja-build, dpkg-dev (apt-get source), make, perl.
set -euo pipefail
# The whole script is one block, read before it runs: editing it during a build (which takes
# minutes) cannot change what the running build does next.
{
alvo=x86_64-w64-mingw32
versao_qt=6.4.2
versao_curl=7.88.1
versao_zlib=1.2.13
serie_openssl=3.0   # tests only: any 3.0.x that Debian 12 offers
jobs=${LIROVADEK_JOBS:-$(nproc)}

raiz=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$raiz/cmake/mingw-w64.cmake"

# The options that make up the build. Any change here changes the key.
opcoes_zlib=(-O2)
opcoes_curl=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF
  -DENABLE_MANUAL=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_IPV6=ON
)
opcoes_qt=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF
  # Not FEATURE_opengl=OFF: that leaves dynamic OpenGL on, and the windows plugin does not build.
  -DINPUT_opengl=no
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  -DFEATURE_png=ON -DFEATURE_ico=ON -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_textmarkdownreader=OFF
  # Debian's tarball leaves out the tablet library this needs on Windows.
  -DFEATURE_tabletevent=OFF
  # direct2d stays on: without it qwindows.dll does not link.
)
opcoes_openssl=(mingw64 no-shared no-tests no-module)
revisao_receita=1   # raise when the recipe changes in a way the options above do not show

versao_compilador=$("$alvo-g++-posix" -dumpfullversion 2>/dev/null || echo ausente)
resumo=$(printf '%s\n' "$revisao_receita" "$versao_compilador" "${opcoes_zlib[*]}" \
           "${opcoes_curl[*]}" "${opcoes_qt[*]}" "${opcoes_openssl[*]}" |
         sha256sum | cut -c1-10)
chave="qt$versao_qt-curl$versao_curl-zlib$versao_zlib-openssl$serie_openssl-$resumo"
cache=${LIROVADEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lirovadek-sync}
pasta="$cache/windows-$chave"

case "${1:-}" in
  --prefixo) echo "$pasta/prefixo"; exit 0 ;;
  --openssl) echo "$pasta/openssl"; exit 0 ;;
  --pasta) echo "$pasta"; exit 0 ;;
  "") ;;
  *) echo "usage: bash scripts/dependencias_windows.sh [--prefixo|--openssl|--pasta]" >&2; exit 2 ;;
esac

diga() { echo "dependencias_windows: $*" >&2; }

if [ -f "$pasta/versoes.txt" ]; then
  diga "ready in $pasta"
  echo "$pasta/prefixo"
  exit 0
fi

command -v "$alvo-g++-posix" >/dev/null || { diga "needs g++-mingw-w64-x86-64-posix"; exit 1; }
[ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6CoreTools ] ||
  { diga "needs qt6-base-dev (Qt's host tools)"; exit 1; }

# One build per key at a time: a second caller waits for the first and then finds it done.
mkdir -p "$cache"
exec 9>"$pasta.lock"
if ! flock -n 9; then
  diga "another run is building $pasta; waiting for it"
  flock 9
fi
if [ -f "$pasta/versoes.txt" ]; then
  diga "ready in $pasta"
  echo "$pasta/prefixo"
  exit 0
fi
rm -rf "$pasta.tmp-"*   # what a killed or failed run of this key left behind
rm -rf "$pasta"         # a folder without versoes.txt was never whole
# The same for other keys (older options), unless a run is building them right now.
for velho in "$cache"/windows-*.tmp-*; do
  [ -d "$velho" ] || continue
  trava="${velho%.tmp-*}.lock"
  [ "$trava" = "$pasta.lock" ] && continue
  ( flock -n 8 && rm -rf "$velho" ) 8>>"$trava" || true
done

tmp=$(mktemp -d "$pasta.tmp-XXXXXX")
# A failed run keeps its temporary folder for a look at the logs; the next run removes it.
trap 'rc=$?; if [ $rc -eq 0 ]; then rm -rf "$tmp"; else diga "failed; logs in $tmp/obra"; fi' EXIT
fontes="$tmp/fontes"
obra="$tmp/obra"
destino="$tmp/destino"          # DESTDIR: files land in $destino$pasta, paths inside them are final
final="$destino$pasta"
mkdir -p "$fontes" "$obra" "$final/prefixo/bin" "$final/prefixo/lib" "$final/prefixo/include" \
         "$final/licencas"
inicio=$(date +%s)

# --- Debian's source packages, through a deb-src twin of the machine's own Debian entry --------
apt_dir="$tmp/apt"
mkdir -p "$apt_dir/partes" "$apt_dir/listas/partial"
gemeos=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # Debian's own entries: its archive's key, or "debian" in the address (a mirror).
  grep -qiE '^(URIs:.*debian|Signed-By:.*debian-archive-keyring)' "$f" || continue
  sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$apt_dir/partes/$(basename "$f")"
  gemeos=$((gemeos + 1))
done
if [ -f /etc/apt/sources.list ] && grep -qE '^deb[[:space:]].*debian' /etc/apt/sources.list; then
  sed -nE 's/^deb([[:space:]].*debian.*)/deb-src\1/p' /etc/apt/sources.list \
    >"$apt_dir/partes/debian-src.list"
  gemeos=$((gemeos + 1))
fi
[ "$gemeos" -gt 0 ] || { diga "no Debian entry in /etc/apt to make a deb-src twin of"; exit 1; }
apt_opcoes=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/partes"
            -o "Dir::State::Lists=$apt_dir/listas" -o "Dir::Cache=$apt_dir/cache"
            -o "APT::Sandbox::User=root")
mkdir -p "$apt_dir/cache/archives/partial"
diga "reading Debian's source lists"
apt-get "${apt_opcoes[@]}" -qq update >&2

: >"$final/versoes.txt.parcial"
buscar() {  # source package, upstream version (a prefix); extracts into $fontes/<package>
  local pacote=$1 upstream=$2 versoes v
  versoes=$(apt-cache "${apt_opcoes[@]}" showsrc "$pacote" | sed -n 's/^Version: //p' |
            sort -u -r -V)
  [ -n "$versoes" ] || { diga "Debian offers no source of $pacote"; exit 1; }
  mkdir -p "$fontes/$pacote"
  # The newest revision of the version the key names; an older one of it if the mirror lacks it.
  for v in $versoes; do
    case "${v#*:}" in
      "$upstream".*|"$upstream"+*|"$upstream"-*) ;;
      *) continue ;;
    esac
    if (cd "$fontes/$pacote" &&
        apt-get "${apt_opcoes[@]}" -qq source "$pacote=$v" >"$fontes/$pacote.log" 2>&1); then
      echo "$pacote $v" >>"$final/versoes.txt.parcial"
      diga "got $pacote $v"
      return
    fi
    grep -E '^(E|W):' "$fontes/$pacote.log" >&2 || true
    rm -rf "${fontes:?}/$pacote"/*
    diga "$pacote $v could not be fetched; trying an older revision of $upstream"
  done
  diga "Debian offers $pacote only as: $(echo $versoes); this build needs $upstream"
  exit 1
}
buscar zlib "$versao_zlib"
buscar curl "$versao_curl"
buscar qt6-base "$versao_qt"
buscar openssl "$serie_openssl"
arvore() { find "$fontes/$1" -mindepth 1 -maxdepth 1 -type d | head -n1; }

prefixo="$final/prefixo"

# --- zlib: zlib1.dll and its import library -----------------------------------------------------
# Debian's tarball has no win32/ folder (and so none of zlib's own MinGW build), so the library
# is compiled here directly; MinGW exports every symbol of a DLL without a .def file.
diga "building zlib"
z=$(arvore zlib)
mkdir -p "$obra/zlib"
for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
         inftrees trees uncompr zutil; do
  echo "$alvo-gcc-posix ${opcoes_zlib[*]} -c '$z/$c.c' -o '$obra/zlib/$c.o'"
done | xargs -P "$jobs" -I{} sh -c '{}'
"$alvo-gcc-posix" -shared -o "$prefixo/bin/zlib1.dll" "$obra/zlib/"*.o \
  -Wl,--out-implib,"$prefixo/lib/libz.dll.a" -s
cp "$z/zlib.h" "$z/zconf.h" "$prefixo/include/"
cp "$z/LICENSE" "$final/licencas/zlib-LICENSE.txt" 2>/dev/null ||
  sed -n '/Copyright (C)/,/\*\//p' "$z/zlib.h" >"$final/licencas/zlib-LICENSE.txt"

# --- libcurl with Schannel, Windows' own TLS and certificate store --------------------------------
diga "building libcurl"
c=$(arvore curl)
# Debian's last two patches turn the tree into its GnuTLS and NSS flavours; its own build takes
# them off for the OpenSSL flavour, and so does this one.
(cd "$c" && patch -R -p1 -s <debian/patches/99_nss.patch && patch -R -p1 -s <debian/patches/90_gnutls.patch)
cmake -S "$c" -B "$obra/curl" -G Ninja --toolchain "$toolchain" \
  -DLIROVADEK_PREFIXO_WINDOWS="$prefixo" -DCMAKE_INSTALL_PREFIX="$pasta/prefixo" \
  -DZLIB_INCLUDE_DIR="$prefixo/include" -DZLIB_LIBRARY="$prefixo/lib/libz.dll.a" \
  "${opcoes_curl[@]}" >"$obra/curl.log" 2>&1 || { tail -40 "$obra/curl.log" >&2; exit 1; }
cmake --build "$obra/curl" -j "$jobs" >>"$obra/curl.log" 2>&1 || { tail -40 "$obra/curl.log" >&2; exit 1; }
DESTDIR="$destino" cmake --install "$obra/curl" >>"$obra/curl.log" 2>&1
cp "$c/COPYING" "$final/licencas/curl-COPYING.txt"

# --- qtbase: Core, Gui, Widgets, Test and the Windows plugins ------------------------------------
diga "building qtbase (the long part)"
q=$(arvore qt6-base)
cmake -S "$q" -B "$obra/qt" -G Ninja --toolchain "$toolchain" \
  -DLIROVADEK_PREFIXO_WINDOWS="$prefixo" -DCMAKE_INSTALL_PREFIX="$pasta/prefixo" \
  "${opcoes_qt[@]}" >"$obra/qt.log" 2>&1 || { tail -60 "$obra/qt.log" >&2; exit 1; }
cmake --build "$obra/qt" -j "$jobs" >>"$obra/qt.log" 2>&1 ||
  { grep -E '^FAILED|error:' "$obra/qt.log" | head -40 >&2; exit 1; }
DESTDIR="$destino" cmake --install "$obra/qt" >>"$obra/qt.log" 2>&1
mkdir -p "$final/licencas/qt"
cp "$q/LICENSES/LGPL-3.0-only.txt" "$q/LICENSES/GPL-3.0-only.txt" "$final/licencas/qt/"
# The third-party code Qt builds into its libraries, with their own licences.
for d in double-conversion easing freetype harfbuzz-ng icc libpng md4c pcre2 tinycbor zlib \
         blake2 md4 md5 rfc6234 sha1 sha3; do
  [ -d "$q/src/3rdparty/$d" ] || continue
  find "$q/src/3rdparty/$d" -maxdepth 2 -type f \
       \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -iname '*LICENSE.txt' -o -iname 'FTL.TXT' \) |
  while read -r l; do
    mkdir -p "$final/licencas/qt/3rdparty/$d"
    cp "$l" "$final/licencas/qt/3rdparty/$d/"
  done
done

# --- OpenSSL, static, for the tests' HTTPS server only ------------------------------------------
diga "building OpenSSL (tests only)"
o=$(arvore openssl)
mkdir -p "$obra/openssl"
(cd "$obra/openssl" &&
 "$o/Configure" "${opcoes_openssl[@]}" --prefix="$pasta/openssl" --libdir=lib \
   CC="$alvo-gcc-posix" CXX="$alvo-g++-posix" AR="$alvo-ar" RANLIB="$alvo-ranlib" \
   RC="$alvo-windres" >"$obra/openssl.log" 2>&1 &&
 make -j "$jobs" build_libs >>"$obra/openssl.log" 2>&1 &&
 make install_dev DESTDIR="$destino" >>"$obra/openssl.log" 2>&1) ||
  { tail -40 "$obra/openssl.log" >&2; exit 1; }

# --- whole: rename into place --------------------------------------------------------------------
mv "$final/versoes.txt.parcial" "$final/versoes.txt"
mv "$final" "$pasta"
diga "built in $(( $(date +%s) - inicio )) s: $pasta"
echo "$pasta/prefixo"
exit 0
}
