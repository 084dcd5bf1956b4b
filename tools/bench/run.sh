#!/usr/bin/env bash
# Builds the door (release build), the benchmark driver and the minimal C
# program, then runs every benchmark once and prints the figures side by
# side. Arguments go to the driver (see tools/bench/bench.cpp), e.g.
#   tools/bench/run.sh -s 5 -u 200 -i 10 -k 100
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target wendlow bench >/dev/null
${CC:-cc} -O2 -o "$build/minimal" tools/bench/minimal.c
${CC:-cc} -O2 -static -o "$build/peakrss" tools/bench/peakrss.c 2>/dev/null ||
    ${CC:-cc} -O2 -o "$build/peakrss" tools/bench/peakrss.c
exec "$build/bench" -d "$build/wendlow" -m "$build/minimal" -p "$build/peakrss" "$@"
