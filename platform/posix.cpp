// The POSIX implementation of the platform table.
//
// How each service is provided:
// - Paths arrive in DOS form. Each backslash becomes '/', and a component that
//   does not exist with its exact spelling is matched case-insensitively
//   against the entries of its directory (resolvepath below). A created file
//   keeps the spelling given.
// - Share modes are flock(2) locks taken right after the open: deny-write is
//   LOCK_SH, deny-all LOCK_EX, both non-blocking; deny-none takes none. A
//   refused flock closes the descriptor and reports PF_DENIED. A directory is
//   never opened as a file.
// - Record locks are open-file-description locks (F_OFD_SETLK), so they belong
//   to the open file, not to the process: two opens in one process exclude
//   each other as two nodes do, and every lock goes when the file is closed or
//   the process dies. Per-process POSIX locks would be released by closing any
//   other descriptor of the same file, which the kit does all the time.
// - The keyboard is standard input, one byte a key; a terminal is put in raw
//   mode for the run and restored at exit, abort and fatal signals.
// - The carrier is present while standard input is open: end of input, a
//   read error or SIGHUP clears it for good.
// - Ticks are 55 ms periods since local midnight (1573040 a day, as the PC
//   timer counts), computed from the real clock.
// - A time slice is given up by sleeping until the next tick; in a key wait the
//   sleep also ends when input arrives.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---- Paths ---------------------------------------------------------------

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

// Turns a DOS path into a POSIX one in out. Components that do not exist with
// their exact spelling are looked up case-insensitively; from the first one
// that cannot be found on, the rest is kept as given. Returns false when the
// result does not fit.
bool resolvepath(const char *dos, char *out, size_t outsz)
{
    if (!slashpath(dos, out, outsz))
        return false;
    size_t n = strlen(out);

    struct stat st;
    if (lstat(out, &st) == 0)
        return true;

    // Walk the components; `done` is the length of the prefix known to exist.
    size_t done = 0;
    if (out[0] == '/')
        done = 1;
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
        bool exists = lstat(out, &st) == 0;
        if (!exists) {
            // Look for the component in its directory, ignoring case.
            char dirpath[PATHBUF];
            if (start == 0) {
                strcpy(dirpath, ".");
            } else {
                memcpy(dirpath, out, start);
                dirpath[start] = '\0';
            }
            const char *want = out + start;
            DIR *d = opendir(dirpath);
            bool found = false;
            if (d) {
                struct dirent *e;
                while ((e = readdir(d)) != nullptr) {
                    if (strlen(e->d_name) == end - start && strcasecmp(e->d_name, want) == 0) {
                        memcpy(out + start, e->d_name, end - start);
                        found = true;
                        break;
                    }
                }
                closedir(d);
            }
            if (!found) {
                out[end] = saved;
                return true;
            }
        }
        out[end] = saved;
        done = end;
    }
    return true;
}

int mapdenied(int err)
{
    return (err == EACCES || err == EPERM || err == EWOULDBLOCK || err == EAGAIN) ? PF_DENIED : PF_FAILED;
}

int openfd(const char *path, int oflags)
{
    int fd;
    do
        fd = ::open(path, oflags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int posix_open(const char *dospath, unsigned flags)
{
    char path[PATHBUF];
    if (!slashpath(dospath, path, sizeof path))
        return PF_FAILED;

    int oflags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flags & OF_RDWR)
        oflags |= O_RDWR;
    else if (flags & OF_WRITE)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & OF_APPEND)
        oflags |= O_APPEND;

    // The path as given first (the usual case costs one call); when a part of
    // it is missing, the spelling is looked up without regard to case, and
    // only then is a missing file created, so that a file whose name differs
    // only in case is found rather than created a second time.
    int fd = openfd(path, oflags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (!resolvepath(dospath, path, sizeof path))
            return PF_FAILED;
        fd = openfd(path, oflags);
        if (fd < 0 && errno == ENOENT && (flags & OF_CREATE))
            fd = openfd(path, oflags | O_CREAT);
    }
    if (fd < 0)
        return mapdenied(errno);
    // Linux opens a directory read only; DOS never opens one as a file, and
    // no wait makes it one, so it is a plain failure.
    struct stat st;
    if (fstat(fd, &st) < 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return PF_FAILED;
    }
    // O_NONBLOCK only kept the open itself from hanging on a FIFO; it means
    // nothing to a regular file.
    if (!S_ISREG(st.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    int share = 0;
    if (flags & OF_DENYALL)
        share = LOCK_EX;
    else if (flags & OF_DENYWRITE)
        share = LOCK_SH;
    if (share) {
        int r;
        do
            r = flock(fd, share | LOCK_NB);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            int err = errno;
            ::close(fd);
            return mapdenied(err);
        }
    }
    // Handles are 16-bit in the kit.
    if (fd > 0x7FFF) {
        ::close(fd);
        return PF_FAILED;
    }
    return fd;
}

long posix_read(int h, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t r = ::read(h, static_cast<char *>(buf) + got, len - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return got ? static_cast<long>(got) : -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

long posix_write(int h, const void *buf, size_t len)
{
    size_t put = 0;
    while (put < len) {
        ssize_t r = ::write(h, static_cast<const char *>(buf) + put, len - put);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return put ? static_cast<long>(put) : -1;
        put += static_cast<size_t>(r);
    }
    return static_cast<long>(put);
}

long posix_seek(int h, uint32_t offset)
{
    off_t r = lseek(h, static_cast<off_t>(offset), SEEK_SET);
    return r < 0 ? -1 : static_cast<long>(r);
}

long posix_readat(int h, uint32_t offset, void *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t r = pread(h, static_cast<char *>(buf) + got, len - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return got ? static_cast<long>(got) : -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

long posix_writeat(int h, uint32_t offset, const void *buf, size_t len)
{
    size_t put = 0;
    while (put < len) {
        ssize_t r = pwrite(h, static_cast<const char *>(buf) + put, len - put, static_cast<off_t>(offset + put));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return put ? static_cast<long>(put) : -1;
        put += static_cast<size_t>(r);
    }
    return static_cast<long>(put);
}

long posix_length(int h)
{
    struct stat st;
    if (fstat(h, &st) < 0)
        return -1;
    return static_cast<long>(st.st_size);
}

void posix_close(int h)
{
    ::close(h);
}

int rangelock(int h, uint32_t offset, uint32_t len, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by F_OFD_SETLK
    int r;
    do
        r = fcntl(h, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r < 0 ? mapdenied(errno) : 0;
}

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
    if (!resolvepath(dospath, path, sizeof path))
        return PF_FAILED;
    return unlink(path) == 0 ? 0 : mapdenied(errno);
}

bool posix_findfile(const char *dospath)
{
    char path[PATHBUF];
    if (!resolvepath(dospath, path, sizeof path))
        return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- Console and terminal ------------------------------------------------

struct termios savedtio;
volatile sig_atomic_t rawmode = 0;

void restoreterminal()
{
    if (rawmode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedtio);
        rawmode = 0;
    }
}

void writeall(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t r = ::write(fd, buf, len);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;  // write errors are not looked at
        buf += r;
        len -= static_cast<size_t>(r);
    }
}

void posix_conwrite(const char *buf, size_t len)
{
    writeall(STDOUT_FILENO, buf, len);
}

void posix_errwrite(const char *buf, size_t len)
{
    writeall(STDERR_FILENO, buf, len);
}

void posix_conclear() {}

// ---- Keyboard and carrier --------------------------------------------------

unsigned char inbuf[256];
size_t inpos = 0, inlen = 0;
bool ineof = false;
volatile sig_atomic_t carrierlost = 0;

void endofinput()
{
    ineof = true;
    carrierlost = 1;
}

// Asking for a key is a wait for input: what the caller should see before
// answering goes out first, also when the key is already there.
bool posix_keyhit()
{
    conflush();
    if (inpos < inlen)
        return true;
    if (ineof)
        return false;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r <= 0)
        return false;
    ssize_t n = ::read(STDIN_FILENO, inbuf, sizeof inbuf);
    if (n > 0) {
        inpos = 0;
        inlen = static_cast<size_t>(n);
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
        endofinput();
    return false;
}

uint16_t posix_getkey()
{
    if (inpos >= inlen && !posix_keyhit())
        return 0;
    return inbuf[inpos++];
}

uint16_t posix_linestatus(uint32_t)
{
    return carrierlost ? 0x0000 : 0x8000;
}

// ---- Clock and ticks -------------------------------------------------------

constexpr int64_t TICKSPERDAY = 1573040;
constexpr int64_t NSPERDAY = 86400LL * 1000000000LL;

int64_t posix_now()
{
    return static_cast<int64_t>(time(nullptr));
}

void posix_localtime(int64_t t, PlatTime *out)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!localtime_r(&tt, &tm))
        memset(&tm, 0, sizeof tm);
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->weekday = tm.tm_wday;
}

// Nanoseconds since local midnight.
int64_t nssincemidnight()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    time_t t = ts.tv_sec;
    localtime_r(&t, &tm);
    int64_t secs = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    int64_t ns = secs * 1000000000LL + ts.tv_nsec;
    if (ns < 0)
        ns = 0;
    if (ns >= NSPERDAY)
        ns = NSPERDAY - 1;
    return ns;
}

uint32_t tickof(int64_t ns)
{
    return static_cast<uint32_t>(static_cast<__int128>(ns) * TICKSPERDAY / NSPERDAY);
}

uint32_t posix_ticks()
{
    return tickof(nssincemidnight());
}

// Time until the next tick begins.
struct timespec untilnexttick()
{
    int64_t ns = nssincemidnight();
    int64_t next = static_cast<int64_t>(
        (static_cast<__int128>(tickof(ns)) + 1) * NSPERDAY / TICKSPERDAY + 1);
    int64_t wait = next - ns;
    if (wait < 1000)
        wait = 1000;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(wait / 1000000000LL);
    ts.tv_nsec = static_cast<long>(wait % 1000000000LL);
    return ts;
}

void sleeptonexttick()
{
    struct timespec ts = untilnexttick();
    nanosleep(&ts, nullptr);  // a signal only ends the slice early
}

bool posix_cpu386()
{
    return true;
}

uint16_t posix_mtprobe()
{
    return 0x0100;
}

void posix_mtslice(bool keywait)
{
    conflush();
    if (!keywait || ineof) {
        sleeptonexttick();
        return;
    }
    if (inpos < inlen)
        return;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    struct timespec ts = untilnexttick();
    ppoll(&p, 1, &ts, nullptr);
}

void posix_idle()
{
    conflush();
    sleeptonexttick();
}

// ---- Break and tick hooks --------------------------------------------------

BreakFn consolebreak = nullptr;
volatile HookFn breakhook = nullptr;
volatile HookFn tickhook = nullptr;

void posix_breakdefault()
{
    if (consolebreak)
        consolebreak();
}

void onsigint(int)
{
    int saved = errno;
    HookFn h = breakhook;
    if (h)
        h();
    else
        posix_breakdefault();
    errno = saved;
}

void onsigalrm(int)
{
    int saved = errno;
    HookFn h = tickhook;
    if (h)
        h();
    errno = saved;
}

void onsighup(int)
{
    carrierlost = 1;
}

void onfatal(int sig)
{
    restoreterminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void sethandler(int sig, void (*fn)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Sets up the process for a run: signals, and raw mode on a terminal.
void posixstart()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    signal(SIGPIPE, SIG_IGN);  // a vanished caller must not kill a door mid-write
    sethandler(SIGHUP, onsighup);
    sethandler(SIGINT, onsigint);
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedtio) == 0) {
        struct termios raw = savedtio;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            rawmode = 1;
            static const int fatal[] = {SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
            for (int sig : fatal)
                sethandler(sig, onfatal);
        }
    }
}

void posix_setconsolebreak(BreakFn handler)
{
    posixstart();
    consolebreak = handler;
}

HookFn posix_setbreakhook(HookFn hook)
{
    HookFn old = breakhook;
    breakhook = hook;
    return old;
}

HookFn posix_settickhook(HookFn hook)
{
    HookFn old = tickhook;
    tickhook = hook;
    struct itimerval it;
    memset(&it, 0, sizeof it);
    if (hook) {
        sethandler(SIGALRM, onsigalrm);
        it.it_interval.tv_usec = 54925;
        it.it_value.tv_usec = 54925;
    }
    setitimer(ITIMER_REAL, &it, nullptr);
    return old;
}

// ---- Memory and process end --------------------------------------------------

void *posix_alloc(size_t len)
{
    return malloc(len ? len : 1);
}

void posix_exit(int code)
{
    conflush();
    restoreterminal();
    exit(code);
}

void posix_abort()
{
    condrop();
    restoreterminal();
    _exit(3);
}

const char *posix_getenv(const char *name)
{
    return ::getenv(name);
}

}  // namespace

const Platform posixplatform = {
    posix_getenv,
    posix_conwrite,
    posix_errwrite,
    posix_conclear,
    posix_keyhit,
    posix_getkey,
    posix_linestatus,
    posix_now,
    posix_localtime,
    posix_ticks,
    posix_cpu386,
    posix_mtprobe,
    posix_mtslice,
    posix_idle,
    posix_idle,
    posix_setconsolebreak,
    posix_setbreakhook,
    posix_settickhook,
    posix_breakdefault,
    posix_open,
    posix_read,
    posix_write,
    posix_seek,
    posix_readat,
    posix_writeat,
    posix_length,
    posix_close,
    posix_lock,
    posix_unlock,
    posix_remove,
    posix_findfile,
    posix_alloc,
    posix_exit,
    posix_abort,
};

namespace {
Platform current = posixplatform;
}

Platform *platform = &current;

void platformrestore(void)
{
    current = posixplatform;
    platform = &current;
}

void platexit(int code)
{
    platform->exit(code);
    // A replacement that returns is a fault of the replacement.
    _exit(code);
}

void platabort(void)
{
    platform->abort();
    _exit(3);
}
