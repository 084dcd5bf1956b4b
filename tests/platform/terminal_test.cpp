// A terminal on standard input is put in raw mode for the run and given back
// as it was, whichever way the run ends. The door runs on a pseudo-terminal;
// a 3-row screen makes it pause in its banner, so that the mode can be looked
// at while it waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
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
    bool pauses;     // the run reaches the pause prompt
    void (*end)(PtyDoor &door);
    bool exited;
    int code;        // exit code, or the signal that ended it (0: SIGRTMIN + 3)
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

// A door that ends with the C library's exit (a return from main) instead of
// platexit gets its terminal back all the same.
TEST(Terminal, RestoredWhenTheDoorEndsWithExit)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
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
    close(slave);
    close(master);
}

// A child that the door forks shares its terminal; one that ends with exit
// (as after a failed exec) leaves the door's raw mode alone, and the door
// still restores the terminal at its own end.
TEST(Terminal, KeptRawWhenAForkedChildEndsWithExit)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ChildRun r = runchild([slave] {
        dup2(slave, STDIN_FILENO);
        platformrestore();
        platformstart();
        pid_t child = fork();
        if (child == 0)
            exit(5);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 5)
            _exit(90);
        termios now;
        if (tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & (ECHO | ICANON)))
            _exit(91);
        exit(7);
    });
    EXPECT_EQ(r.code, 7) << "90: the child did not end with exit; 91: the terminal was no longer raw";
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sametermios(before, after));
    close(slave);
    close(master);
}

}  // namespace
