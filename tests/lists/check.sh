#!/usr/bin/env bash
# A public header is added in one list, include/wendlow/headers.list: on a
# copy of the source tree, the layer check, the build's configure step and
# the install check's comparison fail, each with its message, when the list
# and include/wendlow/ disagree, and the layer check when kit.h does not
# gather the kit's headers.
#
#   check.sh <source dir> <work dir> <cmake> <c++ compiler> <generator>
set -euo pipefail

src=$1 work=$2 cmake=$3 cxx=$4 generator=$5
tree=$work/tree

. "$src/tests/support/same.sh"

# A fresh copy of what the checks read.
fresh() {
    rm -rf "$tree"
    mkdir -p "$tree"
    (cd "$src" && cp -R CMakeLists.txt cmake include platform kit app dropfile testing runner tools "$tree"/)
}

# The layer check on the copy: its exit code and what it prints.
layers() {
    local out
    out=$(bash "$tree/tools/layers.sh" "$tree" 2>&1) && echo "exit 0" || echo "exit $?"
    printf '%s\n' "$out"
}

fresh
same "the layer check on the tree as it is" 'exit 0' "$(layers)"

# A header on disk that the list leaves out, of the kit and of the harness.
: >"$tree/include/wendlow/extra.h"
: >"$tree/include/wendlow/testing/extra.h"
same "the layer check with two headers the list leaves out" \
    $'exit 1\ninclude/wendlow/extra.h is not in include/wendlow/headers.list\ninclude/wendlow/testing/extra.h is not in include/wendlow/headers.list' \
    "$(layers)"
. "$tree/tools/headers.sh"
same "what the install check finds with two headers the list leaves out" \
    $'include/wendlow/extra.h is not in include/wendlow/headers.list\ninclude/wendlow/testing/extra.h is not in include/wendlow/headers.list' \
    "$(unlistedheaders "$tree")"

# A header listed that is not there, one listed twice, one of no layer.
fresh
printf 'gone.h kit/term\nterm.h kit/term\nodd.h\n' >>"$tree/include/wendlow/headers.list"
: >"$tree/include/wendlow/odd.h"
same "what the install check finds in a list with a missing, a double and an odd line" \
    $'include/wendlow/headers.list names gone.h, which is not in include/wendlow/\ninclude/wendlow/headers.list names term.h twice\ninclude/wendlow/headers.list: "odd.h" is not NAME LAYER' \
    "$(unlistedheaders "$tree")"
out=$("$cmake" -S "$tree" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" 2>&1) && fail "the build configures with a list that names a missing header"
[[ $out == *"include/wendlow/headers.list names gone.h, which is not in include/wendlow/"* ]] ||
    fail "the build's message for a list that names a missing header: $out"

# kit.h without one header of the kit.
fresh
sed -i '/^#include <wendlow\/msgs.h>$/d' "$tree/include/wendlow/kit.h"
same "the layer check when kit.h leaves out <wendlow/msgs.h>" \
    $'exit 1\ninclude/wendlow/kit.h does not include <wendlow/msgs.h>' "$(layers)"

rm -rf "$work"
echo "ok"
