// The tree's files, reached one component at a time from the tree's own
// directory: every directory opened with O_NOFOLLOW and O_DIRECTORY, every
// file with O_NOFOLLOW, so that a link put anywhere in a path the runner
// writes or reads is never followed, whether it was there before the run or
// put in while the door ran. Only the path above the tree's directory (the
// one given with --tree) is resolved as the system resolves any path.
//
// Directories are opened with O_PATH: they serve only as the base of the
// next openat, and a directory that may be entered but not listed is still
// reached. Files are opened with O_NONBLOCK, so that a FIFO in a file's place
// is never waited on, and taken only when they are regular files.
#include "runner/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace wendlow::run {

namespace {

bool islinkat(int dirfd, const char *name)
{
    struct stat st;
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A directory of the tree: the user's own, writable by no one else.
void checkowndir(int fd, const std::string &shown)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw std::runtime_error("cannot make the directory " + shown);
    if (st.st_uid != geteuid())
        throw std::runtime_error(shown + " belongs to another user: give a directory of your own");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error(shown + " may be written by others than its owner: give one that only you may write");
}

// name in dirfd opened as a directory of the tree's (O_PATH), refused with
// linked when it is a link and under checkowndir's rules. One that is not
// there, or is no directory, is a directory that could not be made, or with
// found set only -1 (errno set): nothing of another's is in its place.
int opentreedir(int dirfd, const char *name, const std::string &shown, const std::string &linked, bool found = false)
{
    int fd = openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    if (fd < 0 && islinkat(dirfd, name))
        throw std::runtime_error(linked);
    if (fd < 0 && found) {
        errno = err;
        return -1;
    }
    if (fd < 0)
        throw std::runtime_error("cannot make the directory " + shown);
    try {
        checkowndir(fd, shown);
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
}

}  // namespace

std::string linkrefusal(const std::string &path)
{
    return path + " is a link: the runner follows no link in its tree";
}

int treeroot(const std::string &path)
{
    // The directories above the tree as mkdir -p makes them; the tree's own
    // with 0700, as it holds what the runner writes.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0777);
    mkdir(path.c_str(), 0700);
    return opentreedir(AT_FDCWD, path.c_str(), path, path + " is a link: give the directory itself");
}

int owndir(int dirfd, const char *name, bool make, const std::string &shown)
{
    if (make)
        mkdirat(dirfd, name, 0700);
    return opentreedir(dirfd, name, shown, linkrefusal(shown), !make);
}

int treefile(int dirfd, const char *name, int flags, const std::string &shown)
{
    int fd = openat(dirfd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        if (islinkat(dirfd, name))
            throw std::runtime_error(linkrefusal(shown));
        errno = err;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

void refuselink(int dirfd, const char *name, const std::string &shown)
{
    if (islinkat(dirfd, name))
        throw std::runtime_error(linkrefusal(shown));
}

std::string readat(int fd, uint64_t at, size_t most)
{
    std::string s(most, '\0');
    size_t got = 0;
    while (got < most) {
        ssize_t n = pread(fd, &s[got], most - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    s.resize(got);
    return s;
}

void writeat(int fd, uint64_t at, const std::string &bytes, const std::string &shown)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write " + shown);
        done += static_cast<size_t>(n);
    }
}

}  // namespace wendlow::run
