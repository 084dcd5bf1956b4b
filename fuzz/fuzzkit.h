// What the fuzz targets share on top of the test harness for doors
// (<wendlow/testing/...>): one scratch BBS tree for the whole run, the fake
// platform set up afresh for every input with short limits, keys from fuzz
// input, and the check that stops a target.
//
// Every target is built twice: with clang and libFuzzer (WENDLOW_FUZZ), and
// with the normal compiler and replay.cpp as its main, so that the test suite
// runs each target over its seed corpus. A target must survive any number of
// inputs in one process: everything it touches is reset before each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <wendlow/testing/tree.h>

// The scratch tree (<wendlow/testing/tree.h>), laid out on first use and
// removed at exit; a target writes the files its input makes.
wendlow::testing::BbsTree &fuzzbbs(void);

// Installs the fake platform with a zeroed session (every block the previous
// input allocated freed) and short limits, so that a key wait that finds no
// more keys ends the run quickly (through platexit).
void fuzzsession(void);

// Points the session at the scratch tree (ctrldir, datadir, nodecount,
// thisnode, namelen) and opens NODE.DAB as the start-up would; the next
// fuzzsession closes it.
void fuzztree(uint8_t nodecount, uint8_t thisnode);

// Queues keys from fuzz input: each byte is a key, a 0 byte makes the next
// byte a scan code of an extended key.
void fuzzkeys(const uint8_t *data, size_t len);

// Stops the target with a message when an invariant does not hold.
void fuzzcheck(bool ok, const char *what);

// Checks that a text field of the session ends inside its array.
template <size_t N>
void terminated(const char (&field)[N], const char *name)
{
    fuzzcheck(memchr(field, '\0', N) != nullptr, name);
}
