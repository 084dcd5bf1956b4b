// The door run as a process: rundoor, DoorProcess and runchild, with pipes
// for the standard descriptors and a deadline for every wait.
#include <wendlow/testing/door.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace wendlow::testing {

namespace {

// A function-local static is built on first use, so setdoor() works even from another file's
// static initialiser. An empty path means no door has been set.
std::string &defaultdoor()
{
    static std::string path;
    return path;
}

// Reads what is there from fd into s within ms milliseconds; false at its end.
bool pump(int fd, std::string &s, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    // A timeout and a failed poll both count as "nothing yet", so callers must loop and check
    // their own deadline.
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buf[4096];
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0)
        return false;
    s.append(buf, static_cast<size_t>(k));
    return true;
}

// Reads standard output into out and standard error into err until both
// end, closing each descriptor at its end and setting it to -1; false when
// the deadline passes first (what is still open stays so).
bool drain(int &outfd, int &errfd, std::string &out, std::string &err, double deadline)
{
    while (outfd >= 0 || errfd >= 0) {
        double left = deadline - nowsecs();
        if (left <= 0)
            return false;
        // The added millisecond rounds up: with 0.0004 s left the product truncates to 0, and poll
        // would return at once and spin.
        int ms = static_cast<int>(left * 1000) + 1;
        // While both are open each wait is cut to 10 ms, so a silent stream cannot keep the
        // other's pipe full and the child stuck writing. Once one has ended, the other gets all
        // the time left.
        if (outfd >= 0 && !pump(outfd, out, errfd >= 0 ? 10 : ms)) {
            close(outfd);
            outfd = -1;
        }
        if (errfd >= 0 && !pump(errfd, err, outfd >= 0 ? 10 : ms)) {
            close(errfd);
            errfd = -1;
        }
    }
    return true;
}

// The child's part of a start: its descriptors, limits, user, directory and
// environment, then the door. Never returns.
[[noreturn]] void execdoor(const DoorOptions &opt, int in[2], int out[2], int err[2])
{
    // Ignored signals and the signal mask survive exec, so they are reset here, before the door
    // starts.
    defaultsignals();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the door from seeing the end of its own input. The
    // test on 2 spares the standard descriptors just set up.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        if (fd > 2)
            close(fd);
    // This comes after the dup2 calls, so the list may name 0, 1 or 2 to start a door without that
    // descriptor.
    for (int fd : opt.closefds)
        close(fd);
    // A negative value means no limit, while 0 is a real limit that allows no file to grow.
    if (opt.fsizelimit >= 0) {
        struct rlimit rl = {static_cast<rlim_t>(opt.fsizelimit), static_cast<rlim_t>(opt.fsizelimit)};
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) < 0)
        _exit(127);
    // The order matters: after setuid() gives up root, the process may no longer change its
    // groups. The uid's number serves as the group id too.
    if (opt.uid >= 0 && (setgroups(0, nullptr) < 0 || setgid(static_cast<gid_t>(opt.uid)) < 0 ||
                         setuid(static_cast<uid_t>(opt.uid)) < 0))
        _exit(126);
    if (opt.nodeenv)
        setenv("SBBSNODE", opt.nodeenv->c_str(), 1);
    else
        unsetenv("SBBSNODE");
    unsetenv("WENDLOW_CHARSET");
    // Set last, so opt.env can override SBBSNODE and bring back WENDLOW_CHARSET.
    for (const auto &[name, value] : opt.env)
        setenv(name.c_str(), value.c_str(), 1);
    std::string bin = opt.door;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const auto &arg : opt.args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
}

// The options with the tree's defaults filled in: the door's program, its
// current directory and SBBSNODE.
DoorOptions fortree(const BbsTree *tree, const DoorOptions &given)
{
    DoorOptions opt = given;
    if (opt.door.empty())
        opt.door = doorpath();
    if (tree && opt.cwd.empty())
        opt.cwd = tree->node;
    // A false setnode wins even over a nodeenv the caller gave; otherwise a given value beats the
    // tree's.
    if (!opt.setnode)
        opt.nodeenv.reset();
    else if (tree && !opt.nodeenv)
        opt.nodeenv = tree->node;
    return opt;
}

// Starts the door with pipes for its standard input, output and error
// (output a socket with socketoutput); gives its pid and our ends.
pid_t spawndoor(const DoorOptions &opt, int &infd, int &outfd, int &errfd)
{
    int in[2], out[2], err[2];
    bool made = opt.socketoutput ? socketpair(AF_UNIX, SOCK_STREAM, 0, out) == 0 : pipe(out) == 0;
    if (!made || pipe(in) < 0 || pipe(err) < 0)
        throw std::runtime_error("pipe failed");
    // The flag belongs to the open pipe or socket end, not to the descriptor number, so it carries
    // through fork, dup2 and exec. Our end, out[0], stays blocking.
    if (opt.nonblockingoutput)
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        execdoor(opt, in, out, err);
    // If the parent kept the write ends of output and error, its own reads would never reach the
    // end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);  // the door may be gone when the test writes
    infd = in[1];
    outfd = out[0];
    errfd = err[0];
    return pid;
}

// One poll loop feeds the input and collects both outputs, so neither side can block the other on
// a full pipe. It ends when both outputs have ended or the deadline passes, and then the door is
// reaped.
DoorRun run(const DoorOptions &opt)
{
    int infd, outfd, errfd;
    pid_t pid = spawndoor(opt, infd, outfd, errfd);
    // Writes that never wait: a door that reads no more input must not hold
    // the run past its deadline in a write to a full pipe.
    fcntl(infd, F_SETFL, fcntl(infd, F_GETFL) | O_NONBLOCK);

    DoorRun run;
    size_t written = 0;
    // The loop closes the input after a write completes it; with nothing to write that point is
    // not reached, so it is closed here.
    if (opt.input.empty() && opt.closeinput) {
        close(infd);
        infd = -1;
    }
    double deadline = nowsecs() + opt.timeout;
    bool outopen = true, erropen = true;
    while (outopen || erropen) {
        struct pollfd p[3];
        int n = 0;
        // The array is packed anew each round and these hold the slots, -1 meaning not polled.
        // With output ended, error takes slot 0 and input slot 1.
        int io = -1, ioo = -1, ioe = -1;
        if (outopen) {
            p[n] = {outfd, POLLIN, 0};
            ioo = n++;
        }
        if (erropen) {
            p[n] = {errfd, POLLIN, 0};
            ioe = n++;
        }
        // Input already written in full is not polled, since a pipe with room is ready at once and
        // the loop would spin.
        if (infd >= 0 && written < opt.input.size()) {
            p[n] = {infd, POLLOUT, 0};
            io = n++;
        }
        double left = deadline - nowsecs();
        if (left <= 0) {
            run.timedout = true;
            kill(pid, SIGKILL);
            break;
        }
        int r = poll(p, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        char buf[4096];
        // POLLHUP may come without POLLIN once the last writer is gone; the read then returns 0
        // and marks the end.
        if (ioo >= 0 && (p[ioo].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(outfd, buf, sizeof buf);
            if (k > 0)
                run.out.append(buf, static_cast<size_t>(k));
            else
                outopen = false;
        }
        if (ioe >= 0 && (p[ioe].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(errfd, buf, sizeof buf);
            if (k > 0)
                run.err.append(buf, static_cast<size_t>(k));
            else
                erropen = false;
        }
        // A pipe whose reader is gone reports POLLERR. The write then fails, as SIGPIPE is
        // ignored, and the input is closed while the outputs are still read.
        if (io >= 0 && (p[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t k = write(infd, opt.input.data() + written, opt.input.size() - written);
            if (k > 0)
                written += static_cast<size_t>(k);
            else if (errno != EAGAIN && errno != EINTR) {
                close(infd);
                infd = -1;
            }
            // Partial writes are normal: if 10 of 25 bytes go, written is 10 and the next round
            // offers the other 15.
            if (infd >= 0 && written == opt.input.size() && opt.closeinput) {
                close(infd);
                infd = -1;
            }
        }
    }
    if (infd >= 0)
        close(infd);
    close(outfd);
    close(errfd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

}  // namespace

void setdoor(const std::string &path)
{
    defaultdoor() = path;
}

// Throws instead of returning an empty path; fortree() calls it before the fork, so the error
// surfaces in the test process.
std::string doorpath(void)
{
    if (defaultdoor().empty())
        throw std::runtime_error("no door to run: set DoorOptions::door or call setdoor()");
    return defaultdoor();
}

void defaultsignals(void)
{
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The monotonic clock does not jump when the system time is set, so deadlines hold. Just
// differences between two readings mean anything.
double nowsecs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

DoorRun rundoor(const BbsTree &tree, const DoorOptions &opt)
{
    return run(fortree(&tree, opt));
}

DoorRun rundoor(const DoorOptions &opt)
{
    return run(fortree(nullptr, opt));
}

DoorProcess::DoorProcess(const BbsTree &tree, const DoorOptions &given)
{
    DoorOptions opt = fortree(&tree, given);
    pid = spawndoor(opt, infd, outfd, errfd);
    // The input end is blocking here, unlike in run(), so input larger than the pipe holds waits
    // for the door to read.
    if (!opt.input.empty())
        send(opt.input);
}

DoorProcess::~DoorProcess()
{
    // After wait() has reaped the door its pid may belong to another process, so it must not be
    // signalled again.
    if (!exited && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {infd, outfd, errfd})
        if (fd >= 0)
            close(fd);
}

// Searches everything collected in out from the offset on, so text arriving in pieces is found.
// Standard error is left for wait() to collect.
bool DoorProcess::waitfor(const std::string &text, double timeout, size_t from)
{
    double deadline = nowsecs() + timeout;
    // The search comes before the time check, so text already collected is found even with a
    // timeout of 0.
    while (out.find(text, from) == std::string::npos) {
        double left = deadline - nowsecs();
        if (left <= 0)
            return false;
        if (outfd < 0 || !pump(outfd, out, static_cast<int>(left * 1000) + 1)) {
            if (outfd >= 0) {
                close(outfd);
                outfd = -1;
            }
            return out.find(text, from) != std::string::npos;
        }
    }
    return true;
}

void DoorProcess::send(const std::string &keys)
{
    if (infd < 0)
        return;
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t k = write(infd, keys.data() + done, keys.size() - done);
        if (k <= 0)
            return;
        done += static_cast<size_t>(k);
    }
}

void DoorProcess::closeinput()
{
    if (infd >= 0) {
        close(infd);
        infd = -1;
    }
}

// Does not close the input: a door that reads until its end needs closeinput() first, or it is
// killed at the timeout. Returns the exit code, or -1 with signal set when a signal ended the
// door.
int DoorProcess::wait(double timeout)
{
    if (!drain(outfd, errfd, out, err, nowsecs() + timeout))
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    exited = true;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        signal = WTERMSIG(status);
    return -1;
}

ChildRun runchild(const std::function<void()> &fn, double timeout, bool capture)
{
    int o[2] = {-1, -1}, e[2] = {-1, -1};
    if (capture && (pipe(o) < 0 || pipe(e) < 0))
        throw std::runtime_error("pipe failed");
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        defaultsignals();
        if (capture) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(o[1], 1);
            dup2(e[1], 2);
            for (int fd : {null, o[0], o[1], e[0], e[1]})
                if (fd > 2)
                    close(fd);
        }
        fn();
        // Skips exit handlers and static destructors inherited from the test process. It does not
        // flush stdio either, so fn must flush what it prints through it.
        _exit(0);
    }
    ChildRun run;
    double deadline = nowsecs() + timeout;
    bool killed = false;
    if (capture) {
        close(o[1]);
        close(e[1]);
        // drain() sets each descriptor it closes to -1, so the loop below closes just those left
        // open by a timeout.
        int outfd = o[0], errfd = e[0];
        if (!drain(outfd, errfd, run.out, run.err, deadline)) {
            kill(pid, SIGKILL);
            killed = true;
        }
        for (int fd : {outfd, errfd})
            if (fd >= 0)
                close(fd);
    }
    for (;;) {
        // Until a kill this looks without blocking, about once a millisecond, so the deadline
        // holds without capture too. After SIGKILL it can block until the child is reaped.
        pid_t r = waitpid(pid, &run.status, killed ? 0 : WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            break;
        if (nowsecs() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    // The raw status stays in run.status, so a caller can still tell which signal ended the child.
    if (WIFEXITED(run.status))
        run.code = WEXITSTATUS(run.status);
    return run;
}

}  // namespace wendlow::testing
