#!/usr/bin/env bash
# The door against the least a run must do: builds the door (release
# build), the minimal C program, the peak memory helper and the comparison
# (tools/bench/compare.cpp), then runs every comparison once and prints the
# figures side by side. Arguments go to the comparison, e.g.
#   tools/bench/run.sh -s 5 -u 200 -k 100
# The cost of a door waiting for a key is measured by tools/bench/idle.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
make build >/dev/null
mkdir -p build/bench
${CC:-cc} -O2 -o build/bench/minimal tools/bench/minimal.c
${CC:-cc} -O2 -static -o build/bench/peakrss tools/bench/peakrss.c 2>/dev/null ||
    ${CC:-cc} -O2 -o build/bench/peakrss tools/bench/peakrss.c
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_compare >/dev/null
exec build/bench/compare -d build/wendlow -m build/bench/minimal -p build/bench/peakrss "$@"
