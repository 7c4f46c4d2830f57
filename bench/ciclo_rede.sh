#!/usr/bin/env bash
# Page bytes per skipped watchdog cycle, as a link with a real link's socket buffers sees them.
# Two network namespaces of this script's own, joined by a veth pair, with tcp_rmem/tcp_wmem
# set inside them (16 KiB default, 64 KiB at most; loopback's megabyte buffers would let nginx
# put the whole page in flight before the client stops reading); Debian's nginx with TLS in one,
# serving the ~800 KB download page over HTTP/1.1 and over HTTP/2, with its ETag and
# Last-Modified and without them; the engine's own watchdog cycles in the other, the episode
# already in the folder, so that every cycle skips. What the server sent is counted twice:
# nginx's $bytes_sent per request, and the client interface's counters per cycle (everything a
# link carries: TCP/IP, the TLS handshake, HTTP).
#
#   bash bench/ciclo_rede.sh BUILD_FOLDER [OUTPUT.md]
#
# Needs root for the namespaces (runs itself through sudo otherwise). CICLOS (default 31) sets
# the cycles per case; the first cycle of each case is the first of a new engine, which asks
# plainly, and the figures are those of the others. BUFFERS sets tcp_rmem/tcp_wmem. Prints one
# table and writes it into OUTPUT.md (default docs/performance.md), between its markers.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/bench/marcas.sh"
build=$(cd "${1:?usage: ciclo_rede.sh BUILD_FOLDER [OUTPUT.md]}" && pwd)
saida=${2:-$raiz/docs/performance.md}
case $saida in /*) ;; *) saida=$PWD/$saida ;; esac
ciclos=${CICLOS:-31}
buffers=${BUFFERS:-"4096 16384 65536"}
driver=$build/bench/bench_ciclo
[ -x "$driver" ] || { echo "no $driver: build with -DLIROVADEK_BENCH=ON" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  exec sudo CICLOS="$ciclos" BUFFERS="$buffers" bash "$0" "$build" "$saida"
fi

ns_srv=lirovadek-srv-$$
ns_cli=lirovadek-cli-$$
ip_srv=10.253.77.1
ip_cli=10.253.77.2
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=$build
tmp=$(mktemp -d "$base/lirovadek-ciclo.XXXXXX")
nginx_pid=
limpar() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  ip netns del "$ns_cli" 2>/dev/null || true
  ip netns del "$ns_srv" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpar EXIT

# --- the link: two namespaces, a veth pair, small socket buffers in both ------------------
ip netns add "$ns_srv"
ip netns add "$ns_cli"
ip -n "$ns_srv" link add vsrv type veth peer name vcli netns "$ns_cli"
ip -n "$ns_srv" addr add "$ip_srv/30" dev vsrv
ip -n "$ns_cli" addr add "$ip_cli/30" dev vcli
for ns in "$ns_srv" "$ns_cli"; do
  ip -n "$ns" link set lo up
  ip netns exec "$ns" sysctl -qw net.ipv4.tcp_rmem="$buffers" net.ipv4.tcp_wmem="$buffers"
done
ip -n "$ns_srv" link set vsrv up
ip -n "$ns_cli" link set vcli up

# --- certificates for the server's address ------------------------------------------------
mkdir -p "$tmp/tls" "$tmp/www/com" "$tmp/www/sem" "$tmp/destino"
(
  cd "$tmp/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=LirovaDek bench CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj "/CN=$ip_srv" 2>/dev/null
  printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\n' "$ip_srv" > ext.cnf
  openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 \
    -extfile ext.cnf 2>/dev/null
)

# --- the page: the whole-job benchmark's, with the episode's link near the top --------------
{
  printf '<!DOCTYPE html>\n<html lang="pt-br"><head><meta charset="utf-8"><title>A Voz do Brasil - download</title>\n'
  for i in $(seq 1 120); do printf '<link rel="stylesheet" href="/static/css/estilo-%d.css">\n' "$i"; done
  printf '</head><body><nav>\n'
  for i in $(seq 1 150); do printf '<a href="/programas/programa-%d">Programa %d</a>\n' "$i" "$i"; done
  printf '</nav><main>\n'
  printf '<div class="episodio"><a href="/audio/voz_100m.mp3" download>Baixar o episódio de hoje</a></div>\n'
  for i in $(seq 1 4200); do
    printf '<article class="item"><h3><a href="/noticias/%d.html">Notícia %d</a></h3><p>Texto da notícia com acentuação, números e &amp; entidades, para que o leitor tenha trabalho.</p></article>\n' "$i" "$i"
  done
  printf '</main></body></html>\n'
} > "$tmp/www/com/pagina.html"
cp "$tmp/www/com/pagina.html" "$tmp/www/sem/pagina.html"
bytes_pagina=$(stat -c %s "$tmp/www/com/pagina.html")
posicao_link=$(grep -bo 'voz_100m.mp3' "$tmp/www/com/pagina.html" | head -1 | cut -d: -f1)
echo "EPISODIO JA NA PASTA" > "$tmp/destino/VOZ_DO_BRASIL.mp3"

# --- nginx in the server's namespace: 8443 HTTP/1.1, 8444 HTTP/2 --------------------------
# Under /sem/ the page goes out with neither ETag nor Last-Modified, so the program asks plainly
# every time, as it did before it sent validators.
servidor() {  # port, listen flags
  printf '  server {\n    listen %s:%s %s;\n    server_name %s;\n' "$ip_srv" "$1" "$2" "$ip_srv"
  printf '    ssl_certificate %s;\n    ssl_certificate_key %s;\n' "$tmp/tls/srv.pem" "$tmp/tls/srv.key"
  printf '    root %s;\n' "$tmp/www"
  printf '    location /sem/ { etag off; if_modified_since off; add_header Last-Modified ""; }\n  }\n'
}
{
  echo "user $(id -un) $(id -gn);"
  echo "daemon off;"
  echo "worker_processes 1;"
  echo "pid $tmp/nginx.pid;"
  echo "error_log $tmp/error.log warn;"
  echo "events { worker_connections 256; }"
  echo "http {"
  echo "  types { text/html html; }"
  echo "  default_type application/octet-stream;"
  echo "  client_body_temp_path $tmp/cb; proxy_temp_path $tmp/px; fastcgi_temp_path $tmp/fc;"
  echo "  uwsgi_temp_path $tmp/uw; scgi_temp_path $tmp/sc;"
  echo "  log_format medida '\$server_port \$server_protocol \"\$request\" \$status \$bytes_sent';"
  echo "  access_log $tmp/access.log medida;"
  echo "  sendfile on;"
  servidor 8443 ssl
  servidor 8444 "ssl http2"
  echo "}"
} > "$tmp/nginx.conf"
ip netns exec "$ns_srv" nginx -p "$tmp" -c "$tmp/nginx.conf" 2>>"$tmp/error.log" &
nginx_pid=$!
pronto=
for _ in $(seq 1 50); do
  if ip netns exec "$ns_cli" curl -s -o /dev/null --cacert "$tmp/tls/ca.pem" "https://$ip_srv:8444/com/pagina.html"; then
    pronto=1
    break
  fi
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$pronto" ] || { echo "nginx did not start:" >&2; cat "$tmp/error.log" >&2; exit 1; }
# The two kinds of page, as the program will see them.
cabecalhos=$(ip netns exec "$ns_cli" curl -sI --cacert "$tmp/tls/ca.pem" "https://$ip_srv:8443/com/pagina.html")
grep -qi '^etag:' <<<"$cabecalhos" && grep -qi '^last-modified:' <<<"$cabecalhos" ||
  { echo "no validators under /com/: $cabecalhos" >&2; exit 1; }
cabecalhos=$(ip netns exec "$ns_cli" curl -sI --cacert "$tmp/tls/ca.pem" "https://$ip_srv:8443/sem/pagina.html")
if grep -qiE '^(etag|last-modified):' <<<"$cabecalhos"; then
  echo "validators left under /sem/: $cabecalhos" >&2
  exit 1
fi
: > "$tmp/access.log"

# --- runs ----------------------------------------------------------------------------------
# median, min and max of a column of numbers
resumo() { grep -v '^$' | sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                           printf "%s %s %s", m, v[1], v[NR]}'; }
fmt() { resumo | awk '{printf "%\047d (%\047d–%\047d)", $1, $2, $3}'; }  # with thousands separators
mediana() { resumo | awk '{print $1}'; }
declare -A nginx_bytes rx tx ms status primeira protocolo
casos=("8443 sem" "8443 com" "8444 sem" "8444 com")
for caso in "${casos[@]}"; do
  read -r porta tipo <<<"$caso"
  echo "running: port $porta, page $tipo validators, $ciclos cycles" >&2
  antes=$(wc -l < "$tmp/access.log")
  medidas=$(cd "$tmp" && LC_ALL=C.UTF-8 ip netns exec "$ns_cli" "$driver" "$ip_srv:$porta" "$tmp/tls/ca.pem" \
              "https://$ip_srv:$porta/$tipo/pagina.html" "$tmp/destino" "$ciclos" vcli)
  log=$(sed -n "$((antes + 1)),\$p" "$tmp/access.log")
  [ "$(wc -l <<<"$log")" -eq "$ciclos" ] || { echo "expected $ciclos page requests, got: $log" >&2; exit 1; }
  if grep -q '\.mp3' <<<"$log"; then echo "a cycle asked for the episode" >&2; exit 1; fi
  primeira[$caso]=$(head -1 <<<"$log" | awk '{print $NF}')
  nginx_bytes[$caso]=$(tail -n +2 <<<"$log" | awk '{print $NF}')
  status[$caso]=$(tail -n +2 <<<"$log" | awk '{print $(NF - 1)}' | sort -u | tr '\n' ' ' | sed 's/ $//')
  protocolo[$caso]=$(awk '{print $2}' <<<"$log" | sort -u | tr '\n' ' ' | sed 's/ $//')
  rx[$caso]=$(tail -n +2 <<<"$medidas" | sed -n 's/.* rx=\([0-9]*\).*/\1/p')
  tx[$caso]=$(tail -n +2 <<<"$medidas" | sed -n 's/.* tx=\([0-9]*\).*/\1/p')
  ms[$caso]=$(tail -n +2 <<<"$medidas" | sed -n 's/.* ms=\([0-9.]*\).*/\1/p')
done

# --- the table -----------------------------------------------------------------------------
tabela() {
  echo "| Protocol | Page sent with | A skipped cycle gets | Bytes received at the client's interface (TCP/IP, TLS handshake, HTTP) | vs. without validators | Page bytes sent by nginx (\`\$bytes_sent\`) | Bytes the client sent | 720 skipped cycles (a day), MB received | Cycle, ms |"
  echo "|---|---|---|---|---|---|---|---|---|"
  local caso porta tipo base_caso
  for caso in "${casos[@]}"; do
    read -r porta tipo <<<"$caso"
    base_caso="$porta sem"
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
      "${protocolo[$caso]}" \
      "$([ "$tipo" = com ] && echo "ETag, Last-Modified" || echo "neither (a plain request, as before)")" \
      "${status[$caso]}" \
      "$(fmt <<<"${rx[$caso]}")" \
      "$(awk -v a="$(mediana <<<"${rx[$caso]}")" -v b="$(mediana <<<"${rx[$base_caso]}")" 'BEGIN {printf "%.3f×", a / b}')" \
      "$(fmt <<<"${nginx_bytes[$caso]}")" "$(fmt <<<"${tx[$caso]}")" \
      "$(mediana <<<"${rx[$caso]}" | awk '{printf "%.2f", $1 * 720 / 1e6}')" \
      "$(resumo <<<"${ms[$caso]}" | awk '{printf "%.1f (%.1f–%.1f)", $1, $2, $3}')"
  done
  echo
  echo "Medians of cycles 2–$ciclos of one engine per row, (min–max); each row's first cycle, a new" \
       "engine's plain request, is left out (nginx sent $(for c in "${casos[@]}"; do printf '%s, ' "${primeira[$c]}"; done | sed 's/, $//') bytes for it)." \
       "Page: $bytes_pagina bytes, the link at byte $posicao_link ($(awk -v a="$posicao_link" -v b="$bytes_pagina" 'BEGIN {printf "%.1f", 100 * a / b}') %)." \
       "tcp_rmem = tcp_wmem = \"$buffers\" in both namespaces, veth MTU $(ip -n "$ns_cli" -o link show vcli | sed -n 's/.* mtu \([0-9]*\).*/\1/p'), no added delay or rate limit." \
       "Machine: $(nproc) CPUs, Linux $(uname -r), $(curl --version | head -1 | cut -d' ' -f1-2), $(nginx -v 2>&1 | cut -d' ' -f3), $(date -u +%Y-%m-%d)."
}
resultado=$(tabela)
echo "$resultado"

if escrever_entre "$saida" ciclo "$resultado"; then
  echo "written to $saida" >&2
else
  echo "no <!-- ciclo --> markers in $saida: table not written" >&2
fi
