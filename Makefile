# Top-level driver. `make` builds every binary at stable paths; `make demo` and
# `make test` also install what a fresh Debian machine is missing.
#   build/vok  build/vok-sfx            host (Linux) archiver and console module
#   build/win32/vok-sfx.exe             i686 GUI module (built, never run here)
#   build/win64/vok-sfx.exe build/win64/vok.exe   x86-64 module and archiver
# One group of tests at a time (builds what the group needs, installs nothing):
#   make test-unit   host unit and integration tests (ctest in build/)
#   make test-asan   the same under the sanitizers (ctest in build/asan)
#   make test-fuzz   each fuzz target's kept inputs once, then FUZZ_SECONDS (default 10) of search
#   make fuzz-long   a campaign: FUZZ_MINUTES (default 10) per target, or FUZZ_TARGETS only;
#                    the corpora are minimised afterwards (tools/fuzz-long.sh, fuzz/README.md)
#   make test-e2e    the end-to-end scripts (Linux module; win64 module under wine64)
#   make screenshots pictures of the Windows dialogs in docs/screenshots (wine64 + Xvfb)
#   make bench       builds the benchmarks (build/bench_*; how to run them: bench/README.md)
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
HOST_FLAGS := -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=ON -DVOK_BENCH=ON

.PHONY: all host win32 win64 asan fuzz bench deps demo demo-de test test-unit test-asan test-fuzz fuzz-long test-e2e screenshots clean

all: host win32 win64
	@for f in build/vok-sfx build/win32/vok-sfx.exe build/win64/vok-sfx.exe; do \
	  printf 'module size: %8d bytes  %s\n' "$$(stat -c %s $$f)" "$$f"; done

deps:
	@bash tools/install-deps.sh

build/build.ninja:
	cmake -S . -B build $(CMAKE_GEN) $(HOST_FLAGS)
host: build/build.ninja
	cmake --build build -j $(JOBS)

build/win32/build.ninja:
	cmake -S . -B build/win32 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
win32: build/win32/build.ninja
	cmake --build build/win32 -j $(JOBS)

build/win64/build.ninja:
	cmake -S . -B build/win64 $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
win64: build/win64/build.ninja
	cmake --build build/win64 -j $(JOBS)

build/asan/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON
asan: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON -DVOK_FUZZ=ON -DVOK_TESTS=OFF
fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

# The benchmarks are built by the host build (VOK_BENCH=ON); one per bench/*.cpp.
BENCH_TARGETS := $(patsubst bench/%.cpp,%,$(wildcard bench/*.cpp))
bench: build/build.ninja
	cmake --build build -j $(JOBS) --target $(BENCH_TARGETS)

demo: deps all
	@bash examples/run-demo.sh

# The same self-extractors with the German message catalog (build/demo-de).
demo-de: deps all
	@bash examples/run-demo.sh --catalog

test: deps all asan fuzz
	@bash tools/run-all-tests.sh

test-unit: host
	@bash tools/run-all-tests.sh unit
test-asan: asan
	@bash tools/run-all-tests.sh asan
test-fuzz: fuzz
	@bash tools/run-all-tests.sh fuzz
FUZZ_MINUTES ?= 10
fuzz-long: fuzz
	@FUZZ_MINUTES=$(FUZZ_MINUTES) bash tools/fuzz-long.sh $(FUZZ_TARGETS)
test-e2e: host win64
	@bash tools/run-all-tests.sh e2e

# Pictures of the Windows module's dialogs under wine64 (docs/screenshots/*.png).
screenshots: host win64
	@bash tools/screenshots.sh

clean:
	rm -rf build
