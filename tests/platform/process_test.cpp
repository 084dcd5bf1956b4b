// The start of the process (platformstart) and its signals, each in a child
// process of its own: what platformstart changes belongs to the whole
// process. A child reports a failed check by its exit code.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <wendlow/testing/tree.h>
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

bool exitedwith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "?";
}

// Descriptor fd is open on /dev/null for reading (input) or writing.
bool onnull(int fd, bool input)
{
    struct stat st, null;
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
           (fl & O_ACCMODE) == (input ? O_RDONLY : O_WRONLY);
}

// Each closed standard descriptor is opened on /dev/null, and a file opened
// afterwards never becomes a standard descriptor.
TEST(ProcessStart, ClosedStandardDescriptorsGoToDevNull)
{
    TempDir dir;
    std::string file = dir / "HOST.DAT";
    writefile(file, "host");
    const std::vector<std::vector<int>> closedsets = {{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
    for (const auto &closed : closedsets) {
        std::string name;
        for (int fd : closed)
            name += std::to_string(fd);
        int status = inchild([&] {
            for (int fd : closed)
                close(fd);
            platformstart();
            for (int fd : closed)
                if (!onnull(fd, fd == 0))
                    _exit(10 + fd);
            int h = posix_open(file.c_str(), OF_RDWR | OF_DENYNONE | OF_BINARY);
            if (h <= STDERR_FILENO)
                _exit(20);
        });
        EXPECT_TRUE(exitedwith(status, 0)) << "closed " << name << ": " << describe(status);
    }
    // Open descriptors are left as they are: standard output on a file, not
    // on /dev/null already, whatever the test's own output goes to.
    int status = inchild([&file] {
        int out = open(file.c_str(), O_WRONLY);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(31);
        close(out);
        int fl = fcntl(STDOUT_FILENO, F_GETFL);
        platformstart();
        if (fcntl(STDOUT_FILENO, F_GETFL) != fl || onnull(STDOUT_FILENO, false))
            _exit(30);
    });
    EXPECT_TRUE(exitedwith(status, 0)) << describe(status);
    // An interrupted open of /dev/null is made again.
    status = inchild([] {
        close(STDIN_FILENO);
        faultfail("open", 1, EINTR);
        platformstart();
        _exit(onnull(STDIN_FILENO, true) && faultcalls("open") == 2 ? 0 : 40);
    });
    EXPECT_TRUE(exitedwith(status, 0)) << "interrupted open: " << describe(status);
}

// Without /dev/null the door cannot keep host files off the standard
// descriptors, so it does not run.
TEST(ProcessStart, NoDevNullEndsTheStart)
{
    int status = inchild([] {
        int quiet = open("/dev/null", O_WRONLY);  // the message is not the test's
        dup2(quiet, STDERR_FILENO);
        close(STDIN_FILENO);
        faultfail("open", 1, ENOENT);
        platformstart();
        _exit(0);
    });
    EXPECT_TRUE(exitedwith(status, 1)) << describe(status);
}

// SIGPIPE and SIGXFSZ are ignored, so that a write to a reader that is gone
// or past the file-size limit fails instead of ending the door; SIGHUP is a
// hang-up that loses the carrier; SIGINT is a break.
int breaks = 0;

TEST(ProcessStart, Signals)
{
    struct {
        const char *name;
        int sig;
        int (*after)();  // the exit code: 0 when the signal did what it should
    } cases[] = {
        {"SIGPIPE", SIGPIPE, [] { return 0; }},
        {"SIGXFSZ", SIGXFSZ, [] { return 0; }},
        {"SIGHUP", SIGHUP, [] { return posix_linestatus(0) == 0 && hangup ? 0 : 2; }},
        {"SIGINT", SIGINT, [] { return breaks == 1 && posix_linestatus(0) == 0x8000 ? 0 : 3; }},
    };
    for (const auto &c : cases) {
        int status = inchild([&] {
            platformstart();
            posix_setconsolebreak([] {
                breaks++;
                return 1;
            });
            sys.raise(c.sig);
            _exit(c.after());
        });
        EXPECT_TRUE(exitedwith(status, 0)) << c.name << ": " << describe(status);
    }
}

// In a child: standard input on a new pseudo-terminal, or exit code 2.
void terminalinput()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
        _exit(2);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0)
        _exit(2);
}

// A handling of a signal that the start cannot set is told on standard
// error, the first refused one only, and the start goes on. The refusal
// comes from a stand-in for sigaction that refuses to set one signal (0:
// every one) and passes every other call on.
int refusedsig = -1;

int refusingsigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    if (act && (refusedsig == 0 || sig == refusedsig)) {
        errno = EINVAL;
        return -1;
    }
    return sysreal.sigaction(sig, act, old);
}

struct RefusedCase {
    const char *name;
    int sig;
    bool terminal;  // standard input a terminal, so that the fatal signals are guarded
    const char *told;
};

const RefusedCase refusedcases[] = {
    {"SIGPIPE", SIGPIPE, false, "Can't ignore SIGPIPE: Invalid argument\n"},
    {"SIGHUP", SIGHUP, false, "Can't catch SIGHUP: Invalid argument\n"},
    {"SIGTERM on a terminal", SIGTERM, true, "Can't restore the terminal on every fatal signal: Invalid argument\n"},
    {"every signal, on a terminal", 0, true, "Can't ignore SIGPIPE: Invalid argument\n"},
};

TEST(ProcessStart, RefusedSignalHandlingIsToldOnce)
{
    for (const auto &c : refusedcases) {
        int status = inchild([&c] {
            if (c.terminal)
                terminalinput();
            StdPipe err(STDERR_FILENO);
            refusedsig = c.sig;
            sys.sigaction = refusingsigaction;
            platformstart();
            std::string told = err.drain();
            if (c.terminal)
                restoreterminal();
            _exit(told == c.told ? 0 : 3);
        });
        EXPECT_TRUE(exitedwith(status, 0)) << c.name << ": " << describe(status);
    }
}

// On a terminal the signals that would end the process restore the terminal
// first, but one the host started the door with ignored (a shell ignores
// SIGINT and SIGQUIT for a job it starts in the background) stays ignored.
TEST(ProcessStart, IgnoredSignalsStayIgnoredOnATerminal)
{
    int status = inchild([] {
        terminalinput();
        signal(SIGQUIT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        platformstart();
        struct termios t;
        if (tcgetattr(STDIN_FILENO, &t) < 0 || (t.c_lflag & ICANON))
            _exit(3);  // not raw: the guard of the fatal signals was not set up
        raise(SIGQUIT);
        raise(SIGTERM);
        restoreterminal();
        _exit(0);
    });
    EXPECT_TRUE(exitedwith(status, 0)) << describe(status);
}

// A write to a reader that is gone fails with EPIPE instead of ending the
// door, although the door was started with SIGPIPE at its default.
TEST(ProcessStart, WriteToAGoneReaderFails)
{
    int status = inchild([] {
        int p[2];
        if (pipe(p) < 0)
            _exit(2);
        dup2(p[1], STDOUT_FILENO);
        close(p[0]);
        close(p[1]);
        platformstart();
        ssize_t n = sys.write(STDOUT_FILENO, "x", 1);
        _exit(n < 0 && errno == EPIPE ? 0 : 3);
    });
    EXPECT_TRUE(exitedwith(status, 0)) << describe(status);
}

// A break or a hang-up that comes just before a key sleep (after the key
// wait looked at its break flag and carrier) ends that sleep at once: here
// the signal comes as the sleep blocks the signals to compare. The sleep
// would otherwise last to its second, on the virtual clock.
int (*realmask)(int, const sigset_t *, sigset_t *);
int signalnow = 0;

int signalfirst(int how, const sigset_t *set, sigset_t *old)
{
    if (signalnow) {
        sys.raise(signalnow);
        signalnow = 0;
    }
    return realmask(how, set, old);
}

TEST(ProcessStart, SignalJustBeforeAKeySleepEndsIt)
{
    for (int sig : {SIGINT, SIGHUP}) {
        int status = inchild([sig] {
            platformstart();
            posix_setconsolebreak([] { return 1; });
            StdPipe in(STDIN_FILENO);
            vclockinstall(1000 * SEC);
            posix_keysleep(1000);  // the sleep before, which has nothing to end it
            if (posix_keyhit())
                _exit(2);
            realmask = sys.sigprocmask;
            sys.sigprocmask = signalfirst;
            signalnow = sig;
            posix_keysleep(2000);
            _exit(vclock.real == 1000 * SEC ? 0 : 3);
        });
        EXPECT_TRUE(exitedwith(status, 0)) << strsignal(sig) << ": " << describe(status);
    }
}

// No handler restarts the call it interrupts: a hang-up or a break that
// comes while the door is blocked in a read ends the read, so the door can
// act on it. So it does when the host started the door with its signals
// blocked (a host that takes its signals from a descriptor blocks them, and
// children inherit the mask).
TEST(ProcessStart, HangupEndsABlockedCall)
{
    for (int sig : {SIGHUP, SIGINT}) {
        for (bool blocked : {false, true}) {
            int status = inchild(
                [sig, blocked] {
                    if (blocked) {
                        sigset_t all;
                        sigfillset(&all);
                        sigprocmask(SIG_BLOCK, &all, nullptr);
                    }
                    platformstart();
                    int p[2];
                    if (pipe(p) < 0)
                        _exit(2);
                    // The signal in 50 ms, while the read below waits for a byte that never comes.
                    timer_t timer;
                    struct sigevent ev = {};
                    ev.sigev_notify = SIGEV_SIGNAL;
                    ev.sigev_signo = sig;
                    if (timer_create(CLOCK_MONOTONIC, &ev, &timer) < 0)
                        _exit(3);
                    struct itimerspec when = {};
                    when.it_value.tv_nsec = 50000000;
                    timer_settime(timer, 0, &when, nullptr);
                    char c;
                    ssize_t n = read(p[0], &c, 1);
                    bool lost = posix_linestatus(0) == 0;
                    _exit(n < 0 && errno == EINTR && lost == (sig == SIGHUP) ? 0 : 4);
                },
                10);
            EXPECT_TRUE(exitedwith(status, 0))
                << strsignal(sig) << (blocked ? ", signals blocked at start: " : ": ") << describe(status);
        }
    }
}

}  // namespace
