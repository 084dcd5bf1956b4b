#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build directory and runs them.
#
#   fuzz/run.sh [run] [target...]   run each target for FUZZ_SECONDS, growing
#                                   <build>/corpus/<target> from the seeds
#   fuzz/run.sh merge [target...]   trim the seeds and the grown corpus into a
#                                   fresh fuzz/corpus/<target> (-merge=1, by
#                                   coverage edges)
#
# Environment: FUZZ_SECONDS (60), FUZZ_BUILD (build/libfuzzer), FUZZ_PARALLEL
# (1: run the targets at the same time, one process each). A target that
# reports a fault stops the script with its log and the input that caused it
# under <build>/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build/libfuzzer}
parallel=${FUZZ_PARALLEL:-0}
jobs=$(nproc 2>/dev/null || echo 2)
alltargets=$(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)

mode=run
if [ $# -gt 0 ] && { [ "$1" = run ] || [ "$1" = merge ]; }; then
    mode=$1
    shift
fi
targets=${*:-$alltargets}

# clang with the libFuzzer runtime; installed with apt-get when missing.
havefuzzer() {
    command -v clang++ >/dev/null &&
        [ -f "$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]
}
if ! havefuzzer; then
    echo "fuzzing needs clang++ and its libFuzzer runtime (Debian: clang, libclang-rt-14-dev)"
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update
        apt-get install -y --no-install-recommends clang libclang-rt-14-dev || apt-get install -y --no-install-recommends clang
    fi
    havefuzzer || { echo "clang++ with libFuzzer not found; install it and run again" >&2; exit 1; }
fi

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_FUZZ=ON -DWENDLOW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

runone() {
    local t=$1
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "fuzz/corpus/$t" \
        >"$build/logs/$t.log" 2>&1
}

mergeone() {
    local t=$1 fresh
    fresh=$(mktemp -d "$build/merge-$t.XXXXXX")
    # Edges only (no hit counts): the kept corpus covers every edge reached
    # and stays a few hundred files.
    "$build/fuzz/fuzz_$t" -merge=1 -use_counters=0 "$fresh" "fuzz/corpus/$t" "$build/corpus/$t" \
        >"$build/logs/merge-$t.log" 2>&1
    rm -rf "fuzz/corpus/$t"
    mv "$fresh" "fuzz/corpus/$t"
    chmod 755 "fuzz/corpus/$t"
    echo "$t: $(ls "fuzz/corpus/$t" | wc -l) inputs kept in fuzz/corpus/$t"
}

if [ "$mode" = merge ]; then
    mkdir -p "$build/logs"
    for t in $targets; do
        mkdir -p "$build/corpus/$t"
        mergeone "$t"
    done
    exit 0
fi

failed=0
report() {
    local t=$1 rc=$2
    local stats
    stats=$(grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/logs/$t.log" | awk '{print $2}' | paste -sd/ -)
    if [ "$rc" = 0 ]; then
        echo "$t: no report in ${seconds}s (runs/new inputs: ${stats:-?}); corpus $build/corpus/$t"
    else
        echo "$t: FAULT (exit $rc), see $build/logs/$t.log and $build/artifacts/$t/"
        tail -n 40 "$build/logs/$t.log"
        failed=1
    fi
}

if [ "$parallel" = 1 ]; then
    declare -A pids
    for t in $targets; do
        runone "$t" & pids[$t]=$!
    done
    for t in $targets; do
        rc=0
        wait "${pids[$t]}" || rc=$?
        report "$t" "$rc"
    done
else
    for t in $targets; do
        echo "fuzzing $t for ${seconds}s"
        rc=0
        runone "$t" || rc=$?
        report "$t" "$rc"
    done
fi
exit $failed
