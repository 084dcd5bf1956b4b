// The fake platform for unit tests: scripted keys (with scan codes), a
// settable clock and tick count, captured standard output and error, a
// settable line-status word, processor test and multitasker answers, and the
// key sleeps recorded (with their wake times). Files go to the real POSIX
// services (tests use real files in a temporary directory); any entry of
// `platform` may still be replaced by a test to inject faults, and the system
// calls below the POSIX services through tests/support/sysfault.h.
//
// exit and abort unwind with a FakeExit / FakeAbort exception, which
// catchexit() turns back into the exit code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wendlow/platform.h>

struct FakeExit {
    int code;
};
struct FakeAbort {};

struct FakeKey {
    int64_t at;     // the key waits from this clock value on
    uint16_t code;  // scan code << 8 | character
};

struct FakeState {
    std::map<std::string, std::string> env;
    std::string out;  // standard output, as the terminal would get it
    std::string err;
    std::deque<FakeKey> keys;
    int64_t clock = 1800000000;  // seconds since 1970
    int64_t idlestep = 1;        // clock advance on every poll that finds no key
    uint32_t tick = 1000;
    uint32_t tickstep = 1;       // tick advance after every read
    std::function<uint32_t()> tickfn;  // replaces tick/tickstep when set
    long tickreads = 0;
    uint16_t linestatus = 0x8000;
    long linestatusreads = 0;
    bool cpu386 = true;
    uint16_t mtversion = 0;
    long probes = 0;  // multitasker probes made
    long slices = 0, keyslices = 0, mpxcalls = 0, idlecalls = 0;  // key sleeps count as slices too
    std::function<void()> onslice;  // runs inside every slice call and key sleep
    std::vector<int64_t> wakeats;   // the wake time of every key sleep
    bool sleeptowake = false;       // a key sleep moves the clock on to its wake time
                                    // (or to the next key's, when that comes first)
    unsigned outlimit = 0;          // the output limit the kit set
    long allocfailat = -1;  // the n-th allocation from now (0 first) fails
    int clears = 0;
    long starts = 0;  // calls of the process start, which changes nothing here
    wendlow::BreakFn consolebreak = nullptr;
    wendlow::HookFn breakhook = nullptr;
};

extern FakeState fake;

// Installs the fake table with a fresh state and a zeroed session.
void fakeinstall(void);
// Puts the POSIX table back and clears what the kit keeps between calls.
void fakeremove(void);
// The fake keyboard hands out key values as the POSIX keyboard service does
// once it has decoded a terminal's bytes (platform/keydecode.h): it does not
// decode itself, so a test that queues Escape, [ and C gives the kit those
// three keys, as the tests of the editor's own Escape handling want.
// A test that starts from what a terminal sends queues it with faketyped.
// Queues keys: characters of s, or one key with a scan code.
void fakekeys(const std::string &s, int64_t at = 0);
void fakescan(uint8_t scan, int64_t at = 0);
// The key values that the key decoder makes of a terminal's bytes when they
// all come in one read before the end of input; and the same queued as
// keys of the fake keyboard.
std::vector<uint16_t> terminalkeys(const std::string &bytes);
void faketyped(const std::string &bytes);
// After fakeinstall: the session as the start-up leaves it for a caller on
// a colour ANSI terminal in attribute 7, with 24 rows and the default limits
// (bells after 180 s, the end after 300 s, an hour to stay) from now.
void fakecaller(void);
// Delivers a console break as SIGINT would.
void fakebreak(void);
// Standard output captured so far (the stream is flushed first); clears it.
std::string fakeout(void);
// Whether every escape sequence in terminal output is whole and of a kind the
// kit sends: Escape [, digits and semicolons, and the final byte of SGR (m),
// a cursor move (C, D), an erasure (K, J) or the cursor's save and restore
// (s, u).
bool kitsequences(const std::string &out);
// Runs fn and gives the exit code it ended with, or -1 when it returned.
int catchexit(const std::function<void()> &fn);

// A second real process that holds something another node would hold (a
// file's share lock, a record lock) until it is told to let go. The child
// runs acquire() and reports whether it succeeded; it then waits for the
// command (or for the test to end) and exits, and its death releases every
// lock it took. release() returns only once the child is gone.
struct Holder {
    int pid = -1;
    int cmdfd = -1;
    bool held = false;  // acquire() succeeded in the child
    explicit Holder(const std::function<bool()> &acquire);
    ~Holder();
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    void release();
};
