// A terminal on standard input is put in raw mode for the run and given back
// as it was, whichever way the run ends. The door runs on a pseudo-terminal;
// a 3-row screen makes it pause in its banner, so that the mode can be looked
// at while it waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <wendlow/platform.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

bool sametermios(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct PtyDoor {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string out;
    termios before{};  // the terminal's mode, read before the door can change it

    PtyDoor(const BbsTree &tree, const std::string &nodeenv)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
            return;
        std::string name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || tcgetattr(slave, &before) < 0)
            return;
        pid = fork();
        if (pid == 0) {
            defaultsignals();
            setsid();
            int fd = open(name.c_str(), O_RDWR);  // the controlling terminal
            if (fd < 0)
                _exit(127);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(tree.node.c_str()) < 0)
                _exit(127);
            setenv("SBBSNODE", nodeenv.c_str(), 1);
            std::string bin = doorpath();
            execl(bin.c_str(), bin.c_str(), "1", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~PtyDoor()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    // Reads from the terminal for up to ms milliseconds.
    void pump(int ms)
    {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
        }
    }
    bool waitfor(const std::string &text, double timeout = 20)
    {
        double deadline = nowsecs() + timeout;
        while (out.find(text) == std::string::npos && nowsecs() < deadline)
            pump(50);
        return out.find(text) != std::string::npos;
    }
    // Waits for the end (reading what comes); the wait status, or -1.
    int wait(double timeout = 20)
    {
        double deadline = nowsecs() + timeout;
        int status = 0;
        while (nowsecs() < deadline) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                pump(0);
                return status;
            }
            pump(20);
        }
        return -1;
    }
};

struct Ending {
    const char *name;
    bool pauses;  // the run reaches the pause prompt
    void (*end)(PtyDoor &door);
    bool exited;
    int code;  // exit code, or the signal that ended it (0: SIGRTMIN + 3)
};

const Ending endings[] = {
    {"a key ends the pause", true, [](PtyDoor &d) { EXPECT_EQ(write(d.master, "x", 1), 1); }, true, 1},
    {"SIGTERM at the pause", true, [](PtyDoor &d) { kill(d.pid, SIGTERM); }, false, SIGTERM},
    // Every signal whose default ends the process restores the terminal first.
    {"SIGUSR1 at the pause", true, [](PtyDoor &d) { kill(d.pid, SIGUSR1); }, false, SIGUSR1},
    {"SIGALRM at the pause", true, [](PtyDoor &d) { kill(d.pid, SIGALRM); }, false, SIGALRM},
    {"a real-time signal at the pause", true, [](PtyDoor &d) { kill(d.pid, SIGRTMIN + 3); }, false, 0},
    // SIGXFSZ is ignored (an over-size write fails with EFBIG instead).
    {"SIGXFSZ, then a key", true,
     [](PtyDoor &d) {
         kill(d.pid, SIGXFSZ);
         EXPECT_EQ(write(d.master, "x", 1), 1);
     },
     true, 1},
    {"start-up failure", false, [](PtyDoor &) {}, true, 1},
};

TEST(Terminal, RawForTheRunRestoredAtItsEnd)
{
    for (const auto &e : endings) {
        DoorTree tree;
        tree.xtrn.screenrows = 3;
        tree.writextrn();
        PtyDoor door(tree, e.pauses ? tree.node : tree.dir / "nowhere");
        ASSERT_GE(door.slave, 0) << e.name;
        ASSERT_GT(door.pid, 0) << e.name;
        const termios &before = door.before;
        ASSERT_TRUE(before.c_lflag & ECHO) << "a fresh terminal echoes";

        if (e.pauses) {
            ASSERT_TRUE(door.waitfor("[Hit a key] ")) << e.name << ": " << door.out;
            termios during;
            ASSERT_EQ(tcgetattr(door.slave, &during), 0);
            EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << e.name;
            EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u) << e.name;
            EXPECT_EQ(during.c_oflag & OPOST, 0u) << e.name;
        }
        e.end(door);
        int status = door.wait();
        ASSERT_NE(status, -1) << e.name << ": the door did not end";
        if (e.exited) {
            ASSERT_TRUE(WIFEXITED(status)) << e.name;
            EXPECT_EQ(WEXITSTATUS(status), e.code) << e.name;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << e.name;
            EXPECT_EQ(WTERMSIG(status), e.code ? e.code : SIGRTMIN + 3) << e.name;
        }
        termios after;
        ASSERT_EQ(tcgetattr(door.slave, &after), 0);
        EXPECT_TRUE(sametermios(before, after)) << e.name;
    }
}

// The door as the foreground job of a shell on a terminal, as a caller's
// shell on the host runs it: the door in a process group of its own, which
// has the terminal, under a parent in another group of the same session (so
// that Ctrl-Z can stop it: a group that is orphaned is never stopped by the
// terminal). The shell ends with the door's exit code, with 64 and the
// signal when a signal ended the door, or with 128 and the signal when one
// stopped it.
struct JobDoor {
    int master = -1;
    pid_t shell = -1;
    std::string out;

    explicit JobDoor(const BbsTree &tree)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
            return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::string name = ptsname(master);
        std::string bin = doorpath();
        shell = fork();
        if (shell == 0) {
            defaultsignals();
            setsid();
            int fd = open(name.c_str(), O_RDWR);  // the controlling terminal
            if (fd < 0 || chdir(tree.node.c_str()) < 0)
                _exit(127);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("SBBSNODE", tree.node.c_str(), 1);
            signal(SIGTTOU, SIG_IGN);  // the shell gives the terminal away
            pid_t door = fork();
            if (door == 0) {
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                execl(bin.c_str(), bin.c_str(), "1", static_cast<char *>(nullptr));
                _exit(127);
            }
            setpgid(door, door);
            tcsetpgrp(0, door);
            int status = 0;
            while (waitpid(door, &status, WUNTRACED) < 0 && errno == EINTR) {
            }
            if (WIFSTOPPED(status)) {
                kill(door, SIGKILL);
                _exit(128 + WSTOPSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 64 + WTERMSIG(status));
        }
    }
    ~JobDoor()
    {
        if (shell > 0) {
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
    void pump()
    {
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
    }
    bool waitfor(const std::string &text, double timeout = 20)
    {
        double deadline = nowsecs() + timeout;
        for (pump(); out.find(text) == std::string::npos && nowsecs() < deadline; pump()) {
            struct pollfd p = {master, POLLIN, 0};
            poll(&p, 1, 50);
        }
        return out.find(text) != std::string::npos;
    }
    // Types bytes, one a write, in turn and without a pause, until the door
    // has ended (and with it the shell); the shell's exit code, or -1.
    int typeuntilend(const std::string &bytes, double timeout = 20)
    {
        double deadline = nowsecs() + timeout;
        for (size_t i = 0; nowsecs() < deadline; i++) {
            int status = 0;
            if (i % 16 == 0 && waitpid(shell, &status, WNOHANG) == shell) {
                shell = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (write(master, &bytes[i % bytes.size()], 1) < 0) {
            }
            if (i % 64 == 0)
                pump();
        }
        return -1;
    }
};

// The terminal is given back when the door ends, with its signal keys on
// again. Ctrl-\, Ctrl-C and Ctrl-Z typed while the door ends then raised
// SIGQUIT (a core dump), SIGINT or SIGTSTP (a door stopped for good) in it:
// typed without a pause from the key that ends the pause on, a third of the
// runs died or stopped so. The keys typed as it ends never end or stop the
// door with a signal now, and its exit code stays that of the run (0 after
// the pause of a missing request file). A race, so run many times.
TEST(Terminal, KeysTypedAsTheDoorEndsNeverSignalIt)
{
    BbsTree tree;
    remove((tree.node + "tarvo.req").c_str());
    std::map<int, int> ends;  // the shell's exit code, and how often
    for (int run = 0; run < 100; run++) {
        JobDoor door(tree);
        ASSERT_GT(door.shell, 0);
        ASSERT_TRUE(door.waitfor("[Hit a key] ")) << door.out;
        ASSERT_EQ(write(door.master, "x", 1), 1);
        ends[door.typeuntilend(run % 2 ? "\x1c" : "\x1a\x1c\x03")]++;  // Ctrl-\ alone, or with Ctrl-Z and Ctrl-C
    }
    EXPECT_EQ(ends, (std::map<int, int>{{0, 100}}));
}

// A pseudo-terminal of the test's own, in its first mode: the side a door
// would have as its terminal (slave) and the other (master); both closed at
// the end.
struct PtyPair {
    int master = -1, slave = -1;
    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0)
            return false;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        return slave >= 0;
    }
    ~PtyPair()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

// A door that ends with the C library's exit (a return from main) instead of
// platexit gets its terminal back all the same.
TEST(Terminal, RestoredWhenTheDoorEndsWithExit)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    const int slave = pty.slave;
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO) << "a fresh terminal echoes";
    ChildRun r = runchild([slave] {
        dup2(slave, STDIN_FILENO);
        platformrestore();
        platformstart();
        termios raw;
        if (tcgetattr(STDIN_FILENO, &raw) != 0 || (raw.c_lflag & ECHO))
            _exit(90);
        exit(7);
    });
    EXPECT_EQ(r.code, 7);
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sametermios(before, after));
}

// A child that the door forks shares its terminal: neither its exit nor a
// signal that ends it may give the terminal back while the door still runs.
TEST(Terminal, KeptRawWhenAForkedChildEnds)
{
    const struct {
        const char *how;
        int sig;  // 0: the child ends with exit(5)
    } cases[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGSEGV", SIGSEGV}};
    for (const auto &c : cases) {
        PtyPair pty;
        ASSERT_TRUE(pty.open());
        const int slave = pty.slave;
        termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        const int sig = c.sig;
        ChildRun r = runchild([slave, sig] {
            dup2(slave, STDIN_FILENO);
            platformrestore();
            platformstart();
            pid_t child = fork();
            if (child == 0) {
                if (sig)
                    raise(sig);
                exit(5);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child)
                _exit(90);
            if (sig ? !WIFSIGNALED(status) || WTERMSIG(status) != sig : !WIFEXITED(status) || WEXITSTATUS(status) != 5)
                _exit(90);
            termios now;
            if (tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & (ECHO | ICANON)))
                _exit(91);
            exit(7);
        });
        EXPECT_EQ(r.code, 7) << c.how
                             << ": 90: the child did not end as it should; 91: the terminal was no "
                                "longer raw";
        termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(sametermios(before, after)) << c.how;
    }
}

}  // namespace
