// Standard output and standard error on POSIX: every byte written, in order,
// and never stuck.
//
// The descriptor may be a pipe, a socket or a terminal that the host shares,
// blocking or not: O_NONBLOCK belongs to the open file description, so the
// door never changes it. Each piece is written only once poll() reports room
// for it, and a piece is at most PIPE_BUF bytes, which a pipe that reports
// room takes whole: so a write to a pipe never blocks, whatever the mode.
// A terminal or a socket may report room and take less than a piece, and a
// blocking write then waits in the kernel for the rest, where no poll can end
// it. So a write to any descriptor but a pipe or a regular file is guarded:
// a one-shot timer on the monotonic clock, armed for what is left of the
// output limit, raises a signal whose handler does nothing, and the write
// ends with what it moved or EINTR (no SA_RESTART). Without the timer (one
// that cannot be made, armed or stopped, which standard error is told once)
// such a descriptor takes one byte per write: one that reports room takes at
// least that without waiting. EINTR, EAGAIN and short writes are retried.
//
// The output is gone, for good, when
//   - the reader has left: EPIPE (SIGPIPE is ignored), POLLERR, POLLHUP or any
//     other write error;
//   - nothing could be written for the output limit's seconds (the session
//     sets it to hangupsecs, 300): a caller who stopped reading. A write the
//     timer ended is no progress, whatever it moved: those bytes went in
//     before it began to wait, so the limit is not counted afresh from its
//     end (a reader that takes less than a piece in the limit's seconds is
//     as good as stopped). A break (SIGINT) is held off while a guarded
//     write waits: it would end the write as the timer does, and a
//     terminal's buffers often take a few kilobytes more right after it,
//     which no reader emptied; taken as progress, a break 290 seconds into a
//     stall made the limit 590. The break comes when the write ends, at the
//     latest at the limit, so the limit counts from the last write that went
//     through whatever signals arrive;
//   - a hang-up (SIGHUP) came and the output has no room at once.
// What is still to be written is then dropped without waiting. For standard
// output that is the carrier lost (posixkeys.cpp): the door goes on as it
// would, and the next carrier check of a key wait ends a remote session, so a
// scan under way still leaves every message and marks every node.
//
// Standard output speaks the caller's character set (charset.h): for a UTF-8
// terminal each byte 0x80-0xFF goes out as the UTF-8 form of its PC
// character, everything below as it is. Standard error takes bytes as they
// are.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/posix.h"

namespace wendlow {

namespace {

constexpr int64_t NSPERSEC = 1000000000LL;

// GUARD_BYTE stands in for the timer when it cannot be had: one byte at a
// time once poll() reports room, which a terminal or a socket that reports
// room always takes without waiting.
enum Guard { GUARD_UNKNOWN, GUARD_NONE, GUARD_TIMER, GUARD_BYTE };

struct Output {
    int fd;
    bool gone;
    Guard guard;  // found at the first write: the descriptor's kind
};

Output out = {STDOUT_FILENO, false, GUARD_UNKNOWN};
Output err = {STDERR_FILENO, false, GUARD_UNKNOWN};
int64_t limitns = 300 * NSPERSEC;
bool utf8out = false;  // the caller's terminal speaks UTF-8

// ---- The guard of a write that may wait in the kernel

timer_t stalltimer;
int stalltimerstate;                // 0 not tried yet, 1 made, -1 could not be made or set
volatile sig_atomic_t stalled = 0;  // the timer went off during the write

void onstall(int)
{
    stalled = 1;
}

// The timer is given up for good, and standard error told why (err): every
// guarded write from then on goes a byte at a time, and this is not called
// again.
void losestalltimer(int err)
{
    stalltimerstate = -1;
    errorf("Can't set the output's stall timer: %s\n", strerror(err));
}

bool makestalltimer()
{
    if (stalltimerstate == 0) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = onstall;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the signal is there to end the write
        struct sigevent ev;
        memset(&ev, 0, sizeof ev);
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGRTMIN;
        bool made = sys.sigaction(SIGRTMIN, &sa, nullptr) == 0 &&
                    sys.timer_create(CLOCK_MONOTONIC, &ev, &stalltimer) == 0;
        if (made) {
            unblocksignal(SIGRTMIN);  // a blocked one would never end the write
            stalltimerstate = 1;
        } else {
            losestalltimer(errno);
        }
    }
    return stalltimerstate == 1;
}

// Pipes take a piece whole once they report room, and regular files never
// wait for a reader: only the other kinds need the timer, or a byte at a
// time without it.
Guard guardfor(int fd)
{
    struct stat st;
    if (sys.fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode)))
        return GUARD_NONE;
    return makestalltimer() ? GUARD_TIMER : GUARD_BYTE;
}

// 0, or the errno of a timer that could not be armed (ns > 0) or stopped.
int armstall(int64_t ns)
{
    struct itimerspec it;
    memset(&it, 0, sizeof it);
    it.it_value = nstots(ns);
    return sys.timer_settime(stalltimer, 0, &it, nullptr) == 0 ? 0 : errno;
}

// One write of a piece that poll() found room for. A guarded write ends at
// the latest when the limit runs out, counted from the last progress (after
// a hang-up, at once: output then never waits), and a break waits for its
// end. cut is set when the timer ended it: the bytes it moved went in
// before it began to wait, so they are no progress at its end. A timer that
// cannot be armed makes this write and every later one a byte; one that
// cannot be stopped may still go off, so it is not used again either.
ssize_t writepiece(Output &o, const char *buf, size_t len, int64_t lastprogress, bool &cut)
{
    cut = false;
    if (o.guard == GUARD_UNKNOWN)
        o.guard = guardfor(o.fd);
    if (o.guard == GUARD_TIMER && stalltimerstate != 1)
        o.guard = GUARD_BYTE;
    if (o.guard != GUARD_TIMER)
        return sys.write(o.fd, buf, o.guard == GUARD_BYTE ? 1 : len);
    int64_t left = hangup ? 0 : limitns - (monons() - lastprogress);
    sigset_t brk, old;
    sigemptyset(&brk);
    sigaddset(&brk, SIGINT);
    sys.sigprocmask(SIG_BLOCK, &brk, &old);
    stalled = 0;
    int timererr = armstall(left > 1000000 ? left : 1000000);
    ssize_t n = sys.write(o.fd, buf, timererr == 0 ? len : 1);
    int saved = errno;
    if (timererr == 0)
        timererr = armstall(0);
    cut = stalled;
    sys.sigprocmask(SIG_SETMASK, &old, nullptr);
    if (timererr != 0) {
        losestalltimer(timererr);
        o.guard = GUARD_BYTE;
    }
    errno = saved;
    return n;
}

// ---- Writing

// Waits until o.fd has room, for at most the time left of the limit; false
// when the output is gone.
bool waitroom(Output &o, int64_t lastprogress)
{
    for (;;) {
        int64_t left = limitns - (monons() - lastprogress);
        if (left <= 0)
            return false;
        struct pollfd p = {o.fd, POLLOUT, 0};
        struct timespec ts = nstots(hangup ? 0 : left);
        int r = sys.ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;  // a hang-up is looked at again above
        if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        if (r > 0 && (p.revents & POLLOUT))
            return true;
        if (hangup)
            return false;
    }
}

// Writes buf whole; false, with o.gone set, when the output is gone.
bool writeall(Output &o, const char *buf, size_t len)
{
    int64_t lastprogress = monons();
    while (len > 0 && !o.gone) {
        if (!waitroom(o, lastprogress)) {
            o.gone = true;
            break;
        }
        bool cut;
        ssize_t n = writepiece(o, buf, len < PIPE_BUF ? len : PIPE_BUF, lastprogress, cut);
        if (n > 0) {
            buf += n;
            len -= static_cast<size_t>(n);
            if (!cut)
                lastprogress = monons();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            o.gone = true;
        }
    }
    return !o.gone;
}

}  // namespace

void conwritecommand(const char *buf, size_t len)
{
    if (!out.gone && !writeall(out, buf, len))
        loseoutput();
}

// On telnet every 0xFF is doubled: the bytes go out in pieces of PIPE_BUF
// after the codec.
void conwriteraw(const char *buf, size_t len)
{
    if (!connectiontelnet()) {
        conwritecommand(buf, len);
        return;
    }
    char piece[PIPE_BUF];
    while (len > 0 && !out.gone) {
        size_t used = 0;
        size_t n = connectionoutput(buf, len, piece, sizeof piece, &used);
        buf += used;
        len -= used;
        conwritecommand(piece, n);
    }
}

// In UTF-8 the text grows by up to three times: it goes out in pieces of
// PIPE_BUF, as it would unchanged.
void posix_conwrite(const char *buf, size_t len)
{
    if (!utf8out) {
        conwriteraw(buf, len);
        return;
    }
    char piece[PIPE_BUF];
    size_t n = 0;
    for (size_t i = 0; i < len && !out.gone; i++) {
        n += pctoutf8(static_cast<uint8_t>(buf[i]), piece + n);
        if (n > sizeof piece - 3) {
            conwriteraw(piece, n);
            n = 0;
        }
    }
    if (n > 0)
        conwriteraw(piece, n);
}

void consolecharset(bool utf8)
{
    utf8out = utf8;
}

void consoleconnection(int fd)
{
    out = {fd, false, GUARD_UNKNOWN};
}

int consolefd(void)
{
    return out.fd;
}

void posix_errwrite(const char *buf, size_t len)
{
    writeall(err, buf, len);
}

void errorf(const char *fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (n > 0)
        posix_errwrite(msg, static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1);
}

void posix_outlimit(unsigned secs)
{
    limitns = static_cast<int64_t>(secs) * NSPERSEC;
}

void posix_conclear(void) {}

bool outputgone(void)
{
    return out.gone;
}

void loseoutput(void)
{
    out.gone = true;
    carrierlost = 1;
    wakeups = wakeups + 1;
}

void posixconsolereset(void)
{
    out = {STDOUT_FILENO, false, GUARD_UNKNOWN};
    err = {STDERR_FILENO, false, GUARD_UNKNOWN};
    limitns = 300 * NSPERSEC;
    utf8out = false;
}

}  // namespace wendlow
