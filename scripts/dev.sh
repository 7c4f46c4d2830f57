#!/usr/bin/env bash
# Sets up, builds, runs and tests LirovaDek Sync on Debian 12, from a fresh checkout.
#
#   bash scripts/dev.sh run     install what is missing, build, open the program
#   bash scripts/dev.sh test    install what is missing, build, run every test (then again
#                               under AddressSanitizer+UBSan and ThreadSanitizer), fuzz, and
#                               last everything test-windows runs
#   bash scripts/dev.sh bench   the benchmarks, in a Release build of their own; the whole job
#                               beside curl, and the page bytes of a skipped watchdog cycle in
#                               network namespaces of its own (root, or sudo), go into
#                               docs/performance.md
#   bash scripts/dev.sh soak    the watchdog over 2,000 cycles against a local server, with
#                               memory, descriptors, threads and temporary files measured
#   bash scripts/dev.sh fuzz [SECONDS] [TARGET...]   the libFuzzer targets (clang), every reader
#                               of outside input (tests/fuzz/): all side by side unless some are
#                               named (leitor_links registro descricao sobras cabecalhos
#                               pasta_salva opcoes), each for SECONDS, 60 unless told
#   bash scripts/dev.sh build   install and build only
#   bash scripts/dev.sh package build/lirovadek-sync_<version>_<arch>.deb (test checks it too)
#   bash scripts/dev.sh windows the Windows program, cross-built with MinGW-w64: its folder,
#                               ZIP and installer in build-windows/ (the libraries it needs are
#                               built once from Debian's sources: scripts/dependencias_windows.sh);
#                               signed when LIROVADEK_PFX names a certificate (.pfx) and
#                               LIROVADEK_PFX_SENHA the file with its password, timestamped when
#                               LIROVADEK_TIMESTAMP_URL names a server (packaging/windows/assinar.sh)
#   bash scripts/dev.sh test-windows   builds as `windows` does, with the tests and signed with a
#                               throwaway certificate, then under Wine (headless, a throwaway
#                               prefix): the tests, the signatures, the installer, the installed
#                               program and its companion driven end to end, the uninstaller
#                               (scripts/testar_windows.sh)
#
# The build folders are CMakePresets.json's presets: normal (build/), asan, tsan, bench.
set -euo pipefail
cd "$(dirname "$0")/.."

# Toolchain, Qt 6, libcurl and the Inter font; rsvg-convert for the icon theme's bitmaps, Python's
# markdown for the station's guide as a page (for both packages);
# OpenSSL and zlib for the tests' local HTTPS server; html5lib for the link finder's differential
# test, clang for its fuzzer; Google Benchmark for the benchmarks; MinGW-w64 and Wine for the
# Windows side of the platform seam.
pacotes=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev python3-markdown
         libcurl4-openssl-dev libfontconfig-dev fonts-inter librsvg2-bin libssl-dev zlib1g-dev python3-html5lib
         clang libbenchmark-dev g++-mingw-w64-x86-64-posix wine wine64)
# Making the .deb (dpkg-shlibdeps) and checking it: validators, lintian, systemd-analyze and man
# (the companion's unit), an X server and the tools that read the extracted program's window.
pacotes_pacote=(dpkg-dev file binutils lintian desktop-file-utils appstream systemd man-db xvfb
                x11-utils xdotool)
# The Windows program: Debian's source packages of its libraries (dpkg-dev unpacks them, patch
# and perl build curl and OpenSSL), the installer (nsis), the ZIP, and wrestool (icoutils), which
# checks the program's icon, version and manifest; osslsigncode signs the programs and the
# installer when a certificate is given.
pacotes_windows=(dpkg-dev patch perl make nsis zip icoutils osslsigncode)
# The Windows program run under Wine (test-windows): an X server, the driver of the window and its
# screenshot, the X library the close request is sent with, the local HTTPS server's certificate
# and Python.
pacotes_wine=(xvfb xdotool imagemagick libx11-dev openssl python3)
# The whole-job benchmark's server, certificates and baseline client; ip for the skipped cycle's
# network namespaces; an X server and the X libraries (DAMAGE) the start-up benchmark watches it with.
pacotes_bench=(nginx-light openssl curl iproute2 xvfb libxcb1-dev libxcb-damage0-dev)

instalar() {  # extra packages...
  local faltam=()
  for p in "${pacotes[@]}" "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'ok installed' || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return
  echo "Installing: ${faltam[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${faltam[@]}"
}

compilar() {  # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

empacotar() {  # builds the .deb in build/ and prints its path
  compilar normal >&2
  local versao arquitetura
  versao=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/CPackConfig.cmake)
  arquitetura=$(dpkg --print-architecture)
  rm -f "build/lirovadek-sync_${versao}_${arquitetura}.deb"
  cpack --preset deb >&2
  echo "build/lirovadek-sync_${versao}_${arquitetura}.deb"
}

compilar_windows() {  # [cmake options...]: the folder, the ZIP and the installer in build-windows/
  local prefixo
  prefixo=$(bash scripts/dependencias_windows.sh)
  # A build folder configured against another build of the libraries starts over.
  if [ -f build-windows/CMakeCache.txt ] &&
     ! grep -qxF "LIROVADEK_PREFIXO_WINDOWS:PATH=$prefixo" build-windows/CMakeCache.txt; then
    rm -rf build-windows/CMakeCache.txt build-windows/CMakeFiles
  fi
  bash packaging/windows/assinar.sh --estado
  cmake --preset windows -DLIROVADEK_PREFIXO_WINDOWS="$prefixo" "$@" >/dev/null
  cmake --build --preset windows
  cmake --build --preset windows --target instalador_windows
}

testar() {  # folder
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)"
}

# The same build as `windows`, with the tests (their HTTPS server links a static OpenSSL that the
# dependency script builds beside the libraries, never shipped), then everything run under Wine.
# It is signed, and timestamped by a local server, with a throwaway certificate made for the run
# (a certificate of the caller's own is set aside), so the files it leaves in build-windows/ are
# for testing: `dev.sh windows` makes them again for shipping.
testar_windows() {
  local porta
  assinatura=$(mktemp -d)
  carimbo_pid=""
  trap '[ -z "$carimbo_pid" ] || kill "$carimbo_pid" 2>/dev/null || true; rm -rf "$assinatura"' EXIT
  bash tests/wine/assinatura_teste.sh "$assinatura"
  python3 tests/wine/carimbo.py "$assinatura/carimbo.cnf" >"$assinatura/porta" &
  carimbo_pid=$!
  for _ in $(seq 100); do [ -s "$assinatura/porta" ] && break; sleep 0.05; done
  porta=$(cat "$assinatura/porta")
  [ -n "$porta" ] || { echo "the local timestamp server did not start" >&2; exit 1; }
  LIROVADEK_PFX=$assinatura/assinatura.pfx LIROVADEK_PFX_SENHA=$assinatura/senha \
  LIROVADEK_TIMESTAMP_URL=http://127.0.0.1:$porta \
    compilar_windows -DBUILD_TESTING=ON \
      -DLIROVADEK_OPENSSL_WINDOWS="$(bash scripts/dependencias_windows.sh --openssl)"
  kill "$carimbo_pid"
  carimbo_pid=""
  LIROVADEK_TESTE_AC=$assinatura/ac.pem bash scripts/testar_windows.sh
}

# The libFuzzer targets, one for each reader of outside input: tests/fuzz/fuzz_<name>.cpp, its
# seeds in tests/fuzz/<name>/.
alvos_fuzz=(leitor_links registro descricao sobras cabecalhos pasta_salva opcoes)

# seconds [target[:seconds]...]: the targets named (all when none is) side by side, each for
# that long unless its name says otherwise. New inputs go to build-fuzz/corpus/<target>/, the
# seeds stay as they are; each run's output to build-fuzz/fuzz_<target>.log, and an input that
# fails to build-fuzz/falha-<target>-*. One line per target at the end; a failure ends with the
# target's report and exit 1.
fuzzar() {
  local padrao=$1
  shift
  local pedidos=("$@")
  [ ${#pedidos[@]} -gt 0 ] || pedidos=("${alvos_fuzz[@]}")
  local nomes=() tempos=() pedido nome
  for pedido in "${pedidos[@]}"; do
    nome=${pedido%%:*}
    if [[ ! " ${alvos_fuzz[*]} " == *" $nome "* ]]; then
      echo "no fuzz target '$nome' (there are: ${alvos_fuzz[*]})" >&2
      exit 2
    fi
    nomes+=("$nome")
    if [[ $pedido == *:* ]]; then tempos+=("${pedido#*:}"); else tempos+=("$padrao"); fi
  done
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DLIROVADEK_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target "${nomes[@]/#/fuzz_}"
  local pasta=$PWD/build-fuzz i pids=()
  for i in "${!nomes[@]}"; do
    nome=${nomes[$i]}
    mkdir -p "$pasta/corpus/$nome"
    # Absolute paths: the targets that read files work in a folder of their own.
    "$pasta/tests/fuzz_$nome" -max_total_time="${tempos[$i]}" -print_final_stats=1 \
      -artifact_prefix="$pasta/falha-$nome-" "$pasta/corpus/$nome" "$PWD/tests/fuzz/$nome" \
      >"$pasta/fuzz_$nome.log" 2>&1 &
    pids+=($!)
  done
  local falhou=0
  for i in "${!nomes[@]}"; do
    nome=${nomes[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz_$nome: $(grep -a -E '^#[0-9]+[[:space:]]+DONE ' "$pasta/fuzz_$nome.log" | tail -1)"
    else
      echo "fuzz_$nome FAILED (build-fuzz/fuzz_$nome.log):" >&2
      grep -a -v '^#' "$pasta/fuzz_$nome.log" | tail -40 >&2
      falhou=1
    fi
  done
  [ "$falhou" -eq 0 ] || exit 1
}

comando=${1:-}
case "$comando" in
  build)
    instalar
    compilar normal
    ;;
  run)
    instalar
    compilar normal
    exec ./build/lirovadek-sync
    ;;
  test)
    instalar "${pacotes_pacote[@]}" "${pacotes_windows[@]}" "${pacotes_wine[@]}"
    compilar normal
    testar build
    bash tests/conferir_pacote.sh "$(empacotar)"
    compilar asan
    testar build-asan
    compilar tsan
    # Qt is not built with ThreadSanitizer, so what Qt's own code does on its threads (QtTest's
    # watchdog, the folder chooser's file-information thread, the locks it takes with futexes) is
    # invisible to it but for the C library calls that code makes, which then look like races.
    # Those calls are not judged, as Qt's own reads and writes never are; every access of the
    # program's own code is, on whichever thread and under whichever event loop it runs. No
    # suppression file: the one hand-off of the program's data through Qt, a worker's call
    # posted to the UI thread, is declared to the sanitizer in app/ponte_ui.cpp.
    TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" testar build-tsan
    # A few seconds each, side by side; the link finder, the oldest and the richest, longer.
    fuzzar 10 leitor_links:25 "${alvos_fuzz[@]:1}"
    testar_windows
    ;;
  soak)
    instalar
    compilar normal
    ./build/tests/resistencia_vigilante --ciclos 2000
    ;;
  bench)
    instalar "${pacotes_bench[@]}"
    compilar bench
    ./build-bench/bench/bench_lirovadek
    ./build-bench/bench/bench_leitor_links
    bash bench/tarefa_inteira.sh build-bench docs/performance.md
    bash bench/inicio.sh build-bench docs/performance.md
    bash bench/ciclo_rede.sh build-bench docs/performance.md
    ./build-bench/bench/bench_retomada 100 10 3
    ;;
  package)
    instalar "${pacotes_pacote[@]}"
    echo "pacote: $(empacotar)"
    ;;
  fuzz)
    instalar
    fuzzar "${2:-60}" "${@:3}"
    ;;
  windows)
    instalar "${pacotes_windows[@]}"
    compilar_windows
    ;;
  test-windows)
    instalar "${pacotes_windows[@]}" "${pacotes_wine[@]}"
    testar_windows
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|bench|soak|build|package|windows|test-windows|fuzz [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
