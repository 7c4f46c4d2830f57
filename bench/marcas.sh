# Sourced by the benchmark scripts that rewrite their table in docs/performance.md.
#
# escrever_entre FILE MARKER TEXT: puts TEXT between the lines <!-- MARKER --> and
# <!-- /MARKER --> of FILE, in place of what was there. Returns 1, and leaves FILE alone, when
# FILE or the markers are missing.
escrever_entre() {
  local arquivo=$1 marca=$2 texto=$3 novo
  [ -f "$arquivo" ] && grep -qxF "<!-- $marca -->" "$arquivo" || return 1
  novo=$(mktemp)
  # The text through the environment: awk's -v would read backslashes in it as escapes.
  TEXTO_TABELA=$texto awk -v m="$marca" '
    $0 == "<!-- " m " -->" {print; print ENVIRON["TEXTO_TABELA"]; pular = 1; next}
    $0 == "<!-- /" m " -->" {pular = 0}
    !pular {print}' "$arquivo" > "$novo"
  cp "$novo" "$arquivo"
  rm -f "$novo"
}
