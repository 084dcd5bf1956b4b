#!/usr/bin/env bash
# Checks that the kit forms layers. From the bottom:
#   platform  kit/session  kit/wait  kit/term  kit/files  kit/msgs  kit/start
# Every public header under include/wendlow/ belongs to one layer (the map
# of include/wendlow/headers.list); kit.h, which gathers them all, stands
# above the top, and the test harness for doors (testing/, its headers under
# include/wendlow/testing/) above that: it runs a door's code, so it may use
# the whole kit; and the local runner (runner/) on top, a program on the
# harness that nothing includes.
#   - A source or internal header of a folder includes only headers, public
#     or internal, of its own layer and the layers below.
#   - A public header includes only public headers of its own layer or below,
#     and never an internal one: an installed kit has no kit/ or platform/.
#   - The door (app/) and wendlow-dropfile (dropfile/) include only public
#     headers of the kit, and none of the test harness.
#   - kit.h includes every public header of the kit, and nothing else.
# Prints every include that breaks a rule and fails when there is one.
# Checks the tree it is in, or the tree given as its argument.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
order=(platform kit/session kit/wait kit/term kit/files kit/msgs kit/start kit testing runner)
# The map of public header to layer: include/wendlow/headers.list.
. tools/headers.sh
declare -A layer=()
while read -r name own; do
    layer[$name]=$own
done < <(listedheaders .)
bad=0
complain() {
    echo "$*"
    bad=1
}
rank() {
    local i
    for i in "${!order[@]}"; do
        [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo 99
}
# The layer of one include line's target: a folder for an internal header
# ("kit/term/lineview.h", "platform/posix.h"), the mapped layer for a public
# one (<wendlow/term.h>), nothing for anything else.
target() {
    local inc=$1 name
    case $inc in
    '"platform/'*) echo platform ;;
    '"runner/'*) echo runner ;;
    '"kit/'*) inc=${inc#\"}; echo "${inc%/*}" ;;
    '<wendlow/'*)
        name=${inc#<wendlow/}
        name=${name%>}
        echo "${layer[$name]:-unmapped}" ;;
    esac
}
includes() {
    sed -n 's/^#include \(["<][^">]*[">]\).*/\1/p' "$1" | sort -u
}

# The public headers on disk, as the list names them; a header the build
# writes from a template is there as NAME.in.
publics=()
for name in "${!layer[@]}"; do
    f=include/wendlow/$name
    [ -e "$f" ] || f=$f.in
    publics+=("$f")
done
pubname() {
    local f=${1%.in}
    echo "${f#include/wendlow/}"
}

# The list names every public header, each once, and only those; and each
# with a layer of the order above.
while read -r line; do
    complain "$line"
done < <(unlistedheaders .)
for name in "${!layer[@]}"; do
    [ "$(rank "${layer[$name]}")" != 99 ] ||
        complain "include/wendlow/headers.list gives $name the layer ${layer[$name]}, which is none of: ${order[*]}"
done

# kit.h gathers every header of the kit: each listed outside testing/, itself
# apart, and nothing else.
want=$(for name in "${!layer[@]}"; do
    [ "${layer[$name]}" = testing ] || [ "$name" = kit.h ] || echo "<wendlow/$name>"
done | LC_ALL=C sort)
got=$(includes include/wendlow/kit.h | LC_ALL=C sort)
while read -r inc; do
    [ -n "$inc" ] && complain "include/wendlow/kit.h does not include $inc"
done < <(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$got"))
while read -r inc; do
    [ -n "$inc" ] && complain "include/wendlow/kit.h includes $inc, which is no header of the kit"
done < <(comm -13 <(printf '%s\n' "$want") <(printf '%s\n' "$got"))

for dir in "${order[@]}"; do
    [ "$dir" = kit ] && continue
    r=$(rank "$dir")
    for f in "$dir"/*.h "$dir"/*.cpp; do
        [ -e "$f" ] || continue
        while read -r inc; do
            t=$(target "$inc")
            [ -n "$t" ] || continue
            if [ "$t" = unmapped ]; then
                complain "$f includes $inc, a public header of no layer"
            elif [ "$t" = kit ] && [ "$dir" != testing ]; then
                complain "$f includes $inc, which gathers the whole kit"
            elif [ "$(rank "$t")" -gt "$r" ]; then
                complain "$f includes $inc, which lies above $dir"
            fi
        done < <(includes "$f")
    done
done

for f in "${publics[@]}"; do
    [ -e "$f" ] || continue
    own=${layer[$(pubname "$f")]:-}
    [ -n "$own" ] || continue
    r=$(rank "$own")
    while read -r inc; do
        t=$(target "$inc")
        [ -n "$t" ] || continue
        if [[ $inc == '"'* ]]; then
            complain "$f includes $inc, an internal header, which is never installed"
        elif [ "$t" = unmapped ] || [ "$(rank "$t")" -gt "$r" ]; then
            complain "$f includes $inc, which lies above $own"
        fi
    done < <(includes "$f")
done

for f in app/*.h app/*.cpp dropfile/*.cpp; do
    [ -e "$f" ] || continue
    while read -r inc; do
        case $(target "$inc") in
        '' | unmapped) [[ $inc == '<wendlow/'* ]] && complain "$f includes $inc, which is no public header" ;;
        testing) complain "$f includes $inc: the test harness is for the door's tests" ;;
        *) [[ $inc == '"'* ]] && complain "$f includes $inc: the door uses only the public headers" ;;
        esac
    done < <(includes "$f")
done
exit $bad
