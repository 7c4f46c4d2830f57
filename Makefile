# Two commands do everything from a fresh checkout on Debian 12:
#   make run    installs what is missing, builds, and opens the program
#   make test   installs what is missing, builds, and runs every test (also under sanitizers)

BUILD      ?= build
GENERATOR  := Ninja
CMAKE_ARGS ?=

# Debian 12 packages: toolchain, Qt 6, libcurl, libxml2, the Inter font; OpenSSL and zlib for
# the tests' local HTTPS server; Google Benchmark for `make bench`.
PACOTES := build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev \
           libcurl4-openssl-dev libxml2-dev fonts-inter libssl-dev zlib1g-dev \
           libbenchmark-dev qt6-gtk-platformtheme
PACOTES_SANITIZERS := libclang-rt-14-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test test-rapido test-sanitizers bench clean

deps:
	@faltam=$$(for p in $(PACOTES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$faltam" ]; then \
	  echo "Instalando: $$faltam"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$faltam; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	./$(BUILD)/lirovadek-sync

# The whole suite, then the thread-heavy tests again under ThreadSanitizer and the whole suite
# under AddressSanitizer + UBSan, each in its own build folder.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j4
	$(MAKE) --no-print-directory test-sanitizers

test-sanitizers: deps
	cmake -S . -B build-asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DLIROVADEK_SANITIZE=address
	cmake --build build-asan
	ctest --test-dir build-asan --output-on-failure -j4
	cmake -S . -B build-tsan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DLIROVADEK_SANITIZE=thread
	cmake --build build-tsan
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir build-tsan --output-on-failure -j4

bench: deps
	cmake -S . -B build-bench -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DLIROVADEK_BENCH=ON
	cmake --build build-bench
	./build-bench/bench/bench_lirovadek

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench
