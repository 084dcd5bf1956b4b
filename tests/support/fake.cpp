/*
 * Replaces the clock, keys, output, breaks and other services of the platform with functions that
 * read and write the one global `fake`, while file services stay those of posixplatform. A test
 * calls fakeinstall() first, since it resets that state and the session and points `platform` at
 * the table built here; fakeremove() undoes it. Keys and settings go in through `fake`, and output
 * collects there until fakeout() takes it. Exits travel as exceptions as far as catchexit().
 * Holder stands apart: it forks a real process.
 */
#include "tests/support/fake.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include "platform/keydecode.h"
#include "platform/posix.h"

using namespace wendlow;

FakeState fake;

namespace {

Platform table;

void f_start()
{
    fake.starts++;
}

const char *f_getenv(const char *name)
{
    auto it = fake.env.find(name);
    return it == fake.env.end() ? nullptr : it->second.c_str();
}

void f_conwrite(const char *buf, size_t len)
{
    fake.out.append(buf, len);
}

void f_errwrite(const char *buf, size_t len)
{
    fake.err.append(buf, len);
}

void f_conclear()
{
    fake.clears++;
}

// Time moves only on a poll that finds no key due, so waiting loops end without real delay. With
// idlestep 1 and a key due in 3 seconds, three polls return false and the fourth true.
bool f_keyhit()
{
    if (!fake.keys.empty() && fake.keys.front().at <= fake.clock)
        return true;
    fake.clock += fake.idlestep;
    return false;
}

// Does not look at the key's time: the front key is handed out even when it is not yet due.
uint16_t f_getkey()
{
    if (fake.keys.empty())
        return 0;
    uint16_t k = fake.keys.front().code;
    fake.keys.pop_front();
    return k;
}

uint16_t f_linestatus(uint32_t)
{
    fake.linestatusreads++;
    return fake.linestatus;
}

int64_t f_now()
{
    return fake.clock;
}

void f_localtime(int64_t t, PlatTime *out)
{
    posixplatform.localtime(t, out);
}

uint32_t f_ticks()
{
    fake.tickreads++;
    if (fake.tickfn)
        return fake.tickfn();
    uint32_t t = fake.tick;
    fake.tick += fake.tickstep;
    return t;
}

bool f_cpu386()
{
    return fake.cpu386;
}

uint16_t f_mtprobe()
{
    fake.probes++;
    return fake.mtversion;
}

void f_mtslice()
{
    fake.slices++;
    if (fake.onslice)
        fake.onslice();
}

void f_keysleep(int64_t wakeat)
{
    fake.slices++;
    fake.keyslices++;
    fake.wakeats.push_back(wakeat);
    // The clock only moves forward, to the wake time or to an earlier key, and it does so before
    // onslice runs, so the hook sees the new time.
    if (fake.sleeptowake) {
        int64_t until = wakeat;
        if (!fake.keys.empty() && fake.keys.front().at < until)
            until = fake.keys.front().at;
        if (until > fake.clock)
            fake.clock = until;
    }
    if (fake.onslice)
        fake.onslice();
}

void f_outlimit(unsigned secs)
{
    fake.outlimit = secs;
}

void f_mpxrelease()
{
    fake.mpxcalls++;
    if (fake.onslice)
        fake.onslice();
}

void f_dosidle()
{
    fake.idlecalls++;
    if (fake.onslice)
        fake.onslice();
}

void f_setconsolebreak(BreakFn fn)
{
    fake.consolebreak = fn;
}

HookFn f_setbreakhook(HookFn hook)
{
    HookFn old = fake.breakhook;
    fake.breakhook = hook;
    return old;
}

void f_breakdefault()
{
    if (fake.consolebreak)
        fake.consolebreak();
}

// allocfailat counts down: at 2, two calls succeed and the third returns null. It then goes to -1,
// so later calls succeed again. A length of 0 asks for 1 byte, because malloc(0) may return null,
// which would look like a failure.
void *f_alloc(size_t len)
{
    if (fake.allocfailat == 0) {
        fake.allocfailat = -1;
        return nullptr;
    }
    if (fake.allocfailat > 0)
        fake.allocfailat--;
    return malloc(len ? len : 1);
}

void f_exit(int code)
{
    // Pending output is flushed before the throw, so a message written just before the exit is in
    // fake.out; f_abort drops it instead.
    conflush();
    throw FakeExit{code};
}

void f_abort()
{
    condrop();
    throw FakeAbort{};
}

}  // namespace

void fakeinstall(void)
{
    fake = FakeState();
    posixreset();
    condrop();
    memset(&session, 0, sizeof session);
    hotkeydefaults();
    // The copy must come before the assignments below, as it overwrites the whole table; entries
    // not replaced here keep the POSIX service.
    table = posixplatform;
    table.start = f_start;
    table.getenv = f_getenv;
    table.conwrite = f_conwrite;
    table.errwrite = f_errwrite;
    table.conclear = f_conclear;
    table.keyhit = f_keyhit;
    table.getkey = f_getkey;
    table.linestatus = f_linestatus;
    table.now = f_now;
    table.localtime = f_localtime;
    table.ticks = f_ticks;
    table.cpu386 = f_cpu386;
    table.mtprobe = f_mtprobe;
    table.mtslice = f_mtslice;
    table.keysleep = f_keysleep;
    table.outlimit = f_outlimit;
    table.mpxrelease = f_mpxrelease;
    table.dosidle = f_dosidle;
    table.setconsolebreak = f_setconsolebreak;
    table.setbreakhook = f_setbreakhook;
    table.breakdefault = f_breakdefault;
    table.alloc = f_alloc;
    table.exit = f_exit;
    table.abort = f_abort;
    platform = &table;
}

void fakeremove(void)
{
    condrop();
    platformrestore();
    posixreset();
    memset(&session, 0, sizeof session);
    hotkeyclear();
}

void fakekeys(const std::string &s, int64_t at)
{
    for (unsigned char c : s)
        fake.keys.push_back({at, c});
}

void fakescan(uint8_t scan, int64_t at)
{
    fake.keys.push_back({at, static_cast<uint16_t>(scan << 8)});
}

void fakebreak(void)
{
    if (fake.breakhook)
        fake.breakhook();
    else
        f_breakdefault();
}

std::string fakeout(void)
{
    conflush();
    std::string s;
    s.swap(fake.out);
    return s;
}

std::vector<uint16_t> terminalkeys(const std::string &bytes)
{
    std::vector<uint16_t> keys;
    KeyDecoder d;
    kdreset(&d);
    uint16_t k;
    for (unsigned char c : bytes) {
        kdfeed(&d, c, 0);
        while (kdtake(&d, &k))
            keys.push_back(k);
    }
    // Ends the input for the decoder, so the second loop can take keys that come out only then.
    kdend(&d);
    while (kdtake(&d, &k))
        keys.push_back(k);
    return keys;
}

void faketyped(const std::string &bytes)
{
    for (uint16_t k : terminalkeys(bytes))
        fake.keys.push_back({0, k});
}

void fakecaller(void)
{
    Session &s = session;
    s.termflags = TERM_ANSI | TERM_COLOR;
    s.curattr = 7;
    s.screenrows = 24;
    s.warnsecs = 180;
    s.hangupsecs = 300;
    s.timelimit = 3600;
    // Taken from the fake clock, so a test that wants another start time sets fake.clock before
    // calling this.
    s.starttime = static_cast<uint32_t>(fake.clock);
    s.nodefile = -1;
}

bool kitsequences(const std::string &out)
{
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] != '\x1b')
            continue;
        if (i + 1 >= out.size() || out[i + 1] != '[')
            return false;
        size_t j = i + 2;
        while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';'))
            j++;
        if (j >= out.size() || !strchr("mCDKsuJ", out[j]))
            return false;
        i = j;
    }
    return true;
}

int catchexit(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const FakeExit &e) {
        return e.code;
    }
    return -1;
}

Holder::Holder(const std::function<bool()> &acquire)
{
    int ready[2], cmd[2];
    if (pipe(ready) < 0 || pipe(cmd) < 0)
        return;
    signal(SIGPIPE, SIG_IGN);  // release() may write to a child that is gone
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // The child must give up its own copy of the write end, or its read would not see the end
        // of the pipe when the test process goes away.
        close(cmd[1]);
        char c = acquire() ? 'R' : 'F';
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        // Any byte, or the end of the pipe when the test process goes away.
        ssize_t r;
        do
            r = read(cmd[0], &c, 1);
        while (r < 0 && errno == EINTR);
        _exit(0);
    }
    // With this end closed in the parent, a child that dies before reporting ends the read with 0
    // bytes and held stays false. A failed fork ends the same way.
    close(ready[1]);
    close(cmd[0]);
    cmdfd = cmd[1];
    char c = 0;
    ssize_t r;
    do
        r = read(ready[0], &c, 1);
    while (r < 0 && errno == EINTR);
    close(ready[0]);
    held = r == 1 && c == 'R';
}

Holder::~Holder()
{
    release();
}

void Holder::release()
{
    if (cmdfd >= 0) {
        char c = 'X';
        if (write(cmdfd, &c, 1) != 1) {
            // The child reads the end of the pipe instead.
        }
        close(cmdfd);
        cmdfd = -1;
    }
    // Waiting for the child means its locks are gone on return. Both members are then -1, so the
    // destructor can call this again after a test has.
    if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}
