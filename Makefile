# Top-level driver. `make` builds every binary at stable paths; `make demo` and
# `make test` also install what a fresh Debian machine is missing.
#   build/vok  build/vok-sfx            host (Linux) archiver and console module
#   build/win32/vok-sfx.exe             i686 GUI module (built, never run here)
#   build/win64/vok-sfx.exe build/win64/vok.exe   x86-64 module and archiver
# One group of tests at a time (builds what the group needs, installs nothing):
#   make test-unit   host unit and integration tests (ctest in build/)
#   make test-asan   the same under the sanitizers (ctest in build/asan)
#   make test-tsan   the archiver's multi-threaded tests under ThreadSanitizer (build/tsan)
#   make test-fuzz   each fuzz target's kept inputs once, then FUZZ_SECONDS (default 10) of search
#   make fuzz-long   a campaign: FUZZ_MINUTES (default 10) per target, or FUZZ_TARGETS only;
#                    the corpora are minimised afterwards (tools/fuzz-long.sh, fuzz/README.md)
#   make test-e2e    the end-to-end scripts (Linux module; win64 module under wine64)
#   make screenshots pictures of the Windows dialogs in docs/screenshots (wine64 + Xvfb)
#   make bench       builds the benchmarks in build-bench/, runs them all with their peers,
#                    writes bench/RESULTS.md (what they measure: bench/README.md)
#   make install     bin/vok, bin/vok-sfx, share/man/man1/vok.1, lib/vok/win*/ under PREFIX (DESTDIR honoured)
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
HOST_FLAGS := -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=ON -DVOK_BENCH=ON

.PHONY: all host win32 win64 asan tsan fuzz bench deps demo demo-de test test-unit test-asan test-tsan test-fuzz fuzz-long test-e2e screenshots install clean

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
build/tsan/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_TESTS=ON -DVOK_TSAN=ON
tsan: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target vok test_archive test_cli

build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOK_SANITIZE=ON -DVOK_FUZZ=ON -DVOK_TESTS=OFF
fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

# The benchmarks, one per bench/*.cpp, and the archiver they use, in a build
# folder of their own; then every one of them runs with its peers and
# bench/RESULTS.md is written (bench/run-all.sh, about 15 minutes).
BENCH_TARGETS := $(patsubst bench/%.cpp,%,$(wildcard bench/*.cpp))
build-bench/build.ninja:
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=OFF -DVOK_BENCH=ON
bench: build-bench/build.ninja
	cmake --build build-bench -j $(JOBS) --target vok vok-sfx $(BENCH_TARGETS)
	@bash bench/run-all.sh build-bench

demo: deps all
	@bash examples/run-demo.sh

# The same self-extractors with the German message catalog (build/demo-de).
demo-de: deps all
	@bash examples/run-demo.sh --catalog

test: deps all asan tsan fuzz
	@bash tools/run-all-tests.sh

test-unit: host
	@bash tools/run-all-tests.sh unit
test-asan: asan
	@bash tools/run-all-tests.sh asan
test-tsan: tsan
	@bash tools/run-all-tests.sh tsan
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

# The archiver, the modules and the man page under PREFIX (DESTDIR in front, for
# packaging). The Windows modules go to lib/vok, where `vok sfx --module win32`
# and `--module win64` look for them beside an installed archiver; they are
# installed when they were built (make win32 win64).
PREFIX ?= /usr/local
install: build/build.ninja
	cmake --build build -j $(JOBS) --target vok vok-sfx
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 build/vok build/vok-sfx $(DESTDIR)$(PREFIX)/bin/
	install -m 644 docs/vok.1 $(DESTDIR)$(PREFIX)/share/man/man1/vok.1
	@for a in win32 win64; do \
	  if [ -f build/$$a/vok-sfx.exe ]; then \
	    install -d $(DESTDIR)$(PREFIX)/lib/vok/$$a && \
	    install -m 644 build/$$a/vok-sfx.exe $(DESTDIR)$(PREFIX)/lib/vok/$$a/ || exit 1; \
	    echo "installed $(DESTDIR)$(PREFIX)/lib/vok/$$a/vok-sfx.exe"; \
	  else echo "install: build/$$a/vok-sfx.exe not built (make $$a), not installed"; fi; done

clean:
	rm -rf build build-bench
