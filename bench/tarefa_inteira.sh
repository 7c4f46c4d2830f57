#!/usr/bin/env bash
# The whole job, from the press of BAIXAR to the episode in place, beside `curl -o` of the
# episode alone, in one run and against one server: Debian's nginx with TLS (a CA and a
# certificate made for this run) and HTTP/2, serving an ~800 KB download page and episodes
# from tmpfs. (Start-up is bench/inicio.sh.)
#
#   bash bench/tarefa_inteira.sh BUILD_FOLDER [OUTPUT.md]
#
# SERVIR=1 only starts the server and content, prints where, and waits (for profiling by hand).
# PARES (default 7) sets how many program/curl pairs each case runs; the order within a pair
# alternates. Prints one table and writes it into OUTPUT.md (default docs/performance.md),
# between the markers there.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tarefa_inteira.sh BUILD_FOLDER [OUTPUT.md]}" && pwd)
saida=${2:-$raiz/docs/performance.md}
pares=${PARES:-7}
driver=$build/bench/bench_tarefa
[ -x "$driver" ] || { echo "no $driver: build with -DLIROVADEK_BENCH=ON" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=$build
tmp=$(mktemp -d "$base/lirovadek-bench.XXXXXX")
nginx_pid=
limpar() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap limpar EXIT

# --- certificates: a throwaway CA and a server certificate for 127.0.0.1 -------------------
mkdir -p "$tmp/tls" "$tmp/www/audio" "$tmp/www/programas" "$tmp/destino" "$tmp/trabalho" "$tmp/curl"
(
  cd "$tmp/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=LirovaDek bench CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > ext.cnf
  openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 \
    -extfile ext.cnf 2>/dev/null
)

# --- content: the page (link near the top, or at the very end) and the episodes -------------
pagina() {  # link_no_topo|link_no_fim episode
  local onde=$1 ep=$2
  {
    printf '<!DOCTYPE html>\n<html lang="pt-br"><head><meta charset="utf-8"><title>A Voz do Brasil - download</title>\n'
    for i in $(seq 1 120); do printf '<link rel="stylesheet" href="/static/css/estilo-%d.css">\n' "$i"; done
    printf '</head><body><nav>\n'
    for i in $(seq 1 150); do printf '<a href="/programas/programa-%d">Programa %d</a>\n' "$i" "$i"; done
    printf '</nav><main>\n'
    [ "$onde" = link_no_topo ] && printf '<div class="episodio"><a href="/audio/%s" download>Baixar o episódio de hoje</a></div>\n' "$ep"
    for i in $(seq 1 4200); do
      printf '<article class="item"><h3><a href="/noticias/%d.html">Notícia %d</a></h3><p>Texto da notícia com acentuação, números e &amp; entidades, para que o leitor tenha trabalho.</p></article>\n' "$i" "$i"
    done
    [ "$onde" = link_no_fim ] && printf '<div class="episodio"><a href="/audio/%s" download>Baixar o episódio de hoje</a></div>\n' "$ep"
    printf '</main></body></html>\n'
  }
}
declare -A tamanho=([100m]=$((100 << 20)) [1g]=$((1 << 30)))
for ep in 100m 1g; do
  head -c "${tamanho[$ep]}" /dev/urandom > "$tmp/www/audio/voz_$ep.mp3"
  for onde in link_no_topo link_no_fim; do
    pagina "$onde" "voz_$ep.mp3" > "$tmp/www/programas/${onde}_$ep.html"
  done
done
bytes_pagina=$(stat -c %s "$tmp/www/programas/link_no_topo_100m.html")

# --- nginx, as this user, on a free port ---------------------------------------------------
usuario=
[ "$(id -u)" -eq 0 ] && usuario="user $(id -un) $(id -gn);"
iniciar_nginx() {  # port
  cat > "$tmp/nginx.conf" <<EOF
$usuario
daemon off;
worker_processes 1;
pid $tmp/nginx.pid;
error_log $tmp/error.log warn;
events { worker_connections 256; }
http {
  types { text/html html; audio/mpeg mp3; }
  default_type application/octet-stream;
  client_body_temp_path $tmp/cb; proxy_temp_path $tmp/px; fastcgi_temp_path $tmp/fc;
  uwsgi_temp_path $tmp/uw; scgi_temp_path $tmp/sc;
  log_format medida '\$connection \$ssl_session_reused \$server_protocol "\$request" \$status \$body_bytes_sent';
  access_log $tmp/access.log medida;
  sendfile on;
  server {
    listen 127.0.0.1:$1 ssl http2;
    server_name 127.0.0.1;
    ssl_certificate $tmp/tls/srv.pem;
    ssl_certificate_key $tmp/tls/srv.key;
    root $tmp/www;
  }
}
EOF
  nginx -p "$tmp" -c "$tmp/nginx.conf" 2>>"$tmp/error.log" &
  nginx_pid=$!
  for _ in $(seq 1 50); do
    curl -s -o /dev/null --cacert "$tmp/tls/ca.pem" "https://127.0.0.1:$1/programas/link_no_topo_100m.html" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; nginx_pid=
  return 1
}
porta=
for _ in $(seq 1 20); do
  p=$((20000 + RANDOM % 40000))
  if iniciar_nginx "$p"; then porta=$p; break; fi
done
[ -n "$porta" ] || { echo "nginx did not start:" >&2; cat "$tmp/error.log" >&2; exit 1; }
origem="https://127.0.0.1:$porta"

if [ -n "${SERVIR:-}" ]; then  # keep the server up for profiling by hand, until interrupted
  echo "serving $origem from $tmp/www (CA: $tmp/tls/ca.pem); pages: $(ls "$tmp/www/programas" | tr '\n' ' ')" >&2
  wait "$nginx_pid"
  exit 0
fi

# --- runs ----------------------------------------------------------------------------------
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
campo() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
linhas_log() { wc -l < "$tmp/access.log"; }

declare -A dados  # "case metric" -> values, one a line
juntar() { dados["$1"]+="$2"$'\n'; }

rodar_programa() {  # case page episode
  rm -f "$tmp/destino/"*
  local antes depois r
  antes=$(linhas_log)
  r=$(cd "$tmp/trabalho" && "$driver" tarefa "127.0.0.1:$porta" "$tmp/tls/ca.pem" \
        "$origem/programas/$2.html" "$tmp/destino")
  depois=$(linhas_log)
  [[ $r == *'OK!'* ]] || { echo "program run failed: $r" >&2; exit 1; }
  cmp -s "$tmp/destino/VOZ_DO_BRASIL.mp3" "$tmp/www/audio/$3" ||
    { echo "program saved a different file" >&2; exit 1; }
  local log
  log=$(sed -n "$((antes + 1)),${depois}p" "$tmp/access.log")
  juntar "$1 prog_parede" "$(campo parede_s "$r")"
  juntar "$1 prog_cpu" "$(campo cpu_s "$r")"
  juntar "$1 prog_rss" "$(( $(campo rss_pico_kib "$r") - $(campo rss_antes_kib "$r") ))"
  juntar "$1 prog_anon" "$(campo anon_mais_kib "$r")"
  juntar "$1 prog_arquivos" "$(campo arquivos_mais_kib "$r")"
  juntar "$1 prog_pausa" "$(campo pausa_ui_ms "$r")"
  juntar "$1 prog_barra" "$(campo mudancas_barra "$r")"
  juntar "$1 conexoes" "$(awk '{print $1}' <<<"$log" | sort -u | wc -l)"
  juntar "$1 handshakes" "$(awk '$2 == "." {print $1}' <<<"$log" | sort -u | wc -l)"
  juntar "$1 protocolo" "$(awk '/\.mp3/ {print $3}' <<<"$log")"
  juntar "$1 bytes_pagina" "$(awk '/\.html/ {print $NF}' <<<"$log")"
}

rodar_curl() {  # case episode
  rm -f "$tmp/curl/"*
  local r
  r=$("$driver" medir curl -sS --cacert "$tmp/tls/ca.pem" -o "$tmp/curl/$2" "$origem/audio/$2")
  [ "$(campo status "$r")" = 0 ] || { echo "curl failed: $r" >&2; exit 1; }
  juntar "$1 curl_parede" "$(campo parede_s "$r")"
  juntar "$1 curl_cpu" "$(campo cpu_s "$r")"
  juntar "$1 curl_rss" "$(campo rss_pico_kib "$r")"
}

casos=("100m link_no_topo" "1g link_no_topo" "100m link_no_fim")
for caso in "${casos[@]}"; do
  read -r ep onde <<<"$caso"
  echo "running: $ep episode, page with the $onde ($pares pairs)" >&2
  for i in $(seq 1 "$pares"); do
    if (( i % 2 )); then
      rodar_programa "$caso" "${onde}_$ep" "voz_$ep.mp3"; rodar_curl "$caso" "voz_$ep.mp3"
    else
      rodar_curl "$caso" "voz_$ep.mp3"; rodar_programa "$caso" "${onde}_$ep" "voz_$ep.mp3"
    fi
  done
  rm -f "$tmp/destino/"* "$tmp/curl/"*
done

# --- the table -----------------------------------------------------------------------------
# median, min and max of a column of numbers
resumo() { grep -v '^$' | sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                           printf "%s %s %s", m, v[1], v[NR]}'; }
mediana() { resumo | awk '{print $1}'; }
fmt() {  # unit-scaled "median (min–max)"; $1 = factor, $2 = decimals
  resumo | awk -v f="$1" -v d="$2" '{printf "%.*f (%.*f–%.*f)", d, $1 * f, d, $2 * f, d, $3 * f}'
}
razao() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f×", a / b}'; }

tabela() {
  echo "| Case | Program: press → file in place, s | curl -o, s | Ratio | Program CPU, s | curl CPU, s | Ratio | Peak RSS growth during the job, MiB | of which at the end: anonymous / library pages, MiB | curl peak RSS, MiB | Longest UI stall, ms | Bar changes | TLS connections / full handshakes | Page bytes sent |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for caso in "${casos[@]}"; do
    read -r ep onde <<<"$caso"
    local pp pc cp cc
    pp=$(mediana <<<"${dados[$caso prog_parede]}"); pc=$(mediana <<<"${dados[$caso curl_parede]}")
    cp=$(mediana <<<"${dados[$caso prog_cpu]}"); cc=$(mediana <<<"${dados[$caso curl_cpu]}")
    printf '| %s, %s (%s) | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %s / %s | %s |\n' \
      "$ep" "${onde//_/ }" "$(grep -v '^$' <<<"${dados[$caso protocolo]}" | sort -u | tr '\n' ' ' | sed 's/ $//')" \
      "$(fmt 1 3 <<<"${dados[$caso prog_parede]}")" "$(fmt 1 3 <<<"${dados[$caso curl_parede]}")" \
      "$(razao "$pp" "$pc")" \
      "$(fmt 1 3 <<<"${dados[$caso prog_cpu]}")" "$(fmt 1 3 <<<"${dados[$caso curl_cpu]}")" \
      "$(razao "$cp" "$cc")" \
      "$(fmt 0.0009765625 2 <<<"${dados[$caso prog_rss]}")" \
      "$(mediana <<<"${dados[$caso prog_anon]}" | awk '{printf "%.2f", $1 / 1024}')" \
      "$(mediana <<<"${dados[$caso prog_arquivos]}" | awk '{printf "%.2f", $1 / 1024}')" \
      "$(fmt 0.0009765625 1 <<<"${dados[$caso curl_rss]}")" \
      "$(fmt 1 1 <<<"${dados[$caso prog_pausa]}")" "$(fmt 1 0 <<<"${dados[$caso prog_barra]}")" \
      "$(fmt 1 0 <<<"${dados[$caso conexoes]}")" "$(fmt 1 0 <<<"${dados[$caso handshakes]}")" \
      "$(fmt 1 0 <<<"${dados[$caso bytes_pagina]}")"
  done
  echo
  echo "Medians of $pares pairs, (min–max). Page: $bytes_pagina bytes. Machine: $(nproc) CPUs," \
       "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)," \
       "$(curl --version | head -1 | cut -d' ' -f1-2), $(nginx -v 2>&1 | cut -d' ' -f3)," \
       "Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo '?')," \
       "files on $(df --output=fstype "$tmp" | tail -1) ($base), $(date -u +%Y-%m-%d)."
}
resultado=$(tabela)
echo "$resultado"

if [ -f "$saida" ] && grep -q '<!-- tabela -->' "$saida"; then
  printf '%s\n' "$resultado" > "$tmp/tabela.md"
  awk -v f="$tmp/tabela.md" '
    /<!-- tabela -->/ {print; while ((getline l < f) > 0) print l; pular = 1; next}
    /<!-- \/tabela -->/ {pular = 0}
    !pular {print}' "$saida" > "$tmp/saida.md"
  cp "$tmp/saida.md" "$saida"
else
  mkdir -p "$(dirname "$saida")"
  printf '# Performance\n\n<!-- tabela -->\n%s\n<!-- /tabela -->\n' "$resultado" > "$saida"
fi
echo "written to $saida" >&2
