# Two commands do all the set-up: `make run` builds the door and runs it on a
# fresh demo BBS tree under build/demo; `make test` builds and runs every test,
# once in a normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. `make install` puts the door, its manual page,
# the kit and its test harness for doors under PREFIX; `make package` makes
# the two Debian packages of the same (the door, wendlow, and the kit,
# libwendlow-dev) in build/dist. Neither builds a test.
#
# For another processor (ARCH: i386, armhf, arm64 or s390x), with Debian's
# cross compilers, installed when missing: `make cross ARCH=armhf` builds
# everything and runs the whole test suite (under qemu-user but for i386),
# `make package ARCH=armhf` makes that processor's two packages in
# build/package-armhf.
BUILD ?= build
ASAN ?= build/asan
CLANG ?= build/clang
DIST ?= build/dist
ARCH ?=
NATIVEARCH := $(shell dpkg --print-architecture 2>/dev/null)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# WERROR=ON makes every compiler warning an error, as CI builds.
WERROR ?= OFF

export ASAN_OPTIONS ?= halt_on_error=1:abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1

.PHONY: all build dist run test test-normal test-asan test-clang install package cross fuzz fuzz-merge \
	format format-check tidy clang-configure clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cmake --build $(BUILD) -j $(JOBS) --target mkdemo
	tools/rundemo.sh $(BUILD)

test: test-normal test-asan

# The tests need GoogleTest: WENDLOW_TESTS=ON makes its absence an error
# here, where a plain build leaves the tests out.
test-normal:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=ON -DWENDLOW_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DWENDLOW_SANITIZE=ON -DWENDLOW_TESTS=ON -DWENDLOW_WERROR=$(WERROR)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The same suite built with clang (a normal build), which warns of other
# things than g++; its compile_commands.json is the one make tidy reads.
test-clang: clang-configure
	cmake --build $(CLANG) -j $(JOBS)
	cd $(CLANG) && ctest --output-on-failure --no-tests=error -j $(JOBS)

clang-configure:
	cmake -S . -B $(CLANG) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=ON \
		-DWENDLOW_WERROR=$(WERROR) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

# What installs and packages: the door and the kit, and the harness with
# them, in a build of their own that has no test in it.
dist:
	cmake -S . -B $(DIST) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=OFF -DWENDLOW_TESTING=ON
	cmake --build $(DIST) -j $(JOBS)

install: dist
	cmake --install $(DIST) --prefix $(PREFIX)

ifeq ($(filter-out $(NATIVEARCH),$(ARCH)),)
package: dist
	cd $(DIST) && cpack -G DEB
else
package:
	tools/cross.sh package $(ARCH)
endif

cross:
	@[ -n "$(ARCH)" ] || { echo "usage: make cross ARCH=<i386|armhf|arm64|s390x>" >&2; exit 2; }
	tools/cross.sh test $(ARCH)

# libFuzzer runs with clang in build/libfuzzer: each target for FUZZ_SECONDS
# (FUZZ_PARALLEL=1 runs them at once); fuzz-merge trims what they found into
# fuzz/corpus. make test replays the seed corpus without clang.
FUZZ_SECONDS ?= 60
export FUZZ_SECONDS

fuzz:
	fuzz/run.sh run

fuzz-merge:
	fuzz/run.sh merge

# The layout of the C++ sources is .clang-format's: make format rewrites
# every C++ file the repository holds to it, make format-check names each
# one that differs and fails.
CLANG_FORMAT ?= clang-format
CXXFILES = git ls-files -z '*.cpp' '*.h'

format:
	$(CXXFILES) | xargs -0 $(CLANG_FORMAT) -i

format-check:
	$(CXXFILES) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror

# clang-tidy with the checks of .clang-tidy over every source of the clang
# build (its compile_commands.json); any finding fails.
CLANG_TIDY ?= clang-tidy

tidy: clang-configure
	run-clang-tidy -p $(CLANG) -clang-tidy-binary $(CLANG_TIDY) -j $(JOBS) -quiet

clean:
	rm -rf $(BUILD)
