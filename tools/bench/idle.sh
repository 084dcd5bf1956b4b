#!/usr/bin/env bash
# Measures a door waiting at its pause prompt: CPU time, wake-ups, and the
# delay from a key to its effect (see idle.cpp). Builds the door and the
# benchmark first. Arguments go to the benchmark:
#   tools/bench/idle.sh [--secs 10] [--runs 40]
set -eu
cd "$(dirname "$0")/../.."
make build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_idle >/dev/null
exec build/bench/idle --door build/wendlow "$@"
