#!/usr/bin/env bash
# The door against the least a run must do: builds the door (release
# build), the minimal C program twice (a pread a node record, and one pread
# of NODE.DAB a message), the peak memory helper and the comparison
# (tools/bench/compare.cpp), then runs every comparison once and prints the
# figures side by side, with the door's ratios to both. Arguments go to
# the comparison, e.g.
#   tools/bench/run.sh -s 5 -u 200 -k 100
# The cost of a door waiting for a key is measured by tools/bench/idle.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
make build >/dev/null
mkdir -p build/bench
${CC:-cc} -O2 -o build/bench/minimal tools/bench/minimal.c
${CC:-cc} -O2 -DONEREAD -o build/bench/minimal-oneread tools/bench/minimal.c
${CC:-cc} -O2 -static -o build/bench/peakrss tools/bench/peakrss.c 2>/dev/null ||
    ${CC:-cc} -O2 -o build/bench/peakrss tools/bench/peakrss.c
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_compare >/dev/null
exec build/bench/compare -d build/wendlow -m build/bench/minimal -o build/bench/minimal-oneread \
    -p build/bench/peakrss "$@"
