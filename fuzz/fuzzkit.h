// What the fuzz targets share: a scratch BBS tree in a temporary directory,
// the fake platform set up afresh for every input, and a run that catches the
// fake's exits.
//
// Every target is built twice: with clang and libFuzzer (WENDLOW_FUZZ), and
// with the normal compiler and replay.cpp as its main, so that the test suite
// runs each target over its seed corpus. A target must survive any number of
// inputs in one process: everything it touches is reset before each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The scratch root (created on first use, removed at exit). Under it:
//   node/            the node directory
//   ctrl/NODE.DAB    node records
//   data/USER/NAME.DAT, data/MSGS/
std::string fuzzroot(void);
std::string fuzzpath(const std::string &rel);

void fuzzwrite(const std::string &path, const void *data, size_t len);
void fuzzwrite(const std::string &path, const std::string &bytes);
std::string fuzzread(const std::string &path);
// Removes every file directly inside dir.
void fuzzempty(const std::string &dir);

// Installs the fake platform with a zeroed session, an allocator whose blocks
// are all freed by the next fuzzsession(), and short limits so that a key wait
// that finds no more keys ends the run quickly (through platexit).
void fuzzsession(void);

// Points the session at the scratch tree (ctrldir, datadir, nodecount,
// thisnode, namelen) and opens NODE.DAB as the start-up would. fuzzclose()
// closes it again.
void fuzztree(uint8_t nodecount, uint8_t thisnode);
void fuzzclose(void);

// Runs fn; the fake's exit and abort end it as the real ones would end the
// process. Returns the exit code, 3 for the abort, -1 when fn returned.
int fuzzrun(const std::function<void()> &fn);

// Queues keys from fuzz input: each byte is a key, a 0 byte makes the next
// byte a scan code of an extended key.
void fuzzkeys(const uint8_t *data, size_t len);

// Stops the target with a message when an invariant does not hold.
void fuzzcheck(bool ok, const char *what);
