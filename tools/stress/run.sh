#!/usr/bin/env bash
# Builds the door and the stress program, then runs the stress run on a fresh
# tree. Arguments go to the stress program (see tools/stress/stress.cpp):
#   tools/stress/run.sh -n 255 -r 3 -k 4 -H 3
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target wendlow stress >/dev/null
exec "$build/stress" -d "$build/wendlow" "$@"
