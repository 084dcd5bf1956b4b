// Several runners on one kept tree, each a caller on a node of its own.
//
// The mark file <root>/.wendlow-run tells which runners were on the tree
// while a door ran, so that a report never takes another door's files for
// its own:
//   - each runner holds a shared flock on the mark for as long as its door
//     runs; one that finds an exclusive flock refused when it arrives knows
//     that another runner is there;
//   - the file holds a count of the runs ever started on the tree, in
//     decimal, which each runner raises by one when it arrives (under an
//     open-file-description lock on the file's first byte, which the count
//     waits for); a count at the end that is not the runner's own tells of
//     a runner that came meanwhile, even one that is gone again.
// A runner that dies lets go of its flock with its process, so nothing of
// it stays to mislead a later one.
#include "runner/runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace wendlow::run {

namespace {

// The count of the runs, read and changed by add under the count's lock;
// 0 when it cannot be read.
unsigned long long countruns(int fd, int add)
{
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    while (fcntl(fd, F_OFD_SETLKW, &l) != 0)
        if (errno != EINTR)
            return 0;
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    unsigned long long count = n > 0 ? strtoull(buf, nullptr, 10) : 0;
    if (add) {
        count += static_cast<unsigned long long>(add);
        std::string text = std::to_string(count);
        if (pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            (void)ftruncate(fd, static_cast<off_t>(text.size()));
    }
    l.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &l);
    return count;
}

}  // namespace

Presence arrive(int rootfd)
{
    Presence p;
    p.fd = openat(rootfd, MARKFILE, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (p.fd < 0)
        return p;
    if (flock(p.fd, LOCK_EX | LOCK_NB) != 0)
        p.others = true;
    while (flock(p.fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    p.own = countruns(p.fd, 1);
    return p;
}

bool leave(Presence *p)
{
    if (p->fd < 0)
        return false;
    if (countruns(p->fd, 0) != p->own)
        p->others = true;
    close(p->fd);
    p->fd = -1;
    return p->others;
}

}  // namespace wendlow::run
