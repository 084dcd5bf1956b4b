// Host files on POSIX.
//
// - Paths arrive in DOS form. Each backslash becomes '/', and a component that
//   does not exist with its exact spelling is matched case-insensitively
//   against the entries of its directory (respell below). A created file
//   keeps the spelling given.
// - Only regular files are opened. The open never blocks (O_NONBLOCK, so a
//   FIFO cannot hold it), and what it opened must be a regular file once
//   links are followed: a directory, FIFO, socket or device is a plain
//   failure, so /dev/zero in place of a request file is "cannot open", not an
//   endless stream of records. O_NONBLOCK means nothing to a regular file.
// - Share modes are flock(2) locks taken right after the open: deny-write is
//   LOCK_SH, deny-all LOCK_EX, both non-blocking; deny-none takes none. A
//   refused flock closes the descriptor and reports PF_DENIED, as do EACCES
//   and EPERM from the open itself (another opener's lock or plain denied
//   access, which the shared-file open retries alike). The file's type is
//   looked at once the share mode is held, and the same look gives its
//   length (openlength).
// - The file last appended to stays open when it is closed, without its
//   share mode (held, below): a scan appends thousands of messages to one
//   file, and the open and close of each cost more than all else the append
//   does. The next append to the same path takes the share mode on the held
//   descriptor, then looks at the path: only when the path still names that
//   very file (device and inode) does the append go to it; a file deleted,
//   renamed away or replaced meanwhile is closed and the path opened afresh.
//   To every other node the held file is a closed one: it holds no share
//   mode and no record lock. A held number a door closed behind the kit's
//   back (closing a number of its own twice) and that names another file
//   since is forgotten, that file neither written to nor closed.
//   A door out of descriptors lets the held file go for the one it opens.
// - Record locks are open-file-description locks (F_OFD_SETLK), so they belong
//   to the open file, not to the process: two opens in one process exclude
//   each other as two nodes do, and every lock goes when the file is closed or
//   the process dies. Per-process POSIX locks would be released by closing any
//   other descriptor of the same file, which the kit does all the time.
// - Every call is retried on EINTR, except close, which Linux has finished
//   even when it reports EINTR (a retry could close a descriptor opened since).
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix.h"

namespace wendlow {

namespace {

constexpr size_t PATHBUF = 4096;

// The DOS path with its backslashes turned into slashes, nothing looked up.
bool slashpath(const char *dos, char *out, size_t outsz)
{
    size_t n = strlen(dos);
    if (n + 1 > outsz)
        return false;
    for (size_t i = 0; i <= n; i++)
        out[i] = dos[i] == '\\' ? '/' : dos[i];
    return true;
}

bool exists(const char *path)
{
    struct stat st;
    return sys.lstat(path, &st) == 0;
}

// Finds the entry of directory dirpath whose name is want (len characters)
// without regard to case, and writes its spelling over want: 1 when found, 0
// when the directory has no such entry, -1 when it cannot be read (errno
// tells why).
int findspelling(const char *dirpath, char *want, size_t len)
{
    DIR *d = sys.opendir(dirpath);
    if (!d)
        return -1;
    int found = 0;
    while (struct dirent *e = sys.readdir(d)) {
        if (strlen(e->d_name) == len && strncasecmp(e->d_name, want, len) == 0) {
            memcpy(want, e->d_name, len);
            found = 1;
            break;
        }
    }
    sys.closedir(d);
    return found;
}

// The directory that holds the component of path that begins at start.
void parentof(const char *path, size_t start, char *dirpath)
{
    if (start == 0) {
        strcpy(dirpath, ".");
    } else {
        memcpy(dirpath, path, start);
        dirpath[start] = '\0';
    }
}

enum Lookup { LK_TOOLONG, LK_FOUND, LK_MISSING };

// Looks up, from `done` on, each component of out (n characters) that does
// not exist with its exact spelling, in its directory.
Lookup spellforward(char *out, size_t n, size_t done)
{
    while (done < n) {
        size_t start = done;
        while (start < n && out[start] == '/')
            start++;
        size_t end = start;
        while (end < n && out[end] != '/')
            end++;
        if (end == start)
            break;
        char saved = out[end];
        out[end] = '\0';
        if (!exists(out)) {
            char dirpath[PATHBUF];
            parentof(out, start, dirpath);
            if (findspelling(dirpath, out + start, end - start) != 1) {
                out[end] = saved;
                return LK_MISSING;
            }
        }
        out[end] = saved;
        done = end;
    }
    return LK_FOUND;
}

// Turns a DOS path, which does not exist as given, into a POSIX one in out.
// Components that do not exist with their exact spelling are looked up
// case-insensitively; from the first one that cannot be found on, the rest
// is kept as given (LK_MISSING). Usually only the last component is spelt
// otherwise, or missing: so the search starts at the last directory that can
// be read, going up from the file's own only while a directory is missing,
// and a file that is not there costs one read of its directory.
Lookup respell(const char *dos, char *out, size_t outsz)
{
    if (!slashpath(dos, out, outsz))
        return LK_TOOLONG;
    size_t n = strlen(out);
    size_t end = n;
    for (;;) {
        while (end > 0 && out[end - 1] == '/')
            end--;
        if (end == 0)
            return spellforward(out, n, out[0] == '/' ? 1 : 0);
        size_t start = end;
        while (start > 0 && out[start - 1] != '/')
            start--;
        char dirpath[PATHBUF];
        parentof(out, start, dirpath);
        int found = findspelling(dirpath, out + start, end - start);
        if (found == 1)
            return spellforward(out, n, end);
        if (found == 0 || errno != ENOENT || start == 0)
            return LK_MISSING;
        end = start;
    }
}

// respell for a path that may exist as given.
Lookup resolvepath(const char *dos, char *out, size_t outsz)
{
    if (!slashpath(dos, out, outsz))
        return LK_TOOLONG;
    if (exists(out))
        return LK_FOUND;
    return respell(dos, out, outsz);
}

int mapdenied(int err)
{
    return (err == EACCES || err == EPERM || err == EWOULDBLOCK || err == EAGAIN) ? PF_DENIED : PF_FAILED;
}

int openfd(const char *path, int oflags)
{
    int fd;
    do
        fd = sys.open(path, oflags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int takeshare(int fd, int share)
{
    int r;
    do
        r = sys.flock(fd, share | LOCK_NB);
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

namespace {

// Which file a look found: its device and inode.
struct FileId {
    uint32_t major = 0, minor = 0;
    uint64_t ino = 0;
    bool operator==(const FileId &o) const { return major == o.major && minor == o.minor && ino == o.ino; }
};

int look(int dirfd, const char *path, int flags, unsigned mask, struct statx *st)
{
    int r;
    do
        r = sys.statx(dirfd, path, flags, mask, st);
    while (r < 0 && errno == EINTR);
    return r;
}

FileId idof(const struct statx &st)
{
    FileId id;
    id.major = st.stx_dev_major;
    id.minor = st.stx_dev_minor;
    id.ino = (st.stx_mask & STATX_INO) ? st.stx_ino : 0;
    return id;
}

// The type, the length and the identity of a file in one look: the open file
// (path "" with AT_EMPTY_PATH) or what a path names, links followed. Only
// these are asked for: a look at its times would make the kernel stamp the
// next write with a fine-grained time, which costs an inode update on every
// append. Length -1 when the file system does not tell it.
bool regularfile(int dirfd, const char *path, int flags, int64_t *length, FileId *id)
{
    struct statx st;
    if (look(dirfd, path, flags, STATX_TYPE | STATX_SIZE | STATX_INO, &st) < 0 || !(st.stx_mask & STATX_TYPE) ||
        !S_ISREG(st.stx_mode))
        return false;
    *length = (st.stx_mask & STATX_SIZE) ? static_cast<int64_t>(st.stx_size) : -1;
    *id = idof(st);
    return true;
}

int sharelock(unsigned flags)
{
    if (flags & OF_DENYALL)
        return LOCK_EX;
    if (flags & OF_DENYWRITE)
        return LOCK_SH;
    return 0;
}

// ---- The file held between appends
//
// At most one: the last file opened for appending (write-only, with the
// path as given, no other spelling looked up) that was closed since. `appendopen`
// is that file while the kit has it open, `held` once closed. A held file
// has given up its share mode; a file that had a record lock taken is not
// held (the lock would outlive the close). A forked child closes its copy:
// it shares the open file with its parent, and with it the share mode. A
// file open for appending at a fork is not held by the parent either: its
// share mode is the child's as well, which giving it up would take away.
struct Appendfile {
    int fd = -1;
    unsigned flags = 0;
    FileId id;
    char path[PATHBUF];
};
Appendfile appendopen, held;
bool forkwatch;

void forgetheld()
{
    if (held.fd >= 0)
        sys.close(held.fd);
    held.fd = -1;
}

// The file open for appending is the child's too now, and its share mode
// with it: the parent's close closes it rather than give the share mode up
// under the child.
void parentshares()
{
    appendopen.fd = -1;
}

// Whether the held descriptor is still the file held. A door that closes a
// number twice may have closed it behind the kit's back, and the number may
// name a file the door has opened since: that file is the door's, neither
// to be written to nor closed here.
bool stillheld()
{
    struct statx st;
    if (look(held.fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) < 0) {
        if (errno == EBADF)
            held.fd = -1;
        else
            forgetheld();
        return false;
    }
    if ((st.stx_mask & STATX_TYPE) && S_ISREG(st.stx_mode) && idof(st) == held.id)
        return true;
    held.fd = -1;
    return false;
}

// A number the kernel has just given out is open to nobody else: a record
// of it as the held or the appended file was left by a close behind the
// kit's back, and no longer tells of any file of the kit's.
void forgetnumber(int fd)
{
    if (fd == held.fd)
        held.fd = -1;
    if (fd == appendopen.fd)
        appendopen.fd = -1;
}

// The held file back for an open of path with flags, the share mode taken
// and the path checked: the descriptor, or -1 for the path to be opened as
// usual. A held file the path no longer names is closed. One whose share
// mode another node has stays held for the next try, and the path is opened
// all the same: that node may have taken the file aside and hold it there
// while the path names a fresh file nobody holds, and the open finds out.
int takeheld(const char *path, unsigned flags, int64_t *length)
{
    if (held.fd < 0)
        return -1;
    if (held.flags != flags || strcmp(held.path, path) != 0)
        return -1;
    if (!stillheld())
        return -1;
    int share = sharelock(flags);
    if (share && takeshare(held.fd, share) < 0) {
        if (errno != EWOULDBLOCK && errno != EAGAIN)
            forgetheld();
        return -1;
    }
    FileId id;
    int64_t len;
    if (!regularfile(AT_FDCWD, path, 0, &len, &id) || !(id == held.id)) {  // held.id has an inode
        forgetheld();
        return -1;
    }
    *length = len;
    appendopen = held;
    held.fd = -1;
    return appendopen.fd;
}

// Remembers the file just opened when it may be held after its close.
void noteappend(int fd, const char *path, unsigned flags, int oflags, const FileId &id, bool asgiven)
{
    if (!asgiven || (oflags & O_ACCMODE) != O_WRONLY || !(oflags & O_APPEND) || id.ino == 0)
        return;
    if (!forkwatch)
        forkwatch = pthread_atfork(nullptr, parentshares, posixfilesreset) == 0;  // the child forgets
    if (!forkwatch)
        return;
    appendopen.fd = fd;
    appendopen.flags = flags;
    appendopen.id = id;
    strcpy(appendopen.path, path);
}

// A handle the kit has closed, though its descriptor is held: no service
// reaches the held file through it.
bool closedhandle(int h)
{
    if (h >= 0 && h == held.fd) {
        errno = EBADF;
        return true;
    }
    return false;
}

}  // namespace

void posixfilesreset(void)
{
    forgetheld();
    appendopen.fd = -1;
}

int posix_open(const char *dospath, unsigned flags)
{
    int64_t length;
    return posix_openlength(dospath, flags, &length);
}

namespace {

int openflags(unsigned flags)
{
    int oflags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flags & OF_RDWR)
        oflags |= O_RDWR;
    else if (flags & OF_WRITE)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & OF_APPEND)
        oflags |= O_APPEND;
    return oflags;
}

// openfd, for which a door out of descriptors lets the held file go: it is
// one more than the door asked for, and the door would have had its number.
int openfreeing(const char *path, int oflags)
{
    int fd = openfd(path, oflags);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && held.fd >= 0) {
        forgetheld();
        fd = openfd(path, oflags);
    }
    return fd;
}

// One open of path (slashed from dospath, respelled here when needed), with
// its share mode and the look at the file: the descriptor, PF_FAILED or
// PF_DENIED. *moved tells a writer that found, once its share mode was held,
// that the path no longer names the file it opened: another node deleted or
// replaced it between the open and the lock (as a host empties a message
// file under its own lock), and what the writer wrote would be lost.
int openshared(const char *dospath, char *path, unsigned flags, int64_t *length, bool *moved)
{
    int oflags = openflags(flags);
    // The path as given first (the usual case costs one call); when a part of
    // it is missing, the spelling is looked up without regard to case, and
    // only then is a missing file created, so that a file whose name differs
    // only in case is found rather than created a second time.
    char given[PATHBUF];
    strcpy(given, path);
    int fd = openfreeing(path, oflags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        Lookup found = respell(dospath, path, PATHBUF);
        if (found == LK_TOOLONG)
            return PF_FAILED;
        if (found == LK_FOUND) {
            fd = openfreeing(path, oflags);
        } else {
            fd = -1;
            errno = ENOENT;
        }
        if (fd < 0 && errno == ENOENT && (flags & OF_CREATE))
            fd = openfreeing(path, oflags | O_CREAT);
    }
    if (fd < 0)
        return mapdenied(errno);
    forgetnumber(fd);

    int share = sharelock(flags);
    if (share && takeshare(fd, share) < 0) {
        int err = errno;
        sys.close(fd);
        return mapdenied(err);
    }
    // The type is looked at under the share mode, so that the one look
    // gives the length as well: held, no writer of another node changes it.
    // Handles are 16-bit in the kit.
    int64_t len;
    FileId id;
    if (!regularfile(fd, "", AT_EMPTY_PATH, &len, &id) || fd > 0x7FFF) {
        sys.close(fd);
        return PF_FAILED;
    }
    if (share && (oflags & O_ACCMODE) != O_RDONLY) {
        int64_t pathlen;
        FileId named;
        if (!regularfile(AT_FDCWD, path, 0, &pathlen, &named) || !(named == id)) {
            sys.close(fd);
            *moved = true;
            return PF_FAILED;
        }
    }
    *length = len;
    noteappend(fd, path, flags, oflags, id, strcmp(given, path) == 0);
    return fd;
}

// How many times a writer opens a path whose file moved under it before it
// takes the file as held by another node (PF_DENIED, which the shared-file
// open retries a tick apart).
constexpr int MOVEDTRIES = 3;

}  // namespace

int posix_openlength(const char *dospath, unsigned flags, int64_t *length)
{
    *length = -1;
    char path[PATHBUF];
    if (!slashpath(dospath, path, sizeof path))
        return PF_FAILED;
    int fd = takeheld(path, flags, length);
    if (fd != -1)
        return fd;
    for (int tries = 1;; tries++) {
        bool moved = false;
        fd = openshared(dospath, path, flags, length, &moved);
        if (!moved)
            return fd;
        if (tries == MOVEDTRIES)
            return PF_DENIED;
        (void)slashpath(dospath, path, sizeof path);  // fitted once already
    }
}

namespace {

// Moves len bytes between buf and the file (a write only reads buf), at its
// position (at < 0) or at offset at, making interrupted calls again and going
// on after short ones.
// The count moved: less than len at the end of the file or after an error,
// -1 when an error came before anything was moved (or a write moved nothing).
int64_t moveall(int h, char *buf, size_t len, int64_t at, bool reading)
{
    size_t done = 0;
    while (done < len) {
        ssize_t r;
        off_t where = static_cast<off_t>(at + static_cast<int64_t>(done));
        if (reading)
            r = at < 0 ? sys.read(h, buf + done, len - done) : sys.pread(h, buf + done, len - done, where);
        else
            r = at < 0 ? sys.write(h, buf + done, len - done) : sys.pwrite(h, buf + done, len - done, where);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 && reading)
            break;
        if (r <= 0)
            return done ? static_cast<int64_t>(done) : -1;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

}  // namespace

int64_t posix_read(int h, void *buf, size_t len)
{
    if (closedhandle(h))
        return -1;
    return moveall(h, static_cast<char *>(buf), len, -1, true);
}

int64_t posix_write(int h, const void *buf, size_t len)
{
    if (closedhandle(h))
        return -1;
    return moveall(h, const_cast<char *>(static_cast<const char *>(buf)), len, -1, false);
}

int64_t posix_seek(int h, uint32_t offset)
{
    if (closedhandle(h))
        return -1;
    off_t r = sys.lseek(h, static_cast<off_t>(offset), SEEK_SET);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t posix_readat(int h, uint32_t offset, void *buf, size_t len)
{
    if (closedhandle(h))
        return -1;
    return moveall(h, static_cast<char *>(buf), len, offset, true);
}

int64_t posix_writeat(int h, uint32_t offset, const void *buf, size_t len)
{
    if (closedhandle(h))
        return -1;
    return moveall(h, const_cast<char *>(static_cast<const char *>(buf)), len, offset, false);
}

int64_t posix_length(int h)
{
    if (closedhandle(h))
        return -1;
    struct stat st;
    if (sys.fstat(h, &st) < 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int posix_truncate(int h, uint32_t len)
{
    if (closedhandle(h))
        return PF_FAILED;
    int r;
    do
        r = sys.ftruncate(h, static_cast<off_t>(len));
    while (r < 0 && errno == EINTR);
    return r < 0 ? PF_FAILED : 0;
}

// The file last opened for appending is held rather than closed, its share
// mode given up (the one held before is closed now); a failed unlock closes
// it. A second close of a handle closes what it held.
void posix_close(int h)
{
    if (h >= 0 && h == held.fd) {
        forgetheld();
        return;
    }
    if (h < 0 || h != appendopen.fd) {
        sys.close(h);
        return;
    }
    appendopen.fd = -1;
    if (sharelock(appendopen.flags) && sys.flock(h, LOCK_UN) < 0) {
        sys.close(h);
        return;
    }
    forgetheld();
    held = appendopen;
    held.fd = h;
}

namespace {

int rangelock(int h, uint32_t offset, uint32_t len, short type)
{
    if (closedhandle(h))
        return PF_FAILED;
    if (h == appendopen.fd)
        appendopen.fd = -1;  // a locked file is closed for good
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by F_OFD_SETLK
    int r;
    do
        r = sys.fcntl(h, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r < 0 ? mapdenied(errno) : 0;
}

}  // namespace

int posix_lock(int h, uint32_t offset, uint32_t len)
{
    return rangelock(h, offset, len, F_WRLCK);
}

int posix_unlock(int h, uint32_t offset, uint32_t len)
{
    return rangelock(h, offset, len, F_UNLCK);
}

int posix_remove(const char *dospath)
{
    char path[PATHBUF];
    if (resolvepath(dospath, path, sizeof path) == LK_TOOLONG)
        return PF_FAILED;
    if (held.fd >= 0 && strcmp(held.path, path) == 0)
        forgetheld();
    return sys.unlink(path) == 0 ? 0 : mapdenied(errno);
}

// The path as given first: a file there costs one call, and one that is
// not costs that call and one read of its directory (respell).
bool posix_findfile(const char *dospath)
{
    char path[PATHBUF];
    if (!slashpath(dospath, path, sizeof path))
        return false;
    struct stat st;
    if (sys.stat(path, &st) == 0)
        return S_ISREG(st.st_mode);
    if ((errno != ENOENT && errno != ENOTDIR) || respell(dospath, path, sizeof path) != LK_FOUND)
        return false;
    return sys.stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace wendlow
