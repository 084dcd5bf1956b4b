# shellcheck shell=bash
# What the shell checks (tests/install/check.sh, tests/lists/check.sh) end
# with on a failure: sourced, not run.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Compares two texts, showing both when they differ.
same() {
    local what=$1 want=$2 got=$3
    [ "$got" = "$want" ] && return
    echo "FAIL: $what" >&2
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") >&2 || true
    exit 1
}
