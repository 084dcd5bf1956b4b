// wendlow-run: the run itself.
//
// The door gets the runner's standard input, output and error and its
// current directory as they are, so that it can put the terminal in raw mode
// as it does under a host, with SBBSNODE naming the caller's node directory.
// While it runs, the runner ignores SIGINT and SIGQUIT (the door acts on a
// break; the runner must live to tell what it left) and passes SIGHUP and
// SIGTERM on to it; the door starts with every signal as the runner was
// given it. Afterwards the runner puts back the terminal's mode only if the
// door left it changed (a door killed before it could restore it), then
// reports what the door left in the tree and ends with the door's exit code.
// With --listen the caller comes over telnet instead (listen.cpp): the door
// runs on a pseudo-terminal of its own, or with --socket gets the caller's
// socket (its standard input and output on /dev/null, as hosts that hand
// over a socket leave them), and the runner's terminal only shows the
// runner's words and the report.
#include "runner/runner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <wendlow/testing/tree.h>

using namespace wendlow::run;
using wendlow::testing::TempDir;

namespace {

volatile sig_atomic_t doorpid = 0;

void passon(int sig)
{
    int saved = errno;
    if (doorpid > 0)
        kill(doorpid, sig);
    errno = saved;
}

// The dispositions the runner changes, as it was given them.
struct Signals {
    struct sigaction intr, quit, hup, term;
};

void takesignals(Signals *was)
{
    struct sigaction ignore = {}, forward = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    forward.sa_handler = passon;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGINT, &ignore, &was->intr);
    sigaction(SIGQUIT, &ignore, &was->quit);
    sigaction(SIGHUP, &forward, &was->hup);
    sigaction(SIGTERM, &forward, &was->term);
}

void givesignals(const Signals &was)
{
    sigaction(SIGINT, &was.intr, nullptr);
    sigaction(SIGQUIT, &was.quit, nullptr);
    sigaction(SIGHUP, &was.hup, nullptr);
    sigaction(SIGTERM, &was.term, nullptr);
}

int terminalrows()
{
    struct winsize ws = {};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO})
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row >= 1 && ws.ws_row <= 255)
            return ws.ws_row;
    return 24;
}

bool samemode(const struct termios &a, const struct termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct Ended {
    int code = -1;    // the exit code, or -1
    int signal = 0;   // the signal that ended it
    int execerr = 0;  // the errno of an exec that failed
    int forkerr = 0;  // the errno of a fork that failed
};

// Starts the door and waits for its end. report is a close-on-exec pipe
// on which the child tells of an exec that failed.
Ended rundoor(const Options &opt, const RunTree &tree, int report[2], Caller *caller)
{
    Ended e;
    // SIGHUP and SIGTERM wait until the door's pid is known to be passed on.
    sigset_t passed, mask;
    sigemptyset(&passed);
    sigaddset(&passed, SIGHUP);
    sigaddset(&passed, SIGTERM);
    sigprocmask(SIG_BLOCK, &passed, &mask);
    Signals was;
    takesignals(&was);
    pid_t pid = fork();
    if (pid < 0) {
        e.forkerr = errno;
        givesignals(was);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return e;
    }
    if (pid == 0) {
        givesignals(was);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        close(report[0]);
        if (caller && caller->handover)
            doorsocket(*caller);
        else if (caller)
            doorterminal(*caller);
        setenv("SBBSNODE", tree.nodedir.c_str(), 1);
        // The character set: --charset's; else the runner's own, as it is;
        // else, on the runner's own terminal, asked of the terminal (a caller
        // over --listen gets it as given: --charset auto asks its client).
        if (!opt.charset.empty())
            setenv("WENDLOW_CHARSET", opt.charset.c_str(), 1);
        else if (!getenv("WENDLOW_CHARSET") && !caller && isatty(STDOUT_FILENO))
            setenv("WENDLOW_CHARSET", "auto", 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(opt.door.c_str()));
        // The kit's door options for a socket handed over, before the door's own.
        std::string fd = std::to_string(opt.handover);
        if (caller && caller->handover && opt.dropformat != wendlow::DF_DOOR32) {
            argv.push_back(const_cast<char *>("-H"));
            argv.push_back(const_cast<char *>(fd.c_str()));
        }
        if (caller && caller->handover && !opt.raw)
            argv.push_back(const_cast<char *>("--telnet"));
        for (const std::string &a : opt.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        int err = errno;
        if (write(report[1], &err, sizeof err) != sizeof err) {
            // The runner reads the end of the pipe and takes it as run.
        }
        _exit(EXIT_NOTFOUND);
    }
    doorpid = pid;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    ssize_t n;
    do
        n = read(report[0], &e.execerr, sizeof e.execerr);
    while (n < 0 && errno == EINTR);
    if (n != sizeof e.execerr)
        e.execerr = 0;
    close(report[0]);
    int status = 0;
    if (caller && caller->handover) {
        close(caller->sock);  // the door's now: the connection ends with it
        caller->sock = -1;
    }
    if (caller && !caller->handover)
        status = relay(caller, pid);
    else
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    doorpid = 0;
    givesignals(was);
    if (WIFEXITED(status))
        e.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}

// The caller's logoff on a kept tree, its failure told; false when the
// tree is refused.
bool putback(const RunTree &tree, const Options &opt)
{
    std::string refused;
    if (opt.tree.empty() || logoff(tree, opt, &refused))
        return true;
    if (!refused.empty())
        fprintf(stderr, "wendlow-run: %s: node %d is not put back to waiting for a call\n", refused.c_str(), opt.node);
    else
        fprintf(stderr, "wendlow-run: cannot put node %d back to waiting for a call\n", opt.node);
    return refused.empty();
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    std::string error;
    if (!parseoptions(argc, argv, &opt, &error)) {
        fprintf(stderr, "wendlow-run: %s\n\n%s", error.c_str(), usagetext().c_str());
        return EXIT_RUNNER;
    }
    if (opt.help) {
        fputs(usagetext().c_str(), stdout);
        return 0;
    }
    // With --listen: the caller, and the rows of its window when it tells
    // them at once.
    std::unique_ptr<Caller> caller;
    if (!opt.listen.empty()) {
        caller = std::make_unique<Caller>();
        caller->handover = opt.socket;
        std::string address, port, where;
        parselisten(opt.listen, &address, &port);
        int listener = listenon(address, port, &where, &error);
        if (listener >= 0) {
            printf("wendlow-run: waiting for a caller on %s\n", where.c_str());
            fflush(stdout);
        }
        bool taken = listener >= 0 && takecaller(listener, caller.get(), &error);
        if (listener >= 0)
            close(listener);
        if (!taken) {
            fprintf(stderr, "wendlow-run: %s\n", error.c_str());
            return EXIT_RUNNER;
        }
        if (caller->rows > 0)
            opt.rows = caller->rows > 255 ? 255 : caller->rows;
        if (opt.rows == 0)
            opt.rows = 24;
        caller->rows = static_cast<uint16_t>(caller->rows > 0 ? caller->rows : opt.rows);
        if (caller->handover && caller->sock <= STDERR_FILENO) {
            // A runner started with a standard descriptor closed: the door's
            // /dev/null goes there, so the socket moves above them.
            int moved = fcntl(caller->sock, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved >= 0) {
                close(caller->sock);
                caller->sock = moved;
            }
        }
        if (caller->handover)
            opt.handover = caller->sock;
        else if (!openterminal(caller.get(), &error)) {
            fprintf(stderr, "wendlow-run: %s\n", error.c_str());
            return EXIT_CANNOTRUN;
        }
    }
    if (opt.rows == 0)
        opt.rows = terminalrows();
    // First, so that a process short of descriptors fails here, before the
    // tree is laid out.
    int execreport[2];
    if (pipe2(execreport, O_CLOEXEC) != 0) {
        fprintf(stderr, "wendlow-run: cannot start the door: %s\n", strerror(errno));
        return EXIT_CANNOTRUN;
    }

    std::unique_ptr<TempDir> dir;
    RunTree tree;
    try {
        if (opt.tree.empty())
            dir = std::make_unique<TempDir>();
        tree = preparetree(dir ? dir->path : opt.tree, opt);
    } catch (const std::exception &ex) {
        fprintf(stderr, "wendlow-run: cannot lay out the tree: %s\n", ex.what());
        return EXIT_RUNNER;
    }

    struct termios mode;
    bool terminal = !caller && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode) == 0;
    Snapshot before = snapshot(tree.fd);
    fflush(nullptr);
    Presence here = arrive(tree.fd);
    Ended e = rundoor(opt, tree, execreport, caller.get());
    bool together = leave(&here);
    if (e.forkerr || e.execerr)
        putback(tree, opt);  // the caller logged on for a door that never ran
    if (e.forkerr) {
        fprintf(stderr, "wendlow-run: cannot start the door: %s\n", strerror(e.forkerr));
        return EXIT_CANNOTRUN;
    }
    if (e.execerr) {
        fprintf(stderr, "wendlow-run: cannot run %s: %s\n", opt.door.c_str(), strerror(e.execerr));
        return e.execerr == ENOENT ? EXIT_NOTFOUND : EXIT_CANNOTRUN;
    }
    bool restored = false;
    struct termios now;
    if (terminal && tcgetattr(STDIN_FILENO, &now) == 0 && !samemode(now, mode))
        restored = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;

    signal(SIGPIPE, SIG_IGN);  // a reader that is gone fails the report, not the exit code
    Snapshot after = snapshot(tree.fd, &before);
    // A tree that the door left with a link in the path of NODE.DAB (or
    // open to others' writes) is refused: the runner writes nothing more
    // in it and ends with its own code after the report.
    bool refusedtree = !putback(tree, opt);
    // On a terminal the report starts at the start of a line in the normal
    // colours, wherever and in whatever colours the door left the cursor.
    std::string s = isatty(STDOUT_FILENO) && !opt.plain ? "\x1b[0m\r" : "";
    s += "\nwendlow-run: " + opt.door;
    if (e.signal)
        s += " was ended by signal " + std::to_string(e.signal) + ".\n";
    else
        s += " ended with exit code " + std::to_string(e.code) + ".\n";
    if (restored)
        s += "It left the terminal in another mode, which is put back.\n";
    s += report(before, after, together);
    if (opt.tree.empty())
        s += "The tree is removed; --tree DIR keeps one.\n";
    else
        s += "The tree is kept in " + tree.root + ".\n";
    fputs(s.c_str(), stdout);
    fflush(stdout);
    if (refusedtree)
        return EXIT_RUNNER;
    return e.signal ? 128 + e.signal : e.code;
}
