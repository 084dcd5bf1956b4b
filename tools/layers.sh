#!/usr/bin/env bash
# Checks that the folders of the kit form layers: a folder includes only
# itself, the folders below it and the platform. From the bottom:
#   platform  kit/session  kit/wait  kit/term  kit/files  kit/msgs  kit/start
# Prints every include that goes up or sideways and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(platform kit/session kit/wait kit/term kit/files kit/msgs kit/start)
rank() {
    local i
    for i in "${!order[@]}"; do
        [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo 99
}
bad=0
for dir in "${order[@]}"; do
    r=$(rank "$dir")
    for f in "$dir"/*.h "$dir"/*.cpp; do
        [ -e "$f" ] || continue
        while read -r inc; do
            t=$(rank "$inc")
            if [ "$t" -gt "$r" ]; then
                echo "$f includes $inc, which lies above $dir"
                bad=1
            fi
        done < <(sed -n 's/^#include "\([a-z]*\/[a-z]*\|platform\)\/.*/\1/p' "$f" | sort -u)
    done
done
exit $bad
