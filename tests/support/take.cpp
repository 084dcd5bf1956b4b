/*
 * Empties a message file under an exclusive flock, as another program sharing it would, and
 * appends what it held to an archive descriptor. The lock is taken without waiting and the path is
 * checked again before any byte is read. The caller owns the archive descriptor, and the result
 * tells a missing, busy or replaced file from a failure.
 */
#include "tests/support/take.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool samefile(int fd, const std::string &path)
{
    // Device and inode together identify a file, whatever its name.
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Every byte from the descriptor's position on.
bool readall(int fd, std::string *out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buf, static_cast<size_t>(n));
    }
}

TakeResult failed(std::string *why, const std::string &what)
{
    *why = what + ": " + strerror(errno);
    return TAKE_FAILED;
}

// The bytes of the locked file, read as the way wants them, archived, and
// the file emptied.
TakeResult takelocked(int fd, const std::string &path, TakeWay way, const std::string &aside, int archive,
                      size_t *bytes, std::string *why)
{
    std::string taken;
    if (way == TAKE_RENAME) {
        if (rename(path.c_str(), aside.c_str()) < 0)
            return failed(why, "rename " + path);
        // Opened anew under the new name; the flock stays with fd, since a rename keeps the inode.
        int renamed = open(aside.c_str(), O_RDONLY | O_CLOEXEC);
        if (renamed < 0)
            return failed(why, "open " + aside);
        bool read = readall(renamed, &taken);
        close(renamed);
        if (!read)
            return failed(why, "read " + aside);
    } else if (!readall(fd, &taken)) {
        return failed(why, "read " + path);
    }
    if (!taken.empty()) {
        // Archived before the file is deleted or truncated, so a failed write leaves the messages
        // on disk, under the aside name after a rename.
        ssize_t n = write(archive, taken.data(), taken.size());
        if (n != static_cast<ssize_t>(taken.size()))
            return failed(why, "write the archive (" + std::to_string(n) + " of " + std::to_string(taken.size()) +
                                   " bytes)");
    }
    *bytes = taken.size();
    if (way == TAKE_DELETE && unlink(path.c_str()) < 0)
        return failed(why, "delete " + path);
    if (way == TAKE_TRUNCATE && ftruncate(fd, 0) < 0)
        return failed(why, "truncate " + path);
    if (way == TAKE_RENAME && unlink(aside.c_str()) < 0)
        return failed(why, "delete " + aside);
    return TAKEN;
}

}  // namespace

TakeResult takemessages(const std::string &path, TakeWay way, const std::string &aside, int archive, size_t *bytes,
                        std::string *why)
{
    *bytes = 0;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TAKE_NOFILE : failed(why, "open " + path);
    TakeResult r;
    int locked;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked < 0 && errno == EINTR);
    // Another process may rename or delete the file between the open and the lock. The lock then
    // holds an inode that path no longer names, and nothing is taken.
    if (locked < 0)
        r = errno == EWOULDBLOCK ? TAKE_REFUSED : failed(why, "flock " + path);
    else if (!samefile(fd, path))
        r = TAKE_MOVED;
    else
        r = takelocked(fd, path, way, aside, archive, bytes, why);
    // Closing drops the lock, so it comes after the file has been emptied.
    close(fd);
    return r;
}
