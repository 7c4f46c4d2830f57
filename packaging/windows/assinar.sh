#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, SHA-256) with osslsigncode, when the maker has a
# certificate. Settings, from the environment:
#
#   LIROVADEK_PFX            the certificate with its key, a PKCS#12 (.pfx) file
#   LIROVADEK_PFX_SENHA      a FILE holding the .pfx's password (osslsigncode reads it itself, so
#                            the password is never on a command line nor in a log); none: no password
#   LIROVADEK_TIMESTAMP_URL  an RFC 3161 timestamp server; none: signed without a timestamp (the
#                            signature then stops being trusted when the certificate expires)
#
#   assinar.sh FILE...   signs each file; without LIROVADEK_PFX leaves them as they are
#   assinar.sh --estado  one line saying how the files will be signed, or that they will not
#
# Called by montar_pasta.sh for the two programs, and by makensis (!uninstfinalize, !finalize)
# for the uninstaller and the installer.
set -euo pipefail

falha() { echo "assinar: $*" >&2; exit 1; }

pfx=${LIROVADEK_PFX:-}
senha=${LIROVADEK_PFX_SENHA:-}
carimbo=${LIROVADEK_TIMESTAMP_URL:-}

if [ "${1:-}" = --estado ]; then
  if [ -z "$pfx" ]; then
    echo "Windows files: UNSIGNED (no certificate: set LIROVADEK_PFX and LIROVADEK_PFX_SENHA to sign)"
  elif [ -z "$carimbo" ]; then
    echo "Windows files: signed with $pfx, WITHOUT a timestamp (no LIROVADEK_TIMESTAMP_URL)"
  else
    echo "Windows files: signed with $pfx, timestamped by $carimbo"
  fi
  exit 0
fi
[ -n "$pfx" ] || exit 0

command -v osslsigncode >/dev/null || falha "osslsigncode is missing (Debian: apt-get install osslsigncode)"
[ -f "$pfx" ] || falha "LIROVADEK_PFX ($pfx) is not a file"
opcoes=(-pkcs12 "$pfx" -h sha256 -n "LirovaDek Sync" -i "https://lirovadek.com.br/")
if [ -n "$senha" ]; then
  [ -f "$senha" ] || falha "LIROVADEK_PFX_SENHA ($senha) is not a file: it names the file holding the password"
  opcoes+=(-readpass "$senha")
fi
[ -n "$carimbo" ] && opcoes+=(-ts "$carimbo")

for arquivo in "$@"; do
  [ -f "$arquivo" ] || falha "$arquivo does not exist"
  assinado="$arquivo.assinado"
  rm -f "$assinado"
  # osslsigncode's own output names the files; kept out of the build log unless it fails.
  if ! saida=$(osslsigncode sign "${opcoes[@]}" -in "$arquivo" -out "$assinado" 2>&1); then
    rm -f "$assinado"
    falha "osslsigncode could not sign $arquivo: $saida"
  fi
  mv -f "$assinado" "$arquivo"
  echo "signed: $(basename "$arquivo")"
done
