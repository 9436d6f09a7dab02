# The two commands that do all set-up on a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc)
GEN := -G Ninja

.PHONY: all setup setup-run build run test build-test bench format clean setup-windows windows \
        build-test-windows test-windows release

all: build

# What building and running the program needs; `setup` adds what the tests, benchmarks and CI use.
setup-run:
	@bash scripts/setup run

setup:
	@bash scripts/setup test

build: setup-run
	@cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELMOR_TESTS=OFF -DVELMOR_STATIC_DEPS=ON >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@bash scripts/run-example

# The sanitizer build compiles with clang, which builds it in three quarters of GCC's processor
# time; GCC's own warnings are still errors in the Windows tree and in CI's release-warnings step.
SANITIZER_CXX := -DCMAKE_CXX_COMPILER=clang++-22

build-test: setup
	@cmake -S . -B build/asan $(GEN) $(SANITIZER_CXX) -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_WERROR=ON -DVELMOR_TESTS=ON -DVELMOR_UNITY=ON -DVELMOR_UNITY_BATCH=32 >/dev/null
	@cmake --build build/asan -j $(JOBS)

test: build-test
	@cd build/asan && ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600

# The Windows program, cross-built with MinGW-w64 against the libraries scripts/windows-libraries
# builds once per machine from Debian's source packages; its tests run under Wine.
# CMake reads a tree's toolchain file at its first configure only, and warns that it went unused
# when it is named again: it is named to a tree not configured yet.
windows_toolchain = $(if $(wildcard $(1)/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
WINDOWS_CMAKE = $(call windows_toolchain,build/windows) -DCMAKE_BUILD_TYPE=Release
# The test tree keeps assertions and compiles at -O1 without debug information, as the Linux test
# trees do, and links with lld: it builds in a fraction of the release build's time.
WINDOWS_TEST_CMAKE = $(call windows_toolchain,build/windows-test) -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 -DVELMOR_MINGW_LLD=ON

setup-windows:
	@bash scripts/setup windows

windows: setup-windows
	@prefix=$$(bash scripts/windows-libraries) && cmake -S . -B build/windows $(GEN) $(WINDOWS_CMAKE) -DVELMOR_WINDOWS_PREFIX="$$prefix" -DVELMOR_TESTS=OFF -DVELMOR_STATIC_DEPS=ON -DVELMOR_BIN_DIR=$(CURDIR)/build/windows/bin >/dev/null
	@cmake --build build/windows -j $(JOBS) --target velmor

build-test-windows: setup-windows
	@prefix=$$(bash scripts/windows-libraries) && cmake -S . -B build/windows-test $(GEN) $(WINDOWS_TEST_CMAKE) -DVELMOR_WINDOWS_PREFIX="$$prefix" -DVELMOR_TESTS=ON -DVELMOR_WERROR=ON -DVELMOR_UNITY=ON -DVELMOR_UNITY_BATCH=32 -DVELMOR_BIN_DIR=$(CURDIR)/build/windows-test/bin >/dev/null
	@cmake --build build/windows-test -j $(JOBS)

test-windows: build-test-windows
	@bash scripts/wine-tests build/windows-test -j $(JOBS) --timeout 600

# One release for both systems, in dist/: the Windows zip (carrying the Linux build for line PCs),
# the Linux tarball, the two programs' symbols (the archives carry them stripped) and their
# SHA256SUMS; then each packed program runs the example inspection. Both programs stamp the
# commit's time, not the time of the build, so a second run relinks nothing and writes the same
# bytes, and no path of the checkout's folder is compiled in, so a clone elsewhere writes them too.
release:
	@epoch=$$(git log -1 --format=%ct) && export SOURCE_DATE_EPOCH=$$epoch && $(MAKE) --no-print-directory build windows
	@python3 scripts/package-release build/bin/velmor build/windows/bin/velmor.exe dist
	@bash scripts/try-release dist

bench: setup
	@cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELMOR_TESTS=OFF -DVELMOR_BENCH=ON -DVELMOR_STATIC_DEPS=ON -DVELMOR_BIN_DIR=$(CURDIR)/build/bench/bin >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@bench/run-every-bench build/bench/bin

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
