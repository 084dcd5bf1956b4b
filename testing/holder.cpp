// Another node in a second process: the Holder and the locks it may take.
#include <wendlow/testing/holder.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wendlow/files.h>

namespace wendlow::testing {

Holder::Holder(const std::function<bool()> &acquire)
{
    int ready[2], cmd[2];
    if (pipe(ready) < 0 || pipe(cmd) < 0)
        return;
    signal(SIGPIPE, SIG_IGN);  // release() may write to a child that is gone
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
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
    if (pid > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}

bool holdshare(const std::string &path, bool exclusive)
{
    int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0666);
    return fd >= 0 && flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

bool holdbytes(const std::string &path, uint32_t offset, uint32_t len, bool classic)
{
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
    return fcntl(fd, classic ? F_SETLK : F_OFD_SETLK, &fl) == 0;
}

bool holdrecord(const std::string &path, int node)
{
    return node >= 1 && holdbytes(path, static_cast<uint32_t>(node - 1) * NODERECSIZE, NODERECSIZE);
}

}  // namespace wendlow::testing
