// Standard output of the POSIX layer, on a pipe in place of descriptor 1:
// every byte arrives, in order, through interrupted, refused and short
// writes; a reader that is gone or stalled loses the carrier, and what is
// written afterwards is dropped without a system call. Stalls run on the
// virtual clock.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <wendlow/testing/fake.h>
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct ConsoleTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
};

std::string text(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

struct ByteCase {
    const char *name;
    std::function<void()> inject;
};

const ByteCase bytecases[] = {
    {"plain", [] {}},
    {"EAGAIN from a non-blocking descriptor", [] { faultfail("write", 1, EAGAIN); }},
    {"EAGAIN twice, later",
     [] {
         faultfail("write", 2, EAGAIN);
         faultfail("write", 3, EWOULDBLOCK);
     }},
    {"interrupted write", [] { faultfail("write", 1, EINTR); }},
    {"interrupted poll", [] { faultfail("ppoll", 1, EINTR); }},
    {"short writes",
     [] {
         faultshort("write", 1, 1);
         faultshort("write", 3, 100);
     }},
};

TEST_F(ConsoleTest, EveryByteArrivesInOrder)
{
    const std::string t = text(10000);  // three pieces of at most PIPE_BUF
    for (const auto &c : bytecases) {
        std::string got;
        {
            StdPipe out(STDOUT_FILENO);
            c.inject();
            posix_conwrite(t.data(), t.size());
            faultclear();
            got = out.drain();
        }
        EXPECT_EQ(got, t) << c.name;
        EXPECT_EQ(posix_linestatus(0), 0x8000) << c.name;
        EXPECT_FALSE(outputgone()) << c.name;
    }
}

// A poll that reports POLLHUP on every descriptor.
int hupppoll(struct pollfd *fds, nfds_t n, const struct timespec *, const sigset_t *)
{
    for (nfds_t i = 0; i < n; i++)
        fds[i].revents = POLLHUP;
    return static_cast<int>(n);
}

// The output is gone: nothing more is tried, and the carrier is lost.
struct GoneCase {
    const char *name;
    std::function<void(StdPipe &)> make;
    long writes;  // write calls made
};

const GoneCase gonecases[] = {
    {"EPIPE", [](StdPipe &) { faultfail("write", 1, EPIPE); }, 1},
    {"an I/O error after a short write",
     [](StdPipe &) {
         faultshort("write", 1, 3);
         faultfail("write", 2, EIO);
     },
     2},
    {"a write of nothing", [](StdPipe &) { faultshort("write", 1, 0); }, 1},
    {"the reader closed (POLLERR)", [](StdPipe &p) { p.end(); }, 0},
    {"POLLHUP", [](StdPipe &) { sys.ppoll = hupppoll; }, 0},
};

TEST_F(ConsoleTest, GoneOutputLosesTheCarrierAndIsNotTriedAgain)
{
    ::signal(SIGPIPE, SIG_IGN);  // as the door has it, for the real EPIPE
    for (const auto &c : gonecases) {
        SCOPED_TRACE(c.name);
        fakeremove();
        fakeinstall();
        {
            StdPipe out(STDOUT_FILENO);
            c.make(out);
            faultcalls("write");
            faultcalls("ppoll");
            posix_conwrite("abcdef", 6);
            EXPECT_EQ(faultcalls("write"), c.writes);
            EXPECT_TRUE(outputgone());
            EXPECT_EQ(posix_linestatus(0), 0);
            long polls = faultcalls("ppoll");
            posix_conwrite("more", 4);
            EXPECT_EQ(faultcalls("write"), c.writes);
            EXPECT_EQ(faultcalls("ppoll"), polls);
            faultclear();
        }
    }
}

// A reader that stops reading: no write is made while the pipe is full, and
// after the output limit without progress the output is gone, never later.
TEST_F(ConsoleTest, StalledReaderIsGoneAfterTheLimit)
{
    StdPipe out(STDOUT_FILENO);
    out.fill();
    vclockinstall(1000 * SEC);
    posix_outlimit(5);
    faultcalls("write");
    int64_t start = vclock.mono;
    posix_conwrite("x", 1);
    int64_t waited = vclock.mono - start;
    long writes = faultcalls("write");
    start = vclock.mono;
    posix_conwrite("y", 1);
    int64_t waitedagain = vclock.mono - start;
    out.restore();
    EXPECT_EQ(waited, 5 * SEC);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(outputgone());
    EXPECT_EQ(posix_linestatus(0), 0);
    EXPECT_EQ(waitedagain, 0);
}

// A terminal or a socket may report room and then take less than a piece:
// the rest of the write waits in the kernel, where no poll can end it. The
// output limit holds there too. Each descriptor's other end is never read;
// the write must end, the output gone, soon after the limit of one second
// (the child is killed after twenty).
struct StallCase {
    const char *name;
    int (*open)(int &other);  // the descriptor to stand as standard output
    bool blocked;             // the process starts with every signal blocked
    const char *fails;        // the call of the timer that fails, every time
    long nth;                 // from its nth call
    int64_t within;           // ns from the start by which the output is gone
    const char *told;         // standard error's bytes
};

// In raw mode, as the door puts the caller's terminal: a terminal without
// output processing reports room when a piece does not fit whole, and the
// write waits in the kernel for the rest.
int ptyslave(int &master)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
        return -1;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios t;
    if (slave < 0 || tcgetattr(slave, &t) < 0)
        return -1;
    cfmakeraw(&t);
    return tcsetattr(slave, TCSANOW, &t) < 0 ? -1 : slave;
}

// A terminal in raw mode that its reader has left room for a few hundred
// bytes only, less than a piece: the first piece written to it waits in the
// kernel. The kernel moves what was written on to the reader's side in
// steps, so the terminal is written to until a tenth of a second goes by
// without room (were it to come later, the terminal would only have more
// room, and the write not wait).
int ptyslavefull(int &master)
{
    int slave = ptyslave(master);
    int flags = slave < 0 ? -1 : fcntl(slave, F_GETFL);
    if (flags < 0 || fcntl(slave, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    const std::string t = text(4096);
    struct pollfd room = {slave, POLLOUT, 0};
    do {
        while (write(slave, t.data(), t.size()) > 0) {
        }
        if (errno != EAGAIN)
            return -1;
    } while (poll(&room, 1, 100) == 1);
    char some[512];
    if (fcntl(slave, F_SETFL, flags) < 0 || read(master, some, sizeof some) != static_cast<ssize_t>(sizeof some))
        return -1;
    return slave;
}

int smallsocket(int &other)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) < 0)
        return -1;
    int size = 1;  // the smallest send buffer the kernel allows
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    other = sv[1];
    return sv[0];
}

constexpr int64_t GONEAT = 1500000000LL;
const char TOLD[] = "Can't set the output's stall timer: Invalid argument\n";

const StallCase stallcases[] = {
    {"a pseudo-terminal", ptyslave, false, nullptr, 0, GONEAT, ""},
    {"a socket with a small send buffer", smallsocket, false, nullptr, 0, GONEAT, ""},
    // A host may hand its signal mask on (one that takes its signals from a
    // descriptor blocks them): the timer's signal must still come.
    {"a pseudo-terminal, every signal blocked", ptyslave, true, nullptr, 0, GONEAT, ""},
    // Without the timer the writes go a byte at a time, which may take a
    // while for the terminal's 64 KB, but never wait in the kernel.
    {"a pseudo-terminal, no handler for the timer", ptyslave, false, "sigaction", 1, 15 * SEC, TOLD},
    {"a pseudo-terminal, no timer", ptyslave, false, "timer_create", 1, 15 * SEC, TOLD},
    {"a pseudo-terminal, the timer never armed", ptyslave, false, "timer_settime", 1, 15 * SEC, TOLD},
    {"a pseudo-terminal, the timer not stopped", ptyslave, false, "timer_settime", 2, 15 * SEC, TOLD},
    {"a socket, the timer never armed", smallsocket, false, "timer_settime", 1, 15 * SEC, TOLD},
    // The write that finds that the timer cannot be armed is one that would
    // wait in the kernel: it too moves a byte only.
    {"a full pseudo-terminal, the timer never armed", ptyslavefull, false, "timer_settime", 1, 15 * SEC, TOLD},
};

TEST_F(ConsoleTest, StalledTerminalOrSocketIsGoneAfterTheLimit)
{
    for (const auto &c : stallcases) {
        int status = inchild([&c] {
            if (c.blocked) {
                sigset_t all;
                sigfillset(&all);
                sigprocmask(SIG_BLOCK, &all, nullptr);
            }
            int other = -1;
            int fd = c.open(other);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
                _exit(2);
            StdPipe err(STDERR_FILENO);
            if (c.fails)
                faultfail(c.fails, c.nth, EINVAL, true);
            posix_outlimit(1);
            // In pieces of 4095 bytes, as the console stream flushes, so that
            // the terminal's buffer is left with room for a few bytes only.
            const std::string t = text(4095);
            int64_t start = monons();
            for (int i = 0; i < 256 && !outputgone(); i++)
                posix_conwrite(t.data(), t.size());
            if (!outputgone() || posix_linestatus(0) != 0)
                _exit(3);
            // Gone at the limit, counted from the last piece taken whole: the
            // bytes a write moved before it waited are no progress after it.
            if (monons() - start >= c.within)
                _exit(4);
            _exit(err.drain() == c.told ? 0 : 5);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": wait status " << status;
    }
}

// Standard output and standard error on one terminal, both guarded by the
// timer: when it cannot be armed for standard output, standard error, which
// had it, writes the message of the loss a byte at a time too, and the
// message comes once, between standard output's first byte and the rest.
TEST_F(ConsoleTest, TimerLostOnOneOutputIsLostOnTheOther)
{
    int status = inchild([] {
        int master = -1;
        int fd = ptyslave(master);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(2);
        posix_errwrite("first\n", 6);
        faultfail("timer_settime", 1, EINVAL, true);
        posix_conwrite("out", 3);
        faultclear();
        const std::string want = std::string("first\no") + TOLD + "ut";
        std::string got;
        char buf[256];
        struct pollfd in = {master, POLLIN, 0};
        while (got.size() < want.size() && poll(&in, 1, 10000) == 1) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        _exit(got == want ? 0 : 3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A break (SIGINT, through the door's own handler) at 1.5 s, during a write
// that waits in the kernel on a terminal in raw mode that nobody reads, on a
// limit of two seconds: the output is gone two seconds after the last write
// that went through, and the break still comes. The break used to end the
// write, and the terminal then took a few kilobytes more, which started the
// limit again: gone at 3.5 s.
volatile sig_atomic_t breaks = 0;

int countbreak()
{
    breaks = breaks + 1;
    return 1;
}

TEST_F(ConsoleTest, BreakDuringAStalledTerminalWriteKeepsTheLimit)
{
    int status = inchild([] {
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0)
            _exit(2);
        posix_setconsolebreak(countbreak);  // the process started: SIGINT is a break
        int master = -1;
        int fd = ptyslave(master);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(2);
        timer_t timer;
        struct sigevent ev = {};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGINT;
        struct itimerspec at = {};
        at.it_value.tv_sec = 1;
        at.it_value.tv_nsec = 500000000;
        if (timer_create(CLOCK_MONOTONIC, &ev, &timer) < 0 || timer_settime(timer, 0, &at, nullptr) < 0)
            _exit(2);
        posix_outlimit(2);
        const std::string t = text(4095);
        int64_t start = monons();
        for (int i = 0; i < 256 && !outputgone(); i++)
            posix_conwrite(t.data(), t.size());
        int64_t took = monons() - start;
        if (!outputgone())
            _exit(3);
        if (breaks != 1)
            _exit(4);
        _exit(took < 2750000000LL ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// The limit counts from the last progress: a reader that takes a little every
// four seconds keeps a limit of five from running out.
TEST_F(ConsoleTest, SlowReaderKeepsTheOutput)
{
    StdPipe out(STDOUT_FILENO);
    out.fill();
    std::string got;
    vclockinstall(1000 * SEC);
    posix_outlimit(5);
    for (int i = 1; i <= 4; i++)
        vclock.at(1000 * SEC + i * 4 * SEC, [&] {
            char buf[4096];
            ssize_t n = read(out.other, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        });
    const std::string t = text(3 * 4096);
    posix_conwrite(t.data(), t.size());
    got += out.drain();
    out.restore();
    EXPECT_FALSE(outputgone());
    ASSERT_GE(got.size(), t.size());
    EXPECT_EQ(got.substr(got.size() - t.size()), t);
}

// After a hang-up the output never waits: what has room is written, the
// rest is dropped at once. A hang-up during a wait for room ends the wait.
TEST_F(ConsoleTest, HangupNeverWaits)
{
    {
        StdPipe out(STDOUT_FILENO);
        hangup = 1;
        posix_conwrite("room", 4);
        EXPECT_EQ(out.drain(), "room");
        EXPECT_FALSE(outputgone());
    }
    fakeremove();
    fakeinstall();
    {
        StdPipe out(STDOUT_FILENO);
        out.fill();
        vclockinstall(1000 * SEC);
        vclock.at(1001 * SEC, [] {
            hangup = 1;
            vclock.interrupt = true;
        });
        int64_t start = vclock.mono;
        posix_conwrite("x", 1);
        int64_t waited = vclock.mono - start;
        out.restore();
        EXPECT_EQ(waited, 1 * SEC);
        EXPECT_TRUE(outputgone());
    }
}

// Standard error gone is no lost carrier.
TEST_F(ConsoleTest, GoneStandardErrorKeepsTheCarrier)
{
    StdPipe err(STDERR_FILENO);
    err.end();
    ::signal(SIGPIPE, SIG_IGN);
    posix_errwrite("lost\n", 5);
    EXPECT_EQ(posix_linestatus(0), 0x8000);
    EXPECT_FALSE(outputgone());
}

}  // namespace
