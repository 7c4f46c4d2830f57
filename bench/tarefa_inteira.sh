#!/usr/bin/env bash
# The whole job, from the press of BAIXAR to the episode in place, beside `curl -o` of the
# episode alone, in one run and against one server: Debian's nginx with TLS (a CA and a
# certificate made for this run) and HTTP/2, serving an ~800 KB download page and episodes
# from tmpfs. (Start-up is bench/inicio.sh.)
#
#   bash bench/tarefa_inteira.sh BUILD_FOLDER [OUTPUT.md]
#
# Then a link that drops: a 48 MiB episode through bench_proxy_que_cai, which resets each
# connection after 4 MiB towards the client, for one press of BAIXAR, one watchdog cycle and a
# loop of `curl -C -` (its own table, between the "queda" markers). SO_QUEDA=1 runs only that.
#
# SERVIR=1 only starts the server and content, prints where, and waits (for profiling by hand).
# PARES (default 7) sets how many program/curl pairs each case runs; the order within a pair
# alternates. Prints one table and writes it into OUTPUT.md (default docs/performance.md),
# between the markers there.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
. "$raiz/bench/marcas.sh"
build=$(cd "${1:?usage: tarefa_inteira.sh BUILD_FOLDER [OUTPUT.md]}" && pwd)
saida=${2:-$raiz/docs/performance.md}
pares=${PARES:-7}
driver=$build/bench/bench_tarefa
[ -x "$driver" ] || { echo "no $driver: build with -DLIROVADEK_BENCH=ON" >&2; exit 1; }

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=$build
tmp=$(mktemp -d "$base/lirovadek-bench.XXXXXX")
nginx_pid=
proxy_pid=
limpar() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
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
declare -A tamanho=([100m]=$((100 << 20)) [1g]=$((1 << 30)) [48m]=$((48 << 20)))
episodios=(100m 1g 48m)
[ -n "${SO_QUEDA:-}" ] && episodios=(48m)
for ep in "${episodios[@]}"; do
  head -c "${tamanho[$ep]}" /dev/urandom > "$tmp/www/audio/voz_$ep.mp3"
  for onde in link_no_topo link_no_fim; do
    pagina "$onde" "voz_$ep.mp3" > "$tmp/www/programas/${onde}_$ep.html"
  done
done
bytes_pagina=$(stat -c %s "$tmp/www/programas/link_no_topo_${episodios[0]}.html")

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
    curl -s -o /dev/null --cacert "$tmp/tls/ca.pem" "https://127.0.0.1:$1/programas/link_no_topo_${episodios[0]}.html" && return 0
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

# --- a link that drops every 4 MiB --------------------------------------------------------
# Each run is one line of $tmp/queda.txt: client wall_s link_bytes connections cut nginx_bytes
# requests presses_or_runs protocols
queda() {
  local proxy=$build/bench/bench_proxy_que_cai corte=$((4 << 20)) vezes=${PARES_QUEDA:-3}
  [ -x "$proxy" ] || { echo "no $proxy" >&2; exit 1; }
  "$proxy" "$porta" "$corte" > "$tmp/proxy.log" &
  proxy_pid=$!
  local pp=
  for _ in $(seq 1 50); do
    pp=$(sed -n 's/^porta=//p' "$tmp/proxy.log"); [ -n "$pp" ] && break; sleep 0.1
  done
  [ -n "$pp" ] || { echo "the proxy did not start" >&2; exit 1; }
  local pela_queda="https://127.0.0.1:$pp" ep=voz_48m.mp3
  : > "$tmp/queda.txt"
  local i modo r antes_p antes_n inicio fim parede corridas status
  for i in $(seq 1 "$vezes"); do
    for modo in tarefa ciclo curl; do
      rm -f "$tmp/destino/"* "$tmp/curl/"*
      antes_p=$(wc -l < "$tmp/proxy.log"); antes_n=$(linhas_log)
      if [ "$modo" = curl ]; then
        corridas=0 status=1
        inicio=$(date +%s.%N)
        while [ "$status" -ne 0 ] && [ "$corridas" -lt 100 ]; do
          corridas=$((corridas + 1)) status=0
          curl -sS -C - --http2 --cacert "$tmp/tls/ca.pem" -o "$tmp/curl/$ep" \
            "$pela_queda/audio/$ep" 2>/dev/null || status=$?
        done
        fim=$(date +%s.%N)
        cmp -s "$tmp/curl/$ep" "$tmp/www/audio/$ep" || { echo "curl saved a different file" >&2; exit 1; }
        parede=$(awk -v a="$inicio" -v b="$fim" 'BEGIN {printf "%.3f", b - a}')
      else
        r=$(cd "$tmp/trabalho" && "$driver" "$modo" "127.0.0.1:$pp" "$tmp/tls/ca.pem" \
              "$pela_queda/programas/link_no_topo_48m.html" "$tmp/destino") ||
          { echo "program run ($modo) failed: $r" >&2; exit 1; }
        cmp -s "$tmp/destino/VOZ_DO_BRASIL.mp3" "$tmp/www/audio/$ep" ||
          { echo "program ($modo) saved a different file" >&2; exit 1; }
        parede=$(campo parede_s "$r") corridas=1
      fi
      sleep 0.5  # the last connection's line in the proxy's log
      printf '%s %s %s %s %s %s\n' "$modo" "$parede" \
        "$(sed -n "$((antes_p + 1)),\$p" "$tmp/proxy.log" |
           awk '/^conexao=/ {sub("para_o_cliente=", "", $2); sub("cortada=", "", $3); b += $2; c += $3; n++}
                END {printf "%d %d %d", b, n, c}')" \
        "$(sed -n "$((antes_n + 1)),\$p" "$tmp/access.log" |
           awk -v e="/audio/$ep" 'index($0, e) {b += $NF; n++} END {printf "%d %d", b, n}')" \
        "$corridas" \
        "$(sed -n "$((antes_n + 1)),\$p" "$tmp/access.log" | awk -v e="/audio/$ep" 'index($0, e) {print $3}' |
           sort -u | tr '\n' ',' | sed 's/,$//')" >> "$tmp/queda.txt"
    done
  done
  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
}

tabela_queda() {
  local t=${tamanho[48m]} modo nome linhas
  echo "| Client, 48 MiB over a link that drops every 4 MiB | Wall time, s | Bytes through the link to the client (× episode) | Episode body bytes nginx sent (× episode) | Episode requests | Connections / cut | Presses / runs | Protocol | File whole |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for modo in tarefa ciclo curl; do
    case $modo in
      tarefa) nome="one press of BAIXAR AGORA" ;;
      ciclo) nome="one watchdog cycle" ;;
      curl) nome='loop of `curl -C - --http2`' ;;
    esac
    linhas=$(awk -v m="$modo" '$1 == m' "$tmp/queda.txt")
    printf '| %s | %s | %s | %s | %s | %s / %s | %s | %s | yes |\n' "$nome" \
      "$(awk '{print $2}' <<<"$linhas" | fmt 1 2)" \
      "$(awk '{print $3}' <<<"$linhas" | fmt "$(awk -v t="$t" 'BEGIN {print 1 / t}')" 3)" \
      "$(awk '{print $6}' <<<"$linhas" | fmt "$(awk -v t="$t" 'BEGIN {print 1 / t}')" 3)" \
      "$(awk '{print $7}' <<<"$linhas" | fmt 1 0)" \
      "$(awk '{print $4}' <<<"$linhas" | fmt 1 0)" "$(awk '{print $5}' <<<"$linhas" | fmt 1 0)" \
      "$(awk '{print $8}' <<<"$linhas" | fmt 1 0)" \
      "$(awk '{print $9}' <<<"$linhas" | sort -u | tr '\n' ' ' | sed 's/ $//')"
  done
  echo
  echo "Medians of ${PARES_QUEDA:-3} runs of each client, (min–max), in one run against one nginx" \
       "(TLS, HTTP/2) behind bench_proxy_que_cai, which resets each connection once it has carried" \
       "4 MiB (TLS and HTTP/2 framing included) towards the client. The program runs with its" \
       "shipped settings (first wait 1 s). Machine: $(nproc) CPUs, load average" \
       "$(cut -d' ' -f1 /proc/loadavg) at the end, $(curl --version | head -1 | cut -d' ' -f1-2)," \
       "$(nginx -v 2>&1 | cut -d' ' -f3), files on $(df --output=fstype "$tmp" | tail -1), $(date -u +%Y-%m-%d)."
}

if [ -z "${SO_QUEDA:-}" ]; then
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

fi
echo "running: 48 MiB over a link that drops every 4 MiB (${PARES_QUEDA:-3} runs of each client)" >&2
queda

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
# Puts $2 between the markers <!-- $1 --> and <!-- /$1 --> of the output, which it makes (or
# adds them to) when they are missing.
escrever_tabela() {  # marker text
  escrever_entre "$saida" "$1" "$2" && return
  mkdir -p "$(dirname "$saida")"
  [ -f "$saida" ] || printf '# Performance\n' > "$saida"
  printf '\n<!-- %s -->\n%s\n<!-- /%s -->\n' "$1" "$2" "$1" >> "$saida"
}
if [ -z "${SO_QUEDA:-}" ]; then
  resultado=$(tabela)
  echo "$resultado"
  escrever_tabela tabela "$resultado"
fi
resultado=$(tabela_queda)
echo "$resultado"
escrever_tabela queda "$resultado"
echo "written to $saida" >&2
