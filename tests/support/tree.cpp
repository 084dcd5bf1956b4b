/*
 * Builds a throwaway directory tree with the files a door reads, and runs the door program on it
 * as a separate process. BbsTree writes a usable default set; after a change to xtrn, writextrn
 * has to run again before the door can see it. spawndoor does the fork and exec for both ways of
 * running: rundoor feeds fixed input and collects everything until the end, while DoorProcess
 * leaves the door running so that a test can alternate send and waitfor and finish with wait.
 * TempDir deletes the tree in its destructor, so the tree has to outlive the door.
 */
#include "tests/support/tree.h"

#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

using namespace wendlow;

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wendlow-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
    // terminating null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

namespace {
// Gives 0 even when remove fails, so that the walk goes on to the remaining entries.
int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
    remove(p);
    return 0;
}
}  // namespace

TempDir::~TempDir()
{
    // FTW_DEPTH visits a directory after its contents, when remove can find it empty; FTW_PHYS
    // does not follow symbolic links, so what they point to outside the tree stays. At most 16
    // descriptors are held open.
    nftw(path.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
}

void writefile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string readfile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    // A missing file reads like an empty one; exists tells them apart.
    if (!f)
        return std::string();
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Makes each leading part in turn: /a/b gives /a, then /a/b. The result of mkdir is ignored
// because parts that exist already fail with EEXIST.
void makedirs(const std::string &path)
{
    std::string p;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!p.empty())
                mkdir(p.c_str(), 0777);
        }
        if (i < path.size())
            p += path[i];
    }
}

std::string Xtrn::text() const
{
    std::vector<std::string> l;
    l.push_back(uname);
    l.push_back(line2);
    l.push_back(consolename);
    l.push_back(chatname);
    l.push_back(ctrldir);
    l.push_back(datadir);
    l.push_back(std::to_string(nodecount));
    l.push_back(std::to_string(thisnode));
    l.push_back(std::to_string(timelimit));
    l.push_back(term);
    l.push_back(std::to_string(screenrows));
    l.push_back("0");                 // 12
    l.push_back(std::to_string(seclevel));
    l.push_back("0");                 // 14
    l.push_back("ABCDEFGH");          // 15
    l.push_back("X");                 // 16
    l.push_back("1");                 // 17
    l.push_back("MM/DD/YY");          // 18
    l.push_back(std::to_string(comport));
    l.push_back("38400");             // 20
    l.push_back("3F8");               // 21
    l.push_back("4");                 // 22
    l.push_back("N");                 // 23
    l.push_back("N");                 // 24
    for (int i = 0; i < 6; i++)       // 25 to 30
        l.push_back("");
    l.push_back(std::to_string(linestatusaddr));
    // The count goes before the names, so that a reader knows where they stop.
    l.push_back(std::to_string(prognames.size()));
    for (const auto &n : prognames)
        l.push_back(n);
    for (int i = 0; i < 10; i++)
        l.push_back("");
    l.push_back(std::to_string(slicemode));
    l.push_back("");
    std::string s;
    for (const auto &line : l)
        s += line + "\r\n";
    return s;
}

std::string noderecbytes(const NodeRecord &r)
{
    uint8_t raw[NODERECSIZE];
    nodeencode(r, raw);
    return std::string(reinterpret_cast<char *>(raw), NODERECSIZE);
}

NodeRecord noderecof(const std::string &bytes, int node)
{
    NodeRecord r{};
    // Nodes count from 1, so node 3 starts at 2 * NODERECSIZE, and node must be at least 1. When
    // bytes ends before the record does, the zeroed record is returned.
    size_t off = static_cast<size_t>(node - 1) * NODERECSIZE;
    if (bytes.size() >= off + NODERECSIZE)
        nodedecode(reinterpret_cast<const uint8_t *>(bytes.data() + off), &r);
    return r;
}

// Cuts a long name to width; a shorter one gets the byte 3 as its end mark, then spaces. With
// width 5, Bob becomes Bob, the mark, one space and the line end, 7 bytes in all. A name that
// fills the width has no mark.
std::string namerecord(const std::string &name, int width)
{
    std::string r = name.substr(0, static_cast<size_t>(width));
    if (static_cast<int>(r.size()) < width) {
        r += '\x03';
        r.resize(static_cast<size_t>(width), ' ');
    }
    return r + "\r\n";
}

BbsTree::BbsTree()
{
    // The closing slashes are needed, since file names are appended to these paths directly.
    node = dir.path + "/node1/";
    ctrl = dir.path + "/ctrl/";
    data = dir.path + "/data/";
    makedirs(node);
    makedirs(ctrl);
    makedirs(data + "USER");
    makedirs(data + "MSGS");
    // Set before writextrn, which copies both paths into the file.
    xtrn.ctrldir = ctrl;
    xtrn.datadir = data;
    writextrn();
    // Four default records, for nodes 1 to 4.
    std::vector<NodeRecord> recs(4);
    writenodes(recs);
    writenames({"Test Caller", "Second User", "Third User"});
    // The door's current directory is the node directory unless a test says
    // otherwise; an empty request file there gives a run that reads it to its
    // end and shows nothing after the banner.
    writefile(node + "tarvo.req", "");
}

void BbsTree::writextrn()
{
    writefile(node + "XTRN.DAT", xtrn.text());
}

void BbsTree::writenodes(const std::vector<NodeRecord> &recs)
{
    std::string s;
    for (const auto &r : recs)
        s += noderecbytes(r);
    writefile(nodefile(), s);
}

void BbsTree::writenames(const std::vector<std::string> &names, int width)
{
    std::string s;
    for (const auto &n : names)
        s += namerecord(n, width);
    writefile(data + "USER/NAME.DAT", s);
}

std::set<std::string> BbsTree::nodemsgfiles() const
{
    std::set<std::string> names;
    DIR *d = opendir((data + "MSGS").c_str());
    // When the directory cannot be opened, the loop ends at once and the set is empty.
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == 'N')
            names.insert(e->d_name);
    }
    if (d)
        closedir(d);
    return names;
}

std::string doorpath()
{
    return WENDLOW_BIN;
}

// Ignored signals and the signal mask survive exec, so without this the door would inherit the
// test's, such as the SIGPIPE that an earlier spawndoor set to be ignored. SIGKILL and SIGSTOP
// cannot be changed.
void defaultsignals()
{
    for (int sig = 1; sig < NSIG; sig++)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {
// Monotonic time, so that setting the system clock does not move a deadline.
double nowsecs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

// Starts the door on tree with pipes for its standard input, output and
// error; gives its pid and our ends of the three pipes.
static pid_t spawndoor(const BbsTree &tree, const DoorOptions &opt, int &infd, int &outfd, int &errfd)
{
    int in[2], out[2], err[2];
    // Either way out[0] is the end read here and out[1] the door's.
    bool made = opt.socketoutput ? socketpair(AF_UNIX, SOCK_STREAM, 0, out) == 0 : pipe(out) == 0;
    if (!made || pipe(in) < 0 || pipe(err) < 0)
        throw std::runtime_error("pipe failed");
    std::string cwd = opt.cwd.empty() ? tree.node : opt.cwd;
    std::string nodeenv = opt.nodeenv.empty() ? tree.node : opt.nodeenv;
    // The flag belongs to the open file description, so it reaches the door through fork and dup2.
    if (opt.nonblockingoutput)
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    pid_t pid = fork();
    if (pid == 0) {
        defaultsignals();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left in the door would keep its own standard input from ever reaching
        // the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // Comes after the dup2 calls, so that listing 0, 1 or 2 starts the door without that
        // descriptor.
        for (int fd : opt.closefds)
            close(fd);
        // A negative limit sets none, while 0 lets no file grow. The limit survives exec.
        if (opt.fsizelimit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(opt.fsizelimit), static_cast<rlim_t>(opt.fsizelimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (chdir(cwd.c_str()) < 0)
            _exit(127);
        if (opt.setnode)
            setenv("SBBSNODE", nodeenv.c_str(), 1);
        else
            unsetenv("SBBSNODE");
        std::vector<char *> argv;
        std::string bin = doorpath();
        argv.push_back(const_cast<char *>(bin.c_str()));
        for (const auto &arg : opt.args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    // With copies of the door's output ends still open here, reading would not reach the end when
    // the door exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    infd = in[1];
    outfd = out[0];
    errfd = err[0];
    return pid;
}

// Reads both outputs in one loop: reading one to its end first could hang, with the door blocked
// on the other pipe being full.
DoorRun rundoor(const BbsTree &tree, const DoorOptions &opt)
{
    int infd, outfd, errfd;
    pid_t pid = spawndoor(tree, opt, infd, outfd, errfd);

    DoorRun run;
    size_t written = 0;
    // Empty input is not polled for writing below, so its end has to be closed here.
    if (opt.input.empty() && opt.closeinput) {
        close(infd);
        infd = -1;
    }
    double deadline = nowsecs() + opt.timeout;
    bool outopen = true, erropen = true;
    while (outopen || erropen) {
        struct pollfd p[3];
        int n = 0;
        // Places in p, which is packed anew each round; -1 means not polled. With standard output
        // ended, standard error is at 0 and input at 1.
        int io = -1, ioo = -1, ioe = -1;
        if (outopen) { p[n] = {outfd, POLLIN, 0}; ioo = n++; }
        if (erropen) { p[n] = {errfd, POLLIN, 0}; ioe = n++; }
        if (infd >= 0 && written < opt.input.size()) { p[n] = {infd, POLLOUT, 0}; io = n++; }
        double left = deadline - nowsecs();
        if (left <= 0) {
            run.timedout = true;
            kill(pid, SIGKILL);
            break;
        }
        // The added millisecond keeps a rest of 0.4 ms from becoming a timeout of 0, which would
        // spin.
        int r = poll(p, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        char buf[4096];
        // A hang-up can come with bytes still in the pipe, so reading goes on until read gives 0.
        if (ioo >= 0 && (p[ioo].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(outfd, buf, sizeof buf);
            if (k > 0) run.out.append(buf, static_cast<size_t>(k)); else outopen = false;
        }
        if (ioe >= 0 && (p[ioe].revents & (POLLIN | POLLHUP))) {
            ssize_t k = read(errfd, buf, sizeof buf);
            if (k > 0) run.err.append(buf, static_cast<size_t>(k)); else erropen = false;
        }
        if (io >= 0 && (p[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // SIGPIPE is ignored since spawndoor, so a door that has closed its input gives -1
            // here, which ends the feeding and not the test.
            ssize_t k = write(infd, opt.input.data() + written, opt.input.size() - written);
            if (k > 0) written += static_cast<size_t>(k);
            else { close(infd); infd = -1; }
            // Without closeinput the pipe stays open after the last byte, and the door waits for
            // more instead of seeing the end.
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

// Of the options, timeout and closeinput have no effect here: waitfor and wait take their own
// limits, and closeinput() is called by the test.
DoorProcess::DoorProcess(const BbsTree &tree, const DoorOptions &opt)
{
    pid = spawndoor(tree, opt, infd, outfd, errfd);
    if (!opt.input.empty())
        send(opt.input);
}

DoorProcess::~DoorProcess()
{
    // Leaves neither a running door nor a zombie behind. Once wait has reaped it, the pid may
    // belong to another process and must not be killed.
    if (!exited && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {infd, outfd, errfd})
        if (fd >= 0)
            close(fd);
}

namespace {
// Reads what is there from fd into s within ms milliseconds; false at its end.
bool pump(int fd, std::string &s, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    // Nothing to read in time, or a failed poll, is not the end: the caller's deadline decides.
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buf[4096];
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0)
        return false;
    s.append(buf, static_cast<size_t>(k));
    return true;
}
}  // namespace

// Searches everything collected since the start, so text that came before the call counts at once.
// Standard error is left unread until wait.
bool DoorProcess::waitfor(const std::string &text, double timeout)
{
    double deadline = nowsecs() + timeout;
    while (out.find(text) == std::string::npos) {
        double left = deadline - nowsecs();
        if (left <= 0)
            return false;
        if (outfd < 0 || !pump(outfd, out, static_cast<int>(left * 1000) + 1)) {
            // An ended output brings no more text, so the wait is over before its deadline.
            if (outfd >= 0) {
                close(outfd);
                outfd = -1;
            }
            return out.find(text) != std::string::npos;
        }
    }
    return true;
}

// write may take only a part, so the rest is offered again; when the door no longer reads, what
// remains is dropped without an error.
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

int DoorProcess::wait(double timeout)
{
    double deadline = nowsecs() + timeout;
    while (outfd >= 0 || errfd >= 0) {
        double left = deadline - nowsecs();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        int ms = static_cast<int>(left * 1000) + 1;
        // While both outputs are open, each gets at most 10 ms, so that a silent one does not keep
        // the other from being emptied; the last one open may use all the time left.
        if (outfd >= 0 && !pump(outfd, out, errfd >= 0 ? 10 : ms)) {
            close(outfd);
            outfd = -1;
        }
        if (errfd >= 0 && !pump(errfd, err, outfd >= 0 ? 10 : ms)) {
            close(errfd);
            errfd = -1;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Tells the destructor that the pid is no longer the door's.
    exited = true;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        signal = WTERMSIG(status);
    // Not an exit code: the door was ended by a signal, after a timeout by the SIGKILL above.
    return -1;
}
