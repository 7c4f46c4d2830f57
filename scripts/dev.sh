#!/usr/bin/env bash
# Sets up, builds, runs and tests LirovaDek Sync on Debian 12, from a fresh checkout.
#
#   bash scripts/dev.sh run     install what is missing, build, open the program
#   bash scripts/dev.sh test    install what is missing, build, run every test (then again
#                               under AddressSanitizer+UBSan and ThreadSanitizer)
#   bash scripts/dev.sh bench   the benchmarks, in a Release build of their own
#   bash scripts/dev.sh fuzz [SECONDS]   the link finder's libFuzzer target (clang), 60 s unless told
#   bash scripts/dev.sh build   install and build only
set -euo pipefail
cd "$(dirname "$0")/.."

# Toolchain, Qt 6, libcurl and the Inter font; OpenSSL and zlib for the tests' local HTTPS
# server; html5lib for the link finder's differential test, clang for its fuzzer; Google
# Benchmark for the benchmarks.
pacotes=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev
         libcurl4-openssl-dev fonts-inter libssl-dev zlib1g-dev python3-html5lib clang libbenchmark-dev)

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

fuzzar() {  # seconds; new inputs go to build-fuzz/corpus, the seeds stay as they are
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DLIROVADEK_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target fuzz_leitor_links
  mkdir -p build-fuzz/corpus
  ./build-fuzz/tests/fuzz_leitor_links -max_total_time="$1" build-fuzz/corpus tests/fuzz/semente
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
    fuzzar 25
    ;;
  bench)
    instalar
    compilar build-bench Release -DLIROVADEK_BENCH=ON
    ./build-bench/bench/bench_lirovadek
    ./build-bench/bench/bench_leitor_links
    ;;
  fuzz)
    instalar
    fuzzar "${2:-60}"
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test|bench|build|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
