# Thin wrapper around CMake: `make demo` assembles the shipped example,
# `make test` builds and runs every test, optimised and under the sanitizers.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_TRACE_CMP ?= ON

.PHONY: all demo test test-release test-asan bench perf fuzz fuzz-smoke web clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	cd examples && printf 'blink\n' | ../$(BUILD)/orvik
	@echo; echo "--- examples/blink.lst ---"; cat examples/blink.lst; echo

test: test-release test-asan

# Warnings are errors here; every test has a time limit of its own, and
# --timeout gives one to any test that lacks it.
test-release:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVIK_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DORVIK_SANITIZE=ON -DORVIK_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 300 -j $(JOBS)

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVIK_BENCH=ON
	cmake --build build-bench -j $(JOBS)

# The speed of the assembler on generated kinds of source next to a plain
# program (see bench/README.md); run by hand, never by CI.
perf:
	bench/perf.sh

# The libFuzzer target (clang), and a run of it from the corpus; any finding
# fails the run (see fuzz/README.md).
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVIK_FUZZ=ON -DORVIK_TESTS=OFF -DORVIK_FUZZ_TRACE_CMP=$(FUZZ_TRACE_CMP)
	cmake --build $(FUZZ_BUILD) --target orvik_fuzz orvik_fuzz_replay -j $(JOBS)

fuzz-smoke: fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The playground: the core in WebAssembly (Debian's emscripten) and the page,
# in one folder for any static file server (see README).
WEB_BUILD ?= build-web
web:
	cd web && { [ -d node_modules ] || npm ci --no-audit --no-fund; }
	JOBS=4 wasm/build.sh $(WEB_BUILD)/wasm
	node web/build.mjs --wasm $(WEB_BUILD)/wasm --out $(WEB_BUILD)/site

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz $(WEB_BUILD)
