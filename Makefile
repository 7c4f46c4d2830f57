# Shortcuts for scripts/dev.sh, which does the real work (and installs what is missing).
.PHONY: run test bench build clean
run test bench build:
	bash scripts/dev.sh $@
clean:
	rm -rf build build-asan build-tsan build-bench build-windows build-fuzz
