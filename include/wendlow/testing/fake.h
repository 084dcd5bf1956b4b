// <wendlow/testing/fake.h>: the fake platform, for running a door's code in
// the test process.
//
// fakeinstall() puts a platform table (<wendlow/platform.h>) in force whose
// keyboard, clock, tick count, console, line status, processor test,
// multitasker calls, environment, memory and process end are scripted by the
// test through `fake`; the file services stay the real POSIX ones, so the
// code under test works on real files (a tree of <wendlow/testing/tree.h>).
// Every call of a file service is recorded in fake.files. A test may still
// replace any entry of `platform` after fakeinstall, to inject a fault; the
// table goes back to the POSIX one at fakeremove.
//
// What the fake guarantees:
// - Nothing waits on the real clock and nothing reaches the real terminal:
//   standard output and error are captured in fake.out and fake.err; a key
//   poll that finds no key moves the fake clock on by fake.idlestep, so a
//   key wait with no keys left reaches its limits (and ends the run) in no
//   real time. The millisecond clock of keyreadms's timeout reads
//   fake.clock * 1000 + fake.clockms, so it moves with the fake clock: a
//   keyreadms of less than idlestep seconds gives 0 after one idle poll. A
//   test that times the timeout sets idlestep to 0 and sleeptowake, and the
//   key sleep then moves the clock to the millisecond it was given.
// - The end of the run does not end the test: platexit throws FakeExit (after
//   flushing the console stream), platabort throws FakeAbort (after dropping
//   it); catchexit turns both back into the exit code.
// - Between fakeinstall and fakeremove the kit starts from a zeroed session
//   (and zeroed working state of its output and key routines), an empty
//   console stream and the kit's default hot keys. fakeremove puts the POSIX
//   table back, zeroes the session and that state, empties the hot-key table,
//   removes a door's end handler (and redraw),
//   frees every block the kit allocated through the fake, closes the
//   NODE.DAB that fakenodefile opened and every file the run left open
//   through the fake (the NODE.DAB that doorstart opens for the run among
//   them), as the end of the process would; so does the next fakeinstall,
//   for a test that did not call fakeremove.
// - The fake's process start (platform->start, which doorstart calls first)
//   changes nothing of the test process; it is counted in fake.starts.
// - The screen's bytes and the keys are PC characters whatever the
//   terminal's character set (<wendlow/platform.h>): the translation to and
//   from UTF-8 is the real console's. The set the kit chooses is kept in
//   fake.charset, and the probe of an ANSI terminal answers
//   fake.probeanswer at once.
//
// A typical unit test of a door's function:
//
//   BbsTree tree;                          // <wendlow/testing/tree.h>
//   ASSERT_EQ(fakestart(tree), -1);        // the session, as doorstart starts it
//   fakeout();                             // the start-up's "\x1b[0m"
//   fakekeys("2Hello\r");
//   int code = catchexit([] { mydoorstep(); });
//   EXPECT_EQ(fakeout(), "...the exact bytes the caller must see...");
//   fakeremove();
//
// (or the output fed to a Screen of <wendlow/testing/screen.h>, and the rows
// the caller sees compared).
//
// A test that fills the session by hand calls fakeinstall() and fakecaller()
// (or fakelimits()) instead of fakestart.
//
// The door's code between the kit's call and catchexit must be built with
// C++ exceptions enabled (the compilers' default), since the fake's exit
// unwinds through it. One fake per process: tests that run at the same time
// run in processes of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wendlow/platform.h>
#include <wendlow/testing/tree.h>

namespace wendlow::testing {

struct FakeExit {
    int code;
};
struct FakeAbort {};

struct FakeKey {
    int64_t at;     // the key waits from this clock value on
    uint16_t code;  // scan code << 8 | character
};

// One call of a file service, as the fake passed it on: its name ("open",
// for openlength as well, "read", "write", "seek", "readat", "writeat", "length", "truncate",
// "close", "lock", "unlock", "remove", "findfile"), the handle (-1 for the
// calls by path), the path (open, remove, findfile), the open flags, the
// offset (seek, readat, writeat, lock, unlock; the length for truncate), the
// byte count asked for (read, write, readat, writeat, lock, unlock) and
// what the call returned.
struct FileCall {
    const char *call;
    int h;
    std::string path;
    unsigned flags;
    uint32_t offset;
    size_t len;
    int64_t result;
};

struct FakeState {
    std::map<std::string, std::string> env;  // what getenv finds
    std::string out;                         // standard output, as the terminal would get it
    std::string err;                         // standard error
    std::deque<FakeKey> keys;
    int64_t clock = 1800000000;  // seconds since 1970
    int64_t clockms = 0;         // and milliseconds into that second (0 to 999):
                                 // the millisecond clock reads clock * 1000 + clockms
    int64_t idlestep = 1;        // clock advance on every poll that finds no key
    uint32_t tick = 1000;
    uint32_t tickstep = 1;             // tick advance after every read
    std::function<uint32_t()> tickfn;  // replaces tick/tickstep when set
    long tickreads = 0;
    uint16_t linestatus = 0x8000;  // bit 15: the carrier is there
    long linestatusreads = 0;
    bool cpu386 = true;
    uint16_t mtversion = 0;                                       // what the multitasker probe finds
    long probes = 0;                                              // multitasker probes made
    long slices = 0, keyslices = 0, mpxcalls = 0, idlecalls = 0;  // key sleeps count as slices too
    std::function<void()> onslice;                                // runs inside every slice call and key sleep
    std::vector<int64_t> wakeats;                                 // the wake time of every key sleep
    std::vector<int64_t> wakemss;                                 // the millisecond deadline of every key sleep
                                                                  // that had one (keysleepms), in order
    bool sleeptowake = false;                                     // a key sleep moves the clock on to its wake time
                                                                  // (or its millisecond deadline, or the next
                                                                  // key's time, whichever comes first)
    unsigned outlimit = 0;                                        // the output limit the kit set
    uint8_t charset = CS_CP437;                                   // the terminal's character set the kit set last
    long charsets = 0;                                            // calls that set it
    uint8_t probeanswer = CS_CP437;                               // what the character set probe finds
    std::vector<int32_t> charprobes;                              // the wait of every probe, in ms
    uint16_t windowcols = 0, windowrows = 0;                      // the caller's window; 0 not known
    uint32_t windowchanges = 0;                                   // raised by a test for every change of it
    uint16_t probecols = 0, proberows = 0;                        // what the size probe finds; 0 no reply
    std::vector<int32_t> screenprobes;                            // the wait of every size probe, in ms,
                                                                  // negative when the set was asked too
    long allocfailat = -1;                                        // the n-th allocation from now (0 first) fails
    int clears = 0;
    long starts = 0;  // calls of the process start
    // Every connection the kit took in place of standard input and output,
    // in order: "socket 5", "connect 127.0.0.1:2323", " telnet" added for a
    // telnet one. Each succeeds, unless connectfails: then it gives false
    // with "<what> refused\n" on standard error, as the real one writes its
    // message there.
    std::vector<std::string> connections;
    bool connectfails = false;
    BreakFn consolebreak = nullptr;
    HookFn breakhook = nullptr;
    std::vector<FileCall> files;  // every call of a file service, in order
};

extern FakeState fake;

// The calls in fake.files named call, on handle h unless h is -1, in order.
std::vector<FileCall> fakefiles(const char *call, int h = -1);

// Installs the fake table with a fresh state and a zeroed session.
void fakeinstall(void);
// Puts the POSIX table back and clears what the kit keeps between calls.
void fakeremove(void);

// The fake keyboard hands out key values as the POSIX keyboard service does
// once it has decoded a terminal's bytes: it does not decode itself, so a
// test that queues Escape, [ and C gives the kit those three keys, as the
// tests of the line editor's own Escape handling want. A test that starts
// from what a terminal sends queues it with faketyped.
//
// Queues keys: the characters of s, or one extended key by its scan code,
// each waiting from clock value at on.
void fakekeys(const std::string &s, int64_t at = 0);
void fakescan(uint8_t scan, int64_t at = 0);
// The key values that the POSIX keyboard makes of a terminal's bytes (its
// escape sequences decoded) when they all come in one read before the end
// of input; and the same queued as keys of the fake keyboard.
std::vector<uint16_t> terminalkeys(const std::string &bytes);
void faketyped(const std::string &bytes);

// Starts a door's session in the test process as the host's run of the
// door on the tree would start it: SBBSNODE names the tree's node directory
// (node1/; or the node directory given, such as one of addnode), the
// command line is "door" followed by args, and doorstart(argc, argv,
// minargs, usage) runs on the fake platform, which is installed first when
// it is not in force (one that is keeps what the test scripted). The
// session comes from the tree's XTRN.DAT, NODE.DAB stays open for the run,
// and what the real start-up writes goes to fake.out: on an ANSI terminal
// its "\x1b[0m" first. Gives -1 when the session is ready, else the exit
// code with which the start ended the run (its message in fake.out). The
// command line stays valid until the next fakestart, fakeinstall or
// fakeremove: fakeargc and fakeargv give it to the door's own code.
//
//   ASSERT_EQ(fakestart(tree, {"7"}, 2), -1);
//   EXPECT_EQ(fakeout(), "\x1b[0m");
//   mydoorbody(fakeargc(), fakeargv());
int fakestart(const BbsTree &tree, const std::vector<std::string> &args = {}, int minargs = 1,
              void (*usage)(void) = nullptr);
int fakestart(const std::string &nodedir, const std::vector<std::string> &args = {}, int minargs = 1,
              void (*usage)(void) = nullptr);
// fakestart for a door that starts with doorbegin: the kit's door options
// may stand in args before the door's own, and the drop file is the first
// doorbegin finds (the tree's node directory, after writedropfile, holds
// another host's). *first, when given, gets what doorbegin gave.
int fakebegin(const BbsTree &tree, const std::vector<std::string> &args = {}, int minargs = 1,
              void (*usage)(void) = nullptr, int *first = nullptr);
int fakeargc(void);
char **fakeargv(void);

// After fakeinstall, for a test that fills the session by hand instead: the
// limits of a session as the start-up leaves them, from the fake clock's
// now (bells after 180 s without a key, the end after 300 s, an hour to
// stay), a 24-row screen and no NODE.DAB open. The terminal stays as the
// zeroed session has it: no ANSI, attribute 0, as the start-up leaves a
// terminal without ANSI.
void fakelimits(void);
// fakelimits for a caller on a colour ANSI terminal, made attribute 7 as
// the start-up makes it: from attribute 0 through the output core, so that
// "\x1b[0m" goes out first (fakeout() begins with it) and stands on the
// current line, where a hot key's redraw replays it.
void fakecaller(void);
// After fakeinstall: opens the file at path as the session's NODE.DAB, as
// the start-up does (read and write, deny-none sharing), and sets
// session.nodefile; the open is not recorded in fake.files. One opened
// before by this call is closed first; fakenodeclose, fakeremove and the
// next fakeinstall close it (a test does not close it itself). Gives the
// handle, or PF_DENIED / PF_FAILED.
[[nodiscard]] int fakenodefile(const std::string &path);
void fakenodeclose(void);

// Delivers a console break as SIGINT would: through the break hook of a
// wait when one is installed, else to the console break handler.
void fakebreak(void);
// Standard output captured so far (the console stream is flushed first),
// taken: fake.out is empty afterwards.
std::string fakeout(void);
// Whether every escape sequence in terminal output is whole and of a kind the
// kit sends: Escape [, digits and semicolons, and the final byte of SGR (m),
// a cursor move (C, D), an erasure (K, J), the cursor's save and restore
// (s, u), a placement at a row and column (both given, H), or the home
// (ESC [ H) right after a clear screen (ESC [ 2 J).
bool kitsequences(const std::string &out);
// Runs fn and gives the exit code it ended the run with (platexit), 3 when
// it aborted (platabort, as the real process ends), or -1 when it returned.
int catchexit(const std::function<void()> &fn);

}  // namespace wendlow::testing
