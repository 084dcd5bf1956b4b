// The system calls of the POSIX layer, through one table of named entries.
//
// Every call the files platform/posix*.cpp make to the operating system goes
// through `sys`, whose entries start as the real calls (`sysreal`). A test
// replaces an entry by its name (sys.write = ...) to fail it, make it short,
// or put a clock of its own in its place, and sysrestore() (also run by
// platformrestore) puts every real call back. The list below is the only
// place the calls are named: the table, its defaults and the name lookup all
// come from it, so an entry cannot be out of step with its name.
//
// Calls that never fail in a way the layer must handle stay outside
// (localtime_r, getenv, malloc, _exit).
#pragma once

#include <cstddef>
#include <ctime>

#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

// The host's files may grow past 2 GiB and its clock past January 2038 on
// every processor: the build sets _FILE_OFFSET_BITS=64 and _TIME_BITS=64,
// which 32-bit glibc needs (CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with _TIME_BITS=64");

namespace wendlow {

// X(name, result, parameters, arguments): one line per call. fcntl takes its
// third argument as a pointer; the layer passes a struct flock or nothing.
// ioctl too (a struct winsize). getaddrinfo gives its own error codes, not
// errno; freeaddrinfo, which cannot fail, stays outside.
#define WENDLOW_SYSCALLS(X)                                                                                           \
    X(open, int, (const char *path, int flags, mode_t mode), (path, flags, mode))                                     \
    X(read, ssize_t, (int fd, void *buf, size_t len), (fd, buf, len))                                                 \
    X(write, ssize_t, (int fd, const void *buf, size_t len), (fd, buf, len))                                          \
    X(close, int, (int fd), (fd))                                                                                     \
    X(pread, ssize_t, (int fd, void *buf, size_t len, off_t at), (fd, buf, len, at))                                  \
    X(pwrite, ssize_t, (int fd, const void *buf, size_t len, off_t at), (fd, buf, len, at))                           \
    X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                                         \
    X(ftruncate, int, (int fd, off_t len), (fd, len))                                                                 \
    X(fstat, int, (int fd, struct stat *st), (fd, st))                                                                \
    X(statx, int, (int dirfd, const char *path, int flags, unsigned mask, struct statx *st),                          \
      (dirfd, path, flags, mask, st))                                                                                 \
    X(stat, int, (const char *path, struct stat *st), (path, st))                                                     \
    X(lstat, int, (const char *path, struct stat *st), (path, st))                                                    \
    X(unlink, int, (const char *path), (path))                                                                        \
    X(opendir, DIR *, (const char *path), (path))                                                                     \
    X(readdir, struct dirent *, (DIR * d), (d))                                                                       \
    X(closedir, int, (DIR * d), (d))                                                                                  \
    X(flock, int, (int fd, int how), (fd, how))                                                                       \
    X(fcntl, int, (int fd, int cmd, void *arg), (fd, cmd, arg))                                                       \
    X(ppoll, int, (struct pollfd * fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask),              \
      (fds, n, timeout, mask))                                                                                        \
    X(sigaction, int, (int sig, const struct sigaction *act, struct sigaction *old), (sig, act, old))                 \
    X(sigprocmask, int, (int how, const sigset_t *set, sigset_t *old), (how, set, old))                               \
    X(raise, int, (int sig), (sig))                                                                                   \
    X(setitimer, int, (int which, const struct itimerval *it, struct itimerval *old), (which, it, old))               \
    X(timer_create, int, (clockid_t clock, struct sigevent * ev, timer_t * timer), (clock, ev, timer))                \
    X(timer_settime, int, (timer_t timer, int flags, const struct itimerspec *it, struct itimerspec *old),            \
      (timer, flags, it, old))                                                                                        \
    X(clock_gettime, int, (clockid_t clock, struct timespec * ts), (clock, ts))                                       \
    X(isatty, int, (int fd), (fd))                                                                                    \
    X(tcgetattr, int, (int fd, struct termios *t), (fd, t))                                                           \
    X(tcsetattr, int, (int fd, int when, const struct termios *t), (fd, when, t))                                     \
    X(ioctl, int, (int fd, unsigned long request, void *arg), (fd, request, arg))                                     \
    X(socket, int, (int domain, int type, int protocol), (domain, type, protocol))                                    \
    X(connect, int, (int fd, const struct sockaddr *addr, socklen_t len), (fd, addr, len))                            \
    X(getsockopt, int, (int fd, int level, int name, void *value, socklen_t *len), (fd, level, name, value, len))     \
    X(getpeername, int, (int fd, struct sockaddr *addr, socklen_t *len), (fd, addr, len))                             \
    X(getaddrinfo, int, (const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res), \
      (node, service, hints, res))

struct Syscalls {
#define WENDLOW_SYSFIELD(name, result, params, args) result(*name) params;
    WENDLOW_SYSCALLS(WENDLOW_SYSFIELD)
#undef WENDLOW_SYSFIELD
};

// The index of each entry, in the order of the list: SYS_open, SYS_read, ...
enum SysIndex : int {
#define WENDLOW_SYSINDEX(name, result, params, args) SYS_##name,
    WENDLOW_SYSCALLS(WENDLOW_SYSINDEX)
#undef WENDLOW_SYSINDEX
        SYSCOUNT
};

// The entries in force, and the real calls.
extern Syscalls sys;
extern const Syscalls sysreal;

// The name of entry i ("open", "write", ...), and the index of a name (-1
// when the table has no such entry).
const char *sysname(int i);
int sysindex(const char *name);

// Puts every real call back.
void sysrestore(void);

}  // namespace wendlow
