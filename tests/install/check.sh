#!/usr/bin/env bash
# Checks what a sysop and a door author get from an install of the project:
#
#   check.sh prefix    configures a build of its own without GoogleTest and
#                      with the test harness (WENDLOW_TESTING), builds the
#                      door, the kit and the harness, installs them into an
#                      empty prefix and checks every file there
#   check.sh pkgconfig builds a program and a door's tests against the prefix
#                      with pkg-config, and against a copy of it moved
#                      elsewhere
#   check.sh cmake     builds them against the prefix with find_package(wendlow)
#   check.sh deb       makes the two Debian packages with make package (and
#                      installs with make install), which must build no
#                      test, and checks their fields, files and lintian
#   check.sh example-<name>
#                      builds the example door examples/<name> (oneliners,
#                      bulletins) out of tree against the prefix with CMake,
#                      runs its tests, and builds it again with pkg-config
#                      and one compile
#   check.sh guide     compiles the door of docs/kit.md against the prefix
#
# The later steps use the build and the prefix of the first (the CTest
# fixture InstallPrefix). Arguments after the step, all given by CTest:
#   <source dir> <work dir> <version> <cmake> <cpack> <c++ compiler> <generator>
set -euo pipefail

step=$1 src=$2 work=$3 version=$4 cmake=$5 cpack=$6 cxx=$7 generator=$8
build=$work/build
prefix=$work/prefix
jobs=$(nproc 2>/dev/null || echo 2)

. "$src/tests/support/same.sh"

# What the door prints on standard output when SBBSNODE is not set; it ends
# with exit code 0.
nonodeout=$'\r\nSBBSNODE environment variable must be set\r\n'
checkdoor() {
    local door=$1
    same "what $door prints without SBBSNODE, and its exit code" "${nonodeout}exit 0" \
        "$(env -u SBBSNODE "$door" 5; echo "exit $?")"
}

# A door on the start for any host's drop file, run without SBBSNODE in a
# directory without a drop file: the kit's message and exit code 1.
nodropout=$'\r\nNo drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in ./\r\n'
checkbegin() {
    local door=$1 empty=$work/nodropfile
    mkdir -p "$empty"
    same "what $door prints without SBBSNODE and a drop file, and its exit code" "${nodropout}exit 1" \
        "$(cd "$empty" && env -u SBBSNODE "$door"; echo "exit $?")"
}

# Every symbol a library defines for others to link is in its namespace
# (wendlow for the kit, wendlow::testing for the harness), so that a door's
# own names never meet the kit's. What the compiler emits for the standard
# library on the library's behalf (instances of std:: templates, with their
# return type in front when they are functions, and their type information)
# is the standard library's. The guard variables, type information and
# virtual tables of the library's own names are named "... for <ns>::...";
# where the library throws and catches, the compiler adds its references for
# the unwinder (DW.ref.<symbol>: the C++ personality routine and the type
# information of what is caught), which are the unwinder's. Clang adds
# __clang_call_terminate, its own weak helper that ends the program when an
# exception leaves a function that may not throw; every object has the same.
checknamespace() {
    local lib=$1 ns=$2 symbols outside
    symbols=$(nm -C --defined-only -g "$lib") || fail "nm cannot read $lib"
    symbols=$(printf '%s\n' "$symbols" | sed -n 's/^[0-9a-f]* [A-Za-z] //p')
    [ -n "$symbols" ] || fail "$lib defines no symbol"
    outside=$(printf '%s\n' "$symbols" | grep -Ev \
        -e "^$ns::" -e "^[a-zA-Z #0-9-]+ for $ns::" -e '^DW\.ref\.' -e '^__clang_call_terminate$' \
        -e '^([A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]+)?(std|__gnu_cxx)::' -e '^[a-zA-Z #0-9-]+ for (std|__gnu_cxx)::' || true)
    same "symbols of $lib outside namespace $ns" "" "$outside"
}

# A door author has the installed files alone: no installed header sends its
# reader to a file of the source tree (a source file, an internal header, a
# file the build writes from a template) or to one of the tree's folders.
checkpointers() {
    local names found
    names=$(cd "$src" && find kit platform testing app tools fuzz examples tests cmake include docs -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.in' -o -name '*.sh' -o -name '*.cmake' -o -name '*.txt' \
        -o -name '*.md' \) | sed 's|.*/||' | LC_ALL=C sort -u |
        comm -23 - <(printf '%s\n' "$installed" | sed 's|.*/||' | LC_ALL=C sort -u))
    found=$(cd "$prefix/include" && grep -HnFwf <(printf '%s\n' "$names") -r . || true)
    same "names of files that are not installed, in the installed headers" "" "$found"
    found=$(cd "$prefix/include" &&
        grep -HnE '(^|[^A-Za-z0-9_/.<-])(kit|platform|app|testing|tests|tools|fuzz|examples|cmake|docs)/' -r . || true)
    same "folders of the source tree named in the installed headers" "" "$found"
}

# A manual page as installed: the file of docs/, rendered without a warning,
# its title line naming the page and this version.
checkman() {
    local page=$1 source=$2 title=$3 warnings
    cmp "$source" "$page" || fail "the installed $page is not $source"
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff could not render $page"
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
    grep -q "^\.TH $title [^ ]* \"wendlow $version\"" "$page" ||
        fail "the title line of $page does not name $title and wendlow $version"
}

# The functions a header declares at namespace level, one name a line (the
# kit's headers write no function declaration indented but a struct's).
declared() {
    grep -oE '^(\[\[[a-z_]+\]\] )?[A-Za-z_][A-Za-z0-9_:<>,*& ]* \**[a-z][a-z0-9_]*\(' "$1" |
        sed -E 's/.*[ *&]([a-z][a-z0-9_]*)\($/\1/' | LC_ALL=C sort -u
}

# The kit's manual page is the map of the calls: it names every header of
# the list, and every function that one declares.
checkmap() {
    local page=$1 header name call missing=""
    for name in $(listedheaders "$src" | cut -d' ' -f1); do
        name=wendlow/$name
        header=$prefix/include/$name
        grep -qF "<$name>" "$page" || missing+="<$name>"$'\n'
        for call in $(declared "$header"); do
            grep -qw -- "$call" "$page" || missing+="$call of <$name>"$'\n'
        done
    done
    same "headers and calls that the map $page leaves out" "" "${missing%$'\n'}"
}

# Every file the install holds, and nothing else.
installed="bin/wendlow
bin/wendlow-dropfile
bin/wendlow-run
lib/cmake/wendlow/wendlowConfig.cmake
lib/cmake/wendlow/wendlowConfigVersion.cmake
lib/cmake/wendlow/wendlowTargets-release.cmake
lib/cmake/wendlow/wendlowTargets.cmake
lib/libwendlow.a
lib/libwendlow_testing.a
lib/pkgconfig/wendlow-testing.pc
lib/pkgconfig/wendlow.pc
share/doc/wendlow/kit.md
share/man/man1/wendlow-dropfile.1
share/man/man1/wendlow-run.1
share/man/man1/wendlow.1
share/man/man7/wendlow-kit.7"
# The public headers, as the list names them (tools/headers.sh); the README
# and the example doors, every file of them, beside the guide.
. "$src/tools/headers.sh"
installed=$( (printf '%s\n' "$installed" share/doc/wendlow/README.md
    listedheaders "$src" | cut -d' ' -f1 | sed 's|^|include/wendlow/|'
    cd "$src" && find examples -type f | sed 's|^|share/doc/wendlow/|') | LC_ALL=C sort)

step_prefix() {
    rm -rf "$work"
    mkdir -p "$work"
    "$cmake" -S "$src" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DWENDLOW_TESTING=ON >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "the project does not configure without GoogleTest"; }
    [ ! -e "$build/CTestTestfile.cmake" ] || fail "tests were set up without GoogleTest"
    "$cmake" --build "$build" -j "$jobs" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "the door, the kit and the harness do not build without GoogleTest"; }
    "$cmake" --install "$build" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "the install failed"; }

    # The list names the headers of the source tree, no fewer and no more.
    same "the public headers that include/wendlow/headers.list and include/wendlow/ disagree on" "" \
        "$(unlistedheaders "$src")"

    local files extra
    files=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
    extra=$(comm -13 <(printf '%s\n' "$installed") <(printf '%s\n' "$files"))
    same "files missing from the install" "" "$(comm -23 <(printf '%s\n' "$installed") <(printf '%s\n' "$files"))"
    same "files the install should not hold" "" "$extra"

    # Each public header compiles on its own, from the prefix alone.
    local header name
    for header in "$prefix"/include/wendlow/*.h "$prefix"/include/wendlow/testing/*.h; do
        name=${header#"$prefix"/include/}
        printf '#include <%s>\n' "$name" |
            "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
            fail "the installed $name does not compile on its own"
    done

    # A door built without 64-bit file offsets and time agrees with the kit
    # on every type it is given, since no public header uses these.
    same "the installed headers that use off_t, time_t or struct stat" "" \
        "$(grep -lE '\b(off_t|time_t|struct stat)\b' -r "$prefix/include" || true)"

    checkpointers

    checknamespace "$prefix/lib/libwendlow.a" wendlow
    checknamespace "$prefix/lib/libwendlow_testing.a" wendlow::testing

    checkdoor "$prefix/bin/wendlow"
    checkman "$prefix/share/man/man1/wendlow.1" "$src/docs/wendlow.1" "WENDLOW 1"
    checkman "$prefix/share/man/man1/wendlow-run.1" "$src/docs/wendlow-run.1" "WENDLOW-RUN 1"
    checkman "$prefix/share/man/man1/wendlow-dropfile.1" "$src/docs/wendlow-dropfile.1" "WENDLOW-DROPFILE 1"
    "$prefix/bin/wendlow-dropfile" --help >"$work/dropfile-help.txt" &&
        grep -q '^Usage: wendlow-dropfile ' "$work/dropfile-help.txt" || fail "the installed wendlow-dropfile shows no usage"
    checkman "$prefix/share/man/man7/wendlow-kit.7" "$src/docs/wendlow-kit.7" "WENDLOW-KIT 7"
    checkmap "$prefix/share/man/man7/wendlow-kit.7"
    cmp "$src/docs/kit.md" "$prefix/share/doc/wendlow/kit.md" || fail "the installed guide is not docs/kit.md"
    # Every link of the guide to a file names one the install holds.
    local link missing=""
    for link in $(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$prefix/share/doc/wendlow/kit.md" | sed -E 's/^\]\(//; s/[#)].*$//'); do
        [ -e "$prefix/share/doc/wendlow/$link" ] || missing+="$link "
    done
    same "the guide's links to files the install does not hold" "" "${missing% }"
    "$prefix/bin/wendlow-run" --help >"$work/run-help.txt" && grep -q '^Usage: wendlow-run ' "$work/run-help.txt" ||
        fail "the installed wendlow-run shows no usage"

    local major minor patch
    IFS=. read -r major minor patch <<<"$version"
    same "the version macros of the installed header" \
        "#define WENDLOW_VERSION_MAJOR $major
#define WENDLOW_VERSION_MINOR $minor
#define WENDLOW_VERSION_PATCH $patch
#define WENDLOW_VERSION_STRING \"$version\"" \
        "$(grep '^#define WENDLOW_VERSION_[A-Z]* ' "$prefix/include/wendlow/version.h")"

    # The pkg-config files find the prefix from where they lie, so that a
    # moved install or one into a relative prefix (make install
    # PREFIX=stage) holds from anywhere.
    local pc
    for pc in wendlow wendlow-testing; do
        same "the prefix of $pc.pc" 'prefix=${pcfiledir}/../..' "$(grep '^prefix=' "$prefix/lib/pkgconfig/$pc.pc")"
    done
}

# The consumer program prints the version of the header it was built with,
# and a count made by the kit; the door's tests pass every check, the last
# on the installed door.
checkconsumer() {
    local program=$1 tests=$2
    same "what $program prints" "$version $version 3" "$("$program")"
    same "what the door's tests print" "the screen's bytes: ok
the message file: ok
the user's node marked: ok
a key taken: ok
every key, then the timeout: ok
the run's end caught: ok
the session started from the tree: ok
what the caller sees: ok
a file of the door's own shown: ok
the door as a process: ok" "$("$tests" "$prefix/bin/wendlow")"
}

# The flags of both pkg-config files for the prefix at $1, built with and
# checked by the consumer programs.
checkpkgconfig() {
    local at=$1 out=$2 pcprefix=$1/lib/pkgconfig/../..
    export PKG_CONFIG_PATH=$at/lib/pkgconfig
    same "pkg-config --modversion wendlow" "$version" "$(pkg-config --modversion wendlow)"
    same "pkg-config --variable=prefix wendlow" "$pcprefix" "$(pkg-config --variable=prefix wendlow)"
    same "pkg-config --cflags --libs wendlow" "-I$pcprefix/include -L$pcprefix/lib -lwendlow" \
        "$(pkg-config --cflags --libs wendlow | sed 's/ *$//')"
    same "pkg-config --modversion wendlow-testing" "$version" "$(pkg-config --modversion wendlow-testing)"
    same "pkg-config --cflags --libs wendlow-testing" "-I$pcprefix/include -L$pcprefix/lib -lwendlow_testing -lwendlow" \
        "$(pkg-config --cflags --libs wendlow-testing | sed 's/ *$//')"
    mkdir -p "$out"
    # shellcheck disable=SC2046  # the flags are words
    "$cxx" -std=c++17 $(pkg-config --cflags wendlow) -o "$out/version" \
        "$src/tests/install/consumer/version.cpp" $(pkg-config --libs wendlow) ||
        fail "a program does not build with the flags of wendlow.pc in $at"
    # shellcheck disable=SC2046
    "$cxx" -std=c++17 $(pkg-config --cflags wendlow-testing) -o "$out/harness" \
        "$src/tests/install/consumer/harness.cpp" $(pkg-config --libs wendlow-testing) ||
        fail "a door's tests do not build with the flags of wendlow-testing.pc in $at"
    checkconsumer "$out/version" "$out/harness"
}

step_pkgconfig() {
    checkpkgconfig "$prefix" "$work/pkgconfig"
    # The same install moved to another place (a copy, since the other
    # steps use the prefix meanwhile): every flag names the new place.
    local moved=$work/moved/elsewhere
    rm -rf "$work/moved"
    mkdir -p "$work/moved"
    cp -a "$prefix" "$moved"
    checkpkgconfig "$moved" "$work/pkgconfig-moved"
}

step_cmake() {
    local out=$work/cmake
    rm -rf "$out"
    "$cmake" -S "$src/tests/install/consumer" -B "$out" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -DEXPECT_VERSION="$version" \
        -DEXPECT_DIR="$prefix/lib/cmake/wendlow" >"$work/cmake.log" 2>&1 ||
        { cat "$work/cmake.log"; fail "find_package(wendlow) does not take the installed package"; }
    "$cmake" --build "$out" >>"$work/cmake.log" 2>&1 ||
        { cat "$work/cmake.log"; fail "a program does not build against wendlow::kit and wendlow::testing"; }
    checkconsumer "$out/version" "$out/harness"
}

# What make package and make install build: the door, the kit and the
# harness, and no test. Under CTest this runs inside make test, whose
# make's job server the nested make must not take for its own.
makedist() {
    (unset MAKEFLAGS MFLAGS MAKELEVEL; make -C "$src" "$@" DIST="$work/dist" JOBS="$jobs") \
        >>"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make $* failed"; }
    same "test programs that make $1 built" "" \
        "$(cd "$work/dist" && find . -type f -perm -u+x \( -name 'test_*' -o -name 'replay_*' \) | sort)"
    [ ! -e "$work/dist/tests" ] || fail "make $1 configured the tests"
}

# A package's copyright file, in Debian's machine-readable form, puts every
# file under the MIT licence (Debian's name for it is Expat) with its whole
# text: that of LICENSE at the source root, which begins with the licence's
# title and the project's copyright line, and which the file indents by one
# space with "." for an empty line.
checklicence() {
    local file=$1 name=$2
    same "the title and copyright line of LICENSE" "MIT License

Copyright (c) 2027 The wendlow developers" "$(head -n 3 "$src/LICENSE")"
    same "the files and copyright of $name" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Files: *
Copyright: 2027 The wendlow developers
License: Expat" "$(grep -E '^(Format|Files|Copyright|License):' "$file")"
    same "the licence text in the copyright file of $name" \
        "$(tail -n +5 "$src/LICENSE" | sed 's/^$/./; s/^/ /')" \
        "$(awk '/^License:/ { text = 1; next } text && !/^ / { exit } text' "$file")"
}

# The files of a package, as dpkg -c lists them, directories left out.
debfiles() {
    dpkg -c "$1" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort
}

step_deb() {
    local out=$work/dist arch
    rm -rf "$out" "$work/make.log"
    makedist package
    arch=$(dpkg --print-architecture)
    local door=$out/wendlow_${version}-1_${arch}.deb dev=$out/libwendlow-dev_${version}-1_${arch}.deb
    [ -f "$door" ] && [ -f "$dev" ] || fail "no packages $door and $dev: $(ls "$out")"

    local deb name
    for deb in "$door" "$dev"; do
        name=$(basename "$deb" | sed 's/_.*//')
        same "the name and version of $name" "$name
$version-1
$arch" "$(dpkg-deb -f "$deb" Package Version Architecture | sed 's/^[A-Za-z]*: //')"
        [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$name names no maintainer"
        if command -v lintian >/dev/null; then
            lintian --fail-on error "$deb" >"$out/lintian-$name.log" 2>&1 ||
                { cat "$out/lintian-$name.log"; fail "lintian finds errors in $name"; }
        fi
    done
    [[ $(dpkg-deb -f "$door" Depends) == libc6* ]] || fail "wendlow does not depend on libc6"
    same "the section of libwendlow-dev" "libdevel" "$(dpkg-deb -f "$dev" Section)"

    # The split: the door and its manual page in wendlow, everything else
    # of the install in libwendlow-dev; each with its copyright file and
    # changelog. The build is RelWithDebInfo, the prefix's Release.
    local doorfiles="bin/wendlow
share/man/man1/wendlow.1"
    local docs="changelog.Debian.gz
copyright"
    same "the files of wendlow" "$( (printf '%s\n' "$doorfiles" | sed 's|\.1$|.1.gz|'
        printf '%s\n' "$docs" | sed 's|^|share/doc/wendlow/|') | sed 's|^|usr/|' | LC_ALL=C sort)" \
        "$(debfiles "$door")"
    same "the files of libwendlow-dev" "$( (comm -23 <(printf '%s\n' "$installed") <(printf '%s\n' "$doorfiles") |
        sed 's|-release\.cmake$|-relwithdebinfo.cmake|; s|\(/man/man[1-9]/.*\.[1-9]\)$|\1.gz|'
        printf '%s\n' "$docs" | sed 's|^|share/doc/libwendlow-dev/|') | sed 's|^|usr/|' | LC_ALL=C sort)" \
        "$(debfiles "$dev")"

    # Unpacked, they are what a sysop's dpkg -i lays out under /.
    local root=$out/root
    dpkg-deb -x "$door" "$root"
    dpkg-deb -x "$dev" "$root"
    checkdoor "$root/usr/bin/wendlow"
    gzip -9n <"$src/docs/wendlow.1" | cmp - "$root/usr/share/man/man1/wendlow.1.gz" ||
        fail "the packaged manual page is not docs/wendlow.1 compressed with gzip -9n"
    gzip -9n <"$src/docs/wendlow-kit.7" | cmp - "$root/usr/share/man/man7/wendlow-kit.7.gz" ||
        fail "the packaged kit manual page is not docs/wendlow-kit.7 compressed with gzip -9n"
    cmp "$src/docs/kit.md" "$root/usr/share/doc/wendlow/kit.md" || fail "the packaged guide is not docs/kit.md"
    for name in wendlow libwendlow-dev; do
        cmp "$src/cmake/debian/copyright" "$root/usr/share/doc/$name/copyright" ||
            fail "the copyright file of $name is not cmake/debian/copyright"
        checklicence "$root/usr/share/doc/$name/copyright" "$name"
        zcat "$root/usr/share/doc/$name/changelog.Debian.gz" | head -n 1 | grep -q "^wendlow ($version-1) " ||
            fail "the changelog of $name does not begin with version $version-1"
    done
    # The unpacked kit builds where it lies, as a moved prefix does.
    checkpkgconfig "$root/usr" "$out/unpacked"
    # Stripping the package's files must leave the static library's symbols.
    nm "$root/usr/lib/libwendlow.a" >"$out/nm.txt" 2>&1 || fail "nm cannot read the packaged libwendlow.a"
    grep -q ' T ' "$out/nm.txt" || fail "the packaged libwendlow.a defines no function"

    # make install from the same build: every file of the install, and
    # still no test.
    local made=$work/made
    rm -rf "$made"
    makedist install PREFIX="$made"
    same "the files make install puts under the prefix" \
        "$(printf '%s\n' "$installed" | sed 's|-release\.cmake$|-relwithdebinfo.cmake|')" \
        "$(cd "$made" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)"
}

# A tmux pane of 80 x rows (24 unless given) in dir, its server on
# dir/tmux.sock, running command; when it ends, its exit code lands in
# dir/code.
panestart() {
    local dir=$1 command=$2 rows=${3:-24}
    printf 'set -g status off\nset -g remain-on-exit on\n' >"$dir/tmux.conf"
    env -u TMUX tmux -S "$dir/tmux.sock" -f "$dir/tmux.conf" new-session -d -s run -x 80 -y "$rows" -c "$dir" \
        "$command; echo \$? >'$dir/code.new'; mv '$dir/code.new' '$dir/code'"
}

# Waits up to thirty seconds for the pane of dir to show text; false when it
# does not. The pane's screen is in $screen either way.
panewait() {
    local dir=$1 text=$2 i
    for i in $(seq 600); do
        screen=$(env -u TMUX tmux -S "$dir/tmux.sock" capture-pane -p -t run)
        [[ $screen == *"$text"* ]] && return 0
        sleep 0.05
    done
    return 1
}

# A door built against the prefix, run under the prefix's wendlow-run: a
# line added to the wall from keys on a pipe, then once more on a terminal
# (a tmux pane, when tmux is there) on the same kept tree. The pane shows
# the door's screen as it lays it out (the banner on row 1, the wall from
# row 3 with the line the first run added, the choice on row 14); the
# door's exit code comes back, and the runner's report names the wall it
# wrote.
checkrunner() {
    local door=$1 dir=$work/runner out code screen
    rm -rf "$dir"
    mkdir -p "$dir"
    out=$(cd "$dir" && printf 'APiped\rQ' | "$prefix/bin/wendlow-run" --tree "$dir/tree" "$door"; echo "exit $?")
    [[ $out == *"  data/ONELINER.TXT: new, 19 bytes"*"exit 0" ]] ||
        fail "the example door under wendlow-run, its keys on a pipe: $out"
    command -v tmux >/dev/null || return 0
    local sock=$dir/tmux.sock i
    panestart "$dir" "'$prefix/bin/wendlow-run' --tree '$dir/tree' '$door'"
    panewait "$dir" 'uit:' || true
    local rows=$'One-liners, a wall that every node may write on\nTest Caller: Piped\n[A]dd a line or [Q]uit:'
    [ "$(sed -n '1p;3p;14p' <<<"$screen")" = "$rows" ] || {
        env -u TMUX tmux -S "$sock" kill-server
        fail "the example door's screen under wendlow-run in tmux: $screen"
    }
    env -u TMUX tmux -S "$sock" send-keys -t run -l 'AIn tmux'
    env -u TMUX tmux -S "$sock" send-keys -t run Enter
    env -u TMUX tmux -S "$sock" send-keys -t run -l 'Q'
    for i in $(seq 600); do
        [ -f "$dir/code" ] && break
        sleep 0.05
    done
    out=$(env -u TMUX tmux -S "$sock" capture-pane -p -t run)
    env -u TMUX tmux -S "$sock" kill-server
    code=$(cat "$dir/code" 2>/dev/null || echo none)
    [ "$code" = 0 ] || fail "the example door under wendlow-run in tmux ended with $code: $out"
    [[ $out == *"  data/ONELINER.TXT: 21 bytes added"* ]] ||
        fail "the report of the example door under wendlow-run in tmux: $out"
    same "the wall the two runs left" $'Test Caller\tPiped\r\nTest Caller\tIn tmux\r' \
        "$(cat "$dir/tree/data/ONELINER.TXT")"
}

# The example door under the prefix's wendlow-run in a tmux pane once for
# each other host's drop file: the pane shows the caller's name from it on
# the wall, which the door keeps in its current directory.
checkformats() {
    local door=$1 format dir sock i
    command -v tmux >/dev/null || return 0
    for format in door32 doorsys dorinfo chain; do
        dir=$work/runner-$format
        rm -rf "$dir"
        mkdir -p "$dir"
        sock=$dir/tmux.sock
        panestart "$dir" "'$prefix/bin/wendlow-run' --dropfile $format --user 'Drop Caller' '$door'"
        panewait "$dir" 'uit:' || true
        env -u TMUX tmux -S "$sock" send-keys -t run -l "AUnder $format"
        env -u TMUX tmux -S "$sock" send-keys -t run Enter
        panewait "$dir" "Drop Caller: Under $format" || true
        env -u TMUX tmux -S "$sock" send-keys -t run -l 'Q'
        for i in $(seq 600); do
            [ -f "$dir/code" ] && break
            sleep 0.05
        done
        env -u TMUX tmux -S "$sock" kill-server
        [[ $screen == *"Drop Caller: Under $format"* ]] ||
            fail "the example door under wendlow-run --dropfile $format in tmux: $screen"
        same "the exit code under wendlow-run --dropfile $format" 0 "$(cat "$dir/code" 2>/dev/null || echo none)"
        same "the wall under wendlow-run --dropfile $format" $'Drop Caller\tUnder '"$format"$'\r' \
            "$(cat "$dir/ONELINER.TXT")"
    done
}

# The caller's end of a socket for a door (tests/install/caller.cpp),
# built once into the work directory. The steps run at once and share it:
# each builds under a name of its own and renames it into place, so that
# none writes the program while another runs it ("Text file busy").
caller() {
    if [ ! -x "$work/caller" ]; then
        "$cxx" -std=c++17 -o "$work/caller.$$" "$src/tests/install/caller.cpp" &&
            mv -f "$work/caller.$$" "$work/caller" ||
            fail "the install check's caller does not build"
    fi
    "$work/caller" "$@"
}

# A door's requests to the client on a telnet connection, as printf's
# escapes (bash's strings hold no NUL): it will echo, no go-ahead both
# ways, binary both ways, the window's size.
requests='\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f'

# An example door over a socket the host hands over (a socket pair as
# DOOR32.SYS comm type 2, handle 5), raw, and over a connection it makes to
# a host that waits on the loopback address (--connect), with telnet: the
# door's screen comes over the socket (after the telnet requests on the
# telnet one), its keys go back, and what it keeps is written.
checksockets() {
    local door=$1 name=$2 dir=$work/sockets-$2 out
    rm -rf "$dir"
    mkdir -p "$dir"
    printf '2\r\n5\r\n38400\r\nTest BBS 1.0\r\n7\r\nPair Caller\r\nPair Caller\r\n50\r\n60\r\n1\r\n1\r\n' \
        >"$dir/DOOR32.SYS"
    if [ "$name" = oneliners ]; then
        out=$(cd "$dir" && caller pair 'AOver a pair\rQ' "$door" >"$dir/pair.out"; echo "exit $?")
        same "the wall door's exit code over a socket pair" "exit 0" "$out"
        same "the wall door's first bytes over a socket pair" "$(printf '\x1b[0m\x1b[2J\x1b[H\x1b[1;1H' | od -An -c)" \
            "$(head -c 17 "$dir/pair.out" | od -An -c)"
        out=$(cd "$dir" && caller connect 'AOver connect\rQ' "$door" --telnet >"$dir/connect.out"; echo "exit $?")
        same "the wall door's exit code over --connect" "exit 0" "$out"
        same "the wall door's first bytes over --connect with telnet" \
            "$(printf "$requests"'\x1b[0m' | od -An -c)" "$(head -c 22 "$dir/connect.out" | od -An -c)"
        same "the wall the door kept over both sockets" $'Pair Caller\tOver a pair\r\nPair Caller\tOver connect\r' \
            "$(cat "$dir/ONELINER.TXT")"
    else
        printf 'NEWS.TXT\tThe news\r\n' >"$dir/BULLETIN.LST"
        printf 'Nothing new on the socket.\r\n' >"$dir/NEWS.TXT"
        for how in pair connect; do
            out=$(cd "$dir" && caller "$how" '1 Q' "$door"; echo "exit $?")
            [[ $out == *"Bulletins"*"The news"*"Nothing new on the socket."*"exit 0" ]] ||
                fail "the bulletins door over a socket ($how): $out"
        done
    fi
}

# An example door under the prefix's wendlow-run --listen, its caller
# Debian's telnet client in a tmux pane of 80 x 16, with the runner's
# options (its default mode, or --socket). The bulletins door shows a long
# bulletin a window at a time: 15 of its lines, and its pause on the last
# row of the caller's window, which the runner wrote into DOOR.SYS. The
# wall door takes a line typed in the client. Nothing of the negotiation
# shows; the door ends with exit code 0 and the client ends with the
# connection.
checklisten() {
    local door=$1 name=$2 mode=$3 dir=$work/listen-$2-$3 sock port i want
    command -v tmux >/dev/null && command -v telnet >/dev/null || return 0
    rm -rf "$dir"
    mkdir -p "$dir"
    sock=$dir/tmux.sock
    printf 'LONG.TXT\tA long one\r\n' >"$dir/BULLETIN.LST"
    for i in $(seq 40); do printf 'Line %d\r\n' "$i"; done >"$dir/LONG.TXT"
    local opts=(--listen 127.0.0.1:0 --dropfile doorsys)
    [ "$mode" = default ] || opts+=(--socket)
    # The file is there before the runner starts: under set -e the first
    # look at it below would end the check if the background shell had not
    # yet made it.
    : >"$dir/run.out"
    (cd "$dir" && exec "$prefix/bin/wendlow-run" "${opts[@]}" "$door" >"$dir/run.out" 2>&1) &
    local runner=$!
    for i in $(seq 600); do
        port=$(sed -n 's/^wendlow-run: waiting for a caller on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/run.out")
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { kill "$runner"; fail "wendlow-run --listen ($mode) shows no port: $(cat "$dir/run.out")"; }
    panestart "$dir" "telnet 127.0.0.1 $port" 16
    ended() {
        env -u TMUX tmux -S "$sock" kill-server
        kill "$runner" 2>/dev/null || true
        fail "$@"
    }
    if [ "$name" = bulletins ]; then
        panewait "$dir" 'Q quits:' || ended "the bulletins menu over telnet ($mode): $screen"
        env -u TMUX tmux -S "$sock" send-keys -t run -l '1'
        panewait "$dir" 'Line 15' || true
        panewait "$dir" '[Hit a key]' || ended "the bulletin's pause over telnet ($mode): $screen"
        want=$(for i in $(seq 15); do printf 'Line %d\n' "$i"; done; printf '[Hit a key]')
        same "the first window of the long bulletin over telnet ($mode)" "$want" "$(sed 's/ *$//' <<<"$screen")"
        # Ctrl-C ends the bulletin; a key at its last pause, or one the menu
        # passes over, brings the menu back.
        env -u TMUX tmux -S "$sock" send-keys -t run C-c
        env -u TMUX tmux -S "$sock" send-keys -t run -l ' '
        panewait "$dir" 'Q quits:' || ended "the menu after the bulletin over telnet ($mode): $screen"
    else
        panewait "$dir" 'uit:' || ended "the wall over telnet ($mode): $screen"
        env -u TMUX tmux -S "$sock" send-keys -t run -l 'AOver telnet'
        env -u TMUX tmux -S "$sock" send-keys -t run Enter
        panewait "$dir" 'Test Caller: Over telnet' || ended "the line added over telnet ($mode): $screen"
    fi
    env -u TMUX tmux -S "$sock" send-keys -t run -l 'Q'
    # The client ends when the connection does (its pane may go with it).
    for i in $(seq 600); do
        [ -f "$dir/code" ] && break
        sleep 0.05
    done
    [ -f "$dir/code" ] || ended "the end over telnet ($mode): $screen"
    env -u TMUX tmux -S "$sock" kill-server 2>/dev/null || true
    [[ $screen != *$'\xff'* && $screen != *ÿ* ]] || fail "negotiation shows over telnet ($mode): $screen"
    wait "$runner" || fail "wendlow-run --listen ($mode) with $name ended with $?: $(cat "$dir/run.out")"
    grep -q "^wendlow-run: $door ended with exit code 0\.$" "$dir/run.out" ||
        fail "the report of wendlow-run --listen ($mode) with $name: $(cat "$dir/run.out")"
}

# An example door built against the prefix, with its tests on the
# installed harness (its CMake option <NAME>_TESTS=ON insists on them), and
# run without SBBSNODE and a drop file: the kit's message and exit code 1.
step_example() {
    local name=$1 ex=$src/examples/$1 out=$work/example-$1 log=$work/example-$1
    local option
    option=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')_TESTS
    [ -d "$ex" ] || fail "no example $name"
    rm -rf "$out"
    "$cmake" -S "$ex" -B "$out" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" -D"$option"=ON >"$log.log" 2>&1 ||
        { cat "$log.log"; fail "the example $name and its tests do not configure against the prefix"; }
    "$cmake" --build "$out" -j "$jobs" >>"$log.log" 2>&1 ||
        { cat "$log.log"; fail "the example $name and its tests do not build against the prefix"; }
    # ctest stands beside the cmake that CTest gives.
    (cd "$out" && "${cmake%cmake}ctest" --output-on-failure --no-tests=error -j "$jobs") \
        >"$log-tests.log" 2>&1 ||
        { cat "$log-tests.log"; fail "the example $name's tests fail"; }
    checkbegin "$out/$name"
    [ "$name" != oneliners ] || checkrunner "$out/$name"
    [ "$name" != oneliners ] || checkformats "$out/$name"
    checksockets "$out/$name" "$name"
    checklisten "$out/$name" "$name" default
    checklisten "$out/$name" "$name" socket

    # With pkg-config: the door's sources in one compile, the flags after
    # them, since a static library is searched only for what comes before.
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    mkdir -p "$out-pc"
    # shellcheck disable=SC2046  # the flags are words
    "$cxx" -std=c++17 -o "$out-pc/$name" "$ex"/*.cpp $(pkg-config --cflags --libs wendlow) ||
        fail "the example $name does not build with the flags of wendlow.pc"
    checkbegin "$out-pc/$name"
}

# The guide's door: the C++ block that follows the line "<!-- door -->" in
# docs/kit.md, compiled as it stands.
step_guide() {
    local out=$work/guide
    rm -rf "$out"
    mkdir -p "$out"
    awk '/^<!-- door -->$/ { found = 1; next }
         found && /^```cpp$/ { inblock = 1; next }
         inblock && /^```$/ { exit }
         inblock { print }' "$src/docs/kit.md" >"$out/door.cpp"
    [ -s "$out/door.cpp" ] || fail "docs/kit.md holds no door after <!-- door -->"
    local lines
    lines=$(wc -l <"$out/door.cpp")
    [ "$lines" -le 30 ] || fail "the guide's door takes $lines lines, not 30 or fewer"
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    # shellcheck disable=SC2046  # the flags are words
    "$cxx" -std=c++17 -Wall -Wextra -Werror -o "$out/door" "$out/door.cpp" $(pkg-config --cflags --libs wendlow) ||
        fail "the guide's door does not compile against the prefix"
    checkdoor "$out/door"
}

case $step in
prefix | pkgconfig | cmake | deb | guide) "step_$step" ;;
example-*) step_example "${step#example-}" ;;
*) fail "unknown step $step" ;;
esac
