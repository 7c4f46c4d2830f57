#!/usr/bin/env bash
# Sets up, builds, runs and tests LirovaDek Sync on Debian 12, from a fresh checkout.
#
#   bash scripts/dev.sh run     install what is missing, build, open the program
#   bash scripts/dev.sh test    install what is missing, build, run every test (then again
#                               under AddressSanitizer+UBSan and ThreadSanitizer)
#   bash scripts/dev.sh bench   the benchmarks, in a Release build of their own; the whole job
#                               beside curl goes into docs/performance.md
#   bash scripts/dev.sh build   install and build only
set -euo pipefail
cd "$(dirname "$0")/.."

# Toolchain, Qt 6, libcurl, libxml2 and the Inter font; OpenSSL and zlib for the tests' local
# HTTPS server; Google Benchmark for the benchmarks.
pacotes=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
         libcurl4-openssl-dev libxml2-dev fonts-inter libssl-dev zlib1g-dev libbenchmark-dev)
# The whole-job benchmark's server, certificates and baseline client.
pacotes_bench=(nginx-light openssl curl)

instalar() {
  local faltam=()
  for p in "${pacotes[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'ok installed' || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return
  echo "Installing: ${faltam[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${faltam[@]}"
}

compilar() {  # folder, build type, extra CMake arguments...
  local pasta=$1 tipo=$2
  shift 2
  cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE="$tipo" "$@" >/dev/null
  cmake --build "$pasta"
}

testar() {  # folder
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)"
}

comando=${1:-}
case "$comando" in
  build)
    instalar
    compilar build RelWithDebInfo
    ;;
  run)
    instalar
    compilar build RelWithDebInfo
    exec ./build/lirovadek-sync
    ;;
  test)
    instalar
    compilar build RelWithDebInfo
    testar build
    compilar build-asan Debug -DLIROVADEK_SANITIZE=address
    testar build-asan
    compilar build-tsan Debug -DLIROVADEK_SANITIZE=thread
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" testar build-tsan
    ;;
  bench)
    pacotes+=("${pacotes_bench[@]}")
    instalar
    compilar build-bench Release -DLIROVADEK_BENCH=ON
    ./build-bench/bench/bench_lirovadek
    bash bench/tarefa_inteira.sh build-bench docs/performance.md
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|bench|build" >&2
    exit 2
    ;;
esac
