// The keyboard, the carrier and the sleep of a key wait on POSIX.
//
// Keyboard. Keys are the bytes of standard input, one byte a key. The bytes
// read and not yet taken wait in `input` below, the one buffer between the
// descriptor and the keys: keyhit fills it (without waiting) when it is
// empty, getkey takes from it. A closed standard input was opened on
// /dev/null at start (posixproc.cpp) and reads as the end of input.
//
// Carrier. Present while standard input is open: its end, a read error,
// SIGHUP or an output that is gone (posixconsole.cpp) clears it for good.
//
// The key sleep. A door waiting for a key sleeps in one ppoll until
//   - standard input has a byte, its end or an error (POLLIN, POLLHUP, ...),
//   - standard output reports its reader gone (POLLERR, POLLHUP),
//   - a signal is delivered (SIGINT a break, SIGHUP a hang-up),
//   - the second wakeat of the clock begins: the key wait passes the next
//     second at which it has something to do (its warning bells, the
//     inactivity end, the time limit), so the limits fire at the same second
//     as they would in a polling loop, and nothing wakes the door in between,
//   - or the keyboard's own deadline (keyboarddeadline) comes.
// After the end of input only standard output and the signals are watched;
// after the output is gone, only the signals. Nothing that came since the
// last key sleep ended is slept through: a signal (even one that came before
// the key wait looked at its break flag or the carrier again), the end of
// input that keyhit found, an output gone. Each counts one in `wakeups`, and
// a sleep does not begin when the count has moved since the last one ended:
// the key wait then makes one more pass, looks at everything, and sleeps in
// the next. SIGINT and SIGHUP are blocked while the sleep compares, and ppoll
// unblocks them atomically as it starts to wait.
#include <cerrno>

#include <unistd.h>

#include "platform/posix.h"

namespace wendlow {

volatile sig_atomic_t carrierlost = 0;
volatile sig_atomic_t hangup = 0;
volatile sig_atomic_t wakeups = 0;

namespace {

constexpr int64_t NSPERSEC = 1000000000LL;

struct Input {
    unsigned char buf[256];
    size_t pos, len;  // buf[pos, len) are bytes not yet taken as keys
    bool eof;         // standard input has ended (or failed) for good
};
Input input = {};

sig_atomic_t wakeupsseen = 0;  // wakeups when the last key sleep ended
int64_t kbddeadline = -1;      // monotonic ms, negative for none

void endofinput()
{
    input.eof = true;
    carrierlost = 1;
    wakeups = wakeups + 1;
}

// Reads what standard input holds, without waiting.
void fillinput()
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    struct timespec zero = {0, 0};
    if (sys.ppoll(&p, 1, &zero, nullptr) <= 0)
        return;
    ssize_t n = sys.read(STDIN_FILENO, input.buf, sizeof input.buf);
    if (n > 0) {
        input.pos = 0;
        input.len = static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        endofinput();
    }
}

// The timeout of a key sleep: until the second wakeat of the clock begins or
// the keyboard's deadline, whichever is first.
int64_t sleepns(int64_t wakeat)
{
    int64_t ns = wakeat * NSPERSEC - realns();
    if (kbddeadline >= 0 && kbddeadline * 1000000 - monons() < ns)
        ns = kbddeadline * 1000000 - monons();
    return ns < 0 ? 0 : ns;
}

}  // namespace

bool posix_keyhit(void)
{
    if (input.pos < input.len)
        return true;
    if (!input.eof)
        fillinput();
    return input.pos < input.len;
}

uint16_t posix_getkey(void)
{
    if (input.pos >= input.len && !posix_keyhit())
        return 0;
    return input.buf[input.pos++];
}

void posix_keysleep(int64_t wakeat)
{
    if (input.pos < input.len) {
        wakeupsseen = wakeups;
        return;
    }
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sys.sigprocmask(SIG_BLOCK, &block, &old);
    if (wakeups == wakeupsseen) {
        struct pollfd p[2];
        nfds_t n = 0;
        if (!input.eof)
            p[n++] = {STDIN_FILENO, POLLIN, 0};
        int outat = -1;
        if (!outputgone()) {
            outat = static_cast<int>(n);
            p[n++] = {STDOUT_FILENO, 0, 0};  // only its errors and hang-up
        }
        struct timespec ts = nstots(sleepns(wakeat));
        int r = sys.ppoll(p, n, &ts, &old);
        if (r > 0 && outat >= 0 && (p[outat].revents & (POLLERR | POLLHUP | POLLNVAL)))
            loseoutput();
    }
    wakeupsseen = wakeups;  // what ended this sleep, the key wait looks at next
    sys.sigprocmask(SIG_SETMASK, &old, nullptr);
}

uint16_t posix_linestatus(uint32_t)
{
    return carrierlost ? 0x0000 : 0x8000;
}

void keyboarddeadline(int64_t ms)
{
    kbddeadline = ms;
}

void posixkeysreset(void)
{
    input = Input{};
    wakeupsseen = 0;
    wakeups = 0;
    kbddeadline = -1;
    carrierlost = 0;
    hangup = 0;
}

}  // namespace wendlow
