// Standard output and standard error on POSIX: every byte written, in order,
// and never stuck.
//
// The descriptor may be a pipe, a socket or a terminal that the host shares,
// blocking or not: O_NONBLOCK belongs to the open file description, so the
// door never changes it. Each piece is written only once poll() reports room
// for it, and a piece is at most PIPE_BUF bytes, which a pipe that reports
// room takes whole: so a write never blocks, whatever the mode. EINTR, EAGAIN
// and short writes are retried.
//
// The output is gone, for good, when
//   - the reader has left: EPIPE (SIGPIPE is ignored), POLLERR, POLLHUP or any
//     other write error;
//   - nothing could be written for the output limit's seconds (the session
//     sets it to hangupsecs, 300): a caller who stopped reading;
//   - a hang-up (SIGHUP) came and the output has no room at once.
// What is still to be written is then dropped without waiting. For standard
// output that is the carrier lost (posixkeys.cpp): the door goes on as it
// would, and the next carrier check of a key wait ends a remote session, so a
// scan under way still leaves every message and marks every node.
#include <cerrno>
#include <climits>

#include <unistd.h>

#include "platform/posix.h"

namespace wendlow {

namespace {

constexpr int64_t NSPERSEC = 1000000000LL;

struct Output {
    int fd;
    bool gone;
};

Output out = {STDOUT_FILENO, false};
Output err = {STDERR_FILENO, false};
int64_t limitns = 300 * NSPERSEC;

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
        ssize_t n = sys.write(o.fd, buf, len < PIPE_BUF ? len : PIPE_BUF);
        if (n > 0) {
            buf += n;
            len -= static_cast<size_t>(n);
            lastprogress = monons();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            o.gone = true;
        }
    }
    return !o.gone;
}

}  // namespace

void posix_conwrite(const char *buf, size_t len)
{
    if (!out.gone && !writeall(out, buf, len))
        loseoutput();
}

void posix_errwrite(const char *buf, size_t len)
{
    writeall(err, buf, len);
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
    out.gone = false;
    err.gone = false;
    limitns = 300 * NSPERSEC;
}

}  // namespace wendlow
