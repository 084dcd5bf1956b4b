#!/usr/bin/env bash
# Builds for another processor with Debian's cross compilers:
#
#   tools/cross.sh test ARCH      the door, the kit, the harness and every
#                                 test, then the whole suite: i386 natively,
#                                 the others under qemu-user
#   tools/cross.sh package ARCH   the door and the kit alone (no test), and
#                                 their two Debian packages for ARCH
#
# ARCH is a Debian architecture: i386, armhf (ARMv7 hard-float), arm64 or
# s390x (big-endian). What is missing (the cross compiler, qemu-user, the
# GoogleTest sources, dpkg-dev) is installed with apt-get, as .ci/run does for
# the native build. GoogleTest is built for the target from the sources of
# Debian's googletest package (/usr/src/googletest). The tests' build goes
# to build/cross-ARCH, the packages' (which holds no test) to
# build/package-ARCH.
#
# The programs are linked statically, so that qemu-user needs no root of the
# target's libraries and an i386 program runs on an x86-64 kernel without an
# i386 C library installed. Under qemu-user the door that the end-to-end
# tests start runs through qemu as well (tests/CMakeLists.txt); qemu-user
# gives nearly everything the suite needs (ptys, tmux, timers, signals). A
# test that needs what it cannot give skips there, as the tests of files over
# 2 GiB skip where the temporary directory's file system keeps no holes.
# ctest names a skipped test but not its reason, which only the test's own
# output holds: after the run each one is printed with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 test|package i386|armhf|arm64|s390x" >&2
    exit 2
}
[ $# -eq 2 ] || usage
step=$1 arch=$2
case $arch in
i386) triple=i686-linux-gnu qemu= processor=i686 ;;
armhf) triple=arm-linux-gnueabihf qemu=qemu-arm processor=armv7l ;;
arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 processor=aarch64 ;;
s390x) triple=s390x-linux-gnu qemu=qemu-s390x processor=s390x ;;
*) echo "$0: unknown ARCH '$arch': one of i386, armhf, arm64, s390x" >&2; exit 2 ;;
esac
case $step in test | package) ;; *) usage ;; esac

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

need=()
command -v make >/dev/null || need+=(make)
command -v cmake >/dev/null || need+=(cmake)
command -v "$triple-g++" >/dev/null || need+=("g++-$triple")
if [ "$step" = test ]; then
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    [ -z "$qemu" ] || command -v "$qemu" >/dev/null || need+=(qemu-user)
    # The end-to-end tests on a real terminal run the door in tmux.
    command -v tmux >/dev/null || need+=(tmux)
else
    command -v dpkg-deb >/dev/null || need+=(dpkg-dev)
    command -v file >/dev/null || need+=(file)
fi
if [ ${#need[@]} -gt 0 ]; then
    # -o DPkg::Lock::Timeout: another install on the machine holds dpkg's
    # lock; wait for it rather than fail at once.
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${need[@]}"
fi

# The plain CMake settings for a cross build, with static programs.
cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor"
    -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++"
    -DCMAKE_EXE_LINKER_FLAGS=-static)

if [ "$step" = test ]; then
    build=build/cross-$arch
    gtest=$build/googletest
    if [ ! -f "$gtest/prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
        cmake -S /usr/src/googletest -B "$gtest/build" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/prefix" >/dev/null
        cmake --build "$gtest/build" -j "$jobs" >/dev/null
        cmake --install "$gtest/build" >/dev/null
    fi
    emulator=()
    [ -z "$qemu" ] || emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v "$qemu")")
    cmake -S . -B "$build" "${cross[@]}" "${emulator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWENDLOW_TESTS=ON -DGTest_DIR="$PWD/$gtest/prefix/lib/cmake/GTest"
    cmake --build "$build" -j "$jobs"
    cd "$build"
    status=0
    ctest --output-on-failure --no-tests=error -j "$jobs" || status=$?
    # GoogleTest writes "<file>:<line>: Skipped" and the reason on the next
    # line, inside the test it names with "[ RUN      ] <test>".
    log=Testing/Temporary/LastTest.log
    [ ! -f "$log" ] || awk -v arch="$arch" '/^\[ RUN      \] / { test = $4 }
        /^[^ ]+:[0-9]+: Skipped$/ && (getline why) > 0 { print "Skipped on " arch ": " test ": " why }' "$log"
    exit "$status"
fi

# The packages: no test is built, and the programs are linked as a sysop's
# would be, against the target's shared C and C++ libraries.
build=build/package-$arch
unset 'cross[${#cross[@]}-1]'
cmake -S . -B "$build" "${cross[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_TESTS=OFF \
    -DWENDLOW_TESTING=ON -DWENDLOW_DEB_ARCH="$arch"
cmake --build "$build" -j "$jobs"

# The door's Depends: the package of each library it needs, with the least
# version its symbols ask for (the C library's newest GLIBC_ symbol version;
# the C++ library of the compiler it was built with).
door=$build/wendlow
glibc=$("$triple-objdump" -T "$door" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
gcc=$("$triple-g++" -dumpversion)
depends=()
for lib in $("$triple-objdump" -p "$door" | awk '$1 == "NEEDED" { print $2 }'); do
    case $lib in
    libc.so.6 | libm.so.6) dep="libc6 (>= $glibc)" ;;
    libstdc++.so.6) dep="libstdc++6 (>= ${gcc%%.*})" ;;
    libgcc_s.so.1) dep="libgcc-s1" ;;
    *) echo "$0: the door needs $lib, which has no package here" >&2; exit 1 ;;
    esac
    case " ${depends[*]} " in *" $dep "*) ;; *) depends+=("$dep") ;; esac
done
deps=$(IFS=,; echo "${depends[*]}" | sed 's/,/, /g')

cd "$build"
rm -f ./*.deb
cpack -G DEB -D CPACK_DEBIAN_DOOR_PACKAGE_DEPENDS="$deps"
for deb in ./*_"$arch".deb; do
    dpkg-deb -I "$deb"
done
