# shellcheck shell=bash
# The list of public headers, include/wendlow/headers.list, for the shell
# checks that read it (tools/layers.sh, tests/install/check.sh): sourced, not
# run. Each function takes the source tree's root.

# The list's lines, "NAME LAYER" each, without its comments and blank lines.
listedheaders() {
    sed -e '/^#/d' -e '/^[[:space:]]*$/d' -e 's/[[:space:]][[:space:]]*/ /g' "$1/include/wendlow/headers.list"
}

# What the list and the headers in include/wendlow/ disagree on, one line
# each: a header there that the list leaves out (a template NAME.in stands for
# the header NAME the build writes from it), a name listed twice, one listed
# that is not there, one listed without a layer. Nothing when they agree.
unlistedheaders() {
    local root=$1 ondisk listed
    ondisk=$(cd "$root/include/wendlow" && find . -maxdepth 2 \( -name '*.h' -o -name '*.h.in' \) |
        sed -e 's|^\./||' -e 's|\.in$||' | LC_ALL=C sort)
    listed=$(listedheaders "$root" | cut -d' ' -f1 | LC_ALL=C sort)
    comm -23 <(printf '%s\n' "$ondisk") <(printf '%s\n' "$listed") |
        sed 's|.*|include/wendlow/& is not in include/wendlow/headers.list|'
    comm -13 <(printf '%s\n' "$ondisk") <(printf '%s\n' "$listed" | LC_ALL=C sort -u) |
        sed 's|.*|include/wendlow/headers.list names &, which is not in include/wendlow/|'
    printf '%s\n' "$listed" | uniq -d | sed 's|.*|include/wendlow/headers.list names & twice|'
    listedheaders "$root" | awk 'NF != 2 { print "include/wendlow/headers.list: \"" $0 "\" is not NAME LAYER" }'
}
