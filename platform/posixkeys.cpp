// The keyboard, the carrier and the sleep of a key wait on POSIX.
//
// Keyboard. Keys are what the key decoder (keydecode.h) makes of the bytes
// of standard input: a terminal's key sequences become the PC values of the
// keys they name, every other byte is one key. For a caller whose terminal
// speaks UTF-8 the bytes pass the UTF-8 stage (charset.h) first, which gives
// the decoder one PC character for each character typed. The bytes read and
// not yet fed to the stages wait in `input` below, the one buffer between
// the descriptor and the decoder, each with the time of the read that
// brought it. keyhit, when no key is queued, feeds those bytes one at a time
// until a key is ready; when none is left it reads what standard input holds
// (without waiting) and feeds that. A look that finds no byte lets the
// stages give up a character or a sequence whose next byte is overdue
// (KD_WAITMS), so a lone Escape is the Escape key; the end of input gives up
// whatever is pending, so an Escape just before the end is still a key,
// before the end is seen. After every feed and expiry the keyboard's
// deadline follows the stages', and the key sleep ends there: a pending
// sequence never makes the wait poll. getkey takes the key that keyhit
// found, and only that one. A closed standard input was opened on /dev/null
// at start (posixproc.cpp) and reads as the end of input.
//
// The probe of the terminal's character set (posixcharset.cpp) reads into
// the same buffer, behind what is there, and takes the terminal's cursor
// report out of it before anything is decoded: what the caller typed
// meanwhile stays, to be decoded in the set the probe found.
//
// Carrier. Present while standard input is open: its end, a read error,
// SIGHUP or an output that is gone (posixconsole.cpp) clears it for good.
//
// The key sleep. A door waiting for a key sleeps in one ppoll until
//   - standard input has a byte, its end or an error (POLLIN, POLLHUP, ...),
//   - standard output reports its reader gone (POLLERR, POLLHUP),
//   - a signal is delivered (SIGINT a break, SIGHUP a hang-up, SIGWINCH a
//     new window size once a door watches it),
//   - the second wakeat of the clock begins: the key wait passes the next
//     second at which it has something to do (its warning bells, the
//     inactivity end, the time limit), so the limits fire at the same second
//     as they would in a polling loop, and nothing wakes the door in between,
//   - the keyboard's own deadline (keyboarddeadline) comes,
//   - or, for the sleep of a key read with a timeout (keysleepms), the
//     monotonic clock reaches the millisecond its caller gave.
// After the end of input only standard output and the signals are watched;
// after the output is gone, only the signals. Nothing that came since the
// last key sleep ended is slept through: a signal (even one that came before
// the key wait looked at its break flag or the carrier again), the end of
// input that keyhit found, an output gone. Each counts one in `wakeups`, and
// a sleep does not begin when the count has moved since the last one ended:
// the key wait then makes one more pass, looks at everything, and sleeps in
// the next. SIGINT, SIGHUP and SIGWINCH are blocked while the sleep
// compares, and ppoll unblocks them atomically as it starts to wait.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/charset.h"
#include "platform/keydecode.h"
#include "platform/posix.h"

namespace wendlow {

volatile sig_atomic_t carrierlost = 0;
volatile sig_atomic_t hangup = 0;
volatile sig_atomic_t wakeups = 0;

namespace {

// One read takes at most READMAX bytes, so that the telnet codec's answers
// to one read always fit its queue. The buffer holds more: the probe of the
// character set reads on behind what the caller typed ahead, to find the
// terminal's answer, up to INPUTMAX bytes not yet decoded.
constexpr size_t READMAX = 256;
constexpr size_t INPUTMAX = 4096;

struct Input {
    unsigned char buf[INPUTMAX];
    size_t pos, len;  // buf[pos, len) are bytes not yet fed to the decoder
    int64_t readms;   // monotonic ms of the read that brought them
    bool eof;         // standard input has ended (or failed) for good
};
Input input = {};
KeyDecoder decoder = {};   // all zero: nothing pending, no key queued
Utf8Decoder utf8 = {};     // all zero: off, nothing held
int keyfd = STDIN_FILENO;  // the caller's input

sig_atomic_t wakeupsseen = 0;  // wakeups when the last key sleep ended
int64_t kbddeadline = -1;      // monotonic ms, negative for none

void endofinput()
{
    input.eof = true;
    carrierlost = 1;
    wakeups = wakeups + 1;
}

// The monotonic clock in whole milliseconds, as the decoder takes its times:
// a byte's arrival rounded up and the present rounded down, so that a
// sequence is never given up before KD_WAITMS have truly passed.
int64_t monomsup()
{
    return (monons() + 999999) / 1000000;
}

int64_t monoms()
{
    return monons() / 1000000;
}

// What a look at standard input found.
enum Look { BYTES, NOTHING, INTERRUPTED, ENDED };

// Reads what standard input holds, without waiting. A signal that cut the
// look short leaves it unknown whether a byte is there: that is no look at
// all, and a pending sequence is not given up for it.
Look fillinput()
{
    struct pollfd p = {keyfd, POLLIN, 0};
    struct timespec zero = {0, 0};
    int r = sys.ppoll(&p, 1, &zero, nullptr);
    if (r < 0)
        return errno == EINTR ? INTERRUPTED : NOTHING;
    if (r == 0)
        return NOTHING;
    ssize_t n = sys.read(keyfd, input.buf, READMAX);
    if (n > 0) {
        input.pos = 0;
        input.len = connectioninput(input.buf, static_cast<size_t>(n));
        input.readms = monomsup();
        return input.len > 0 ? BYTES : NOTHING;  // only telnet commands: no byte
    }
    if (n < 0 && errno == EINTR)
        return INTERRUPTED;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return NOTHING;
    endofinput();
    return ENDED;
}

// Feeds the bytes read and not yet fed, one at a time, until a key is ready.
void feedinput()
{
    while (!kdready(&decoder) && input.pos < input.len)
        u8feed(&utf8, &decoder, input.buf[input.pos++], input.readms);
}

// Whether a cursor report, ESC [ row ; column R, begins at buf[at], with
// end the end of the bytes there: its length in *len, its row in *row and
// its column (each at most 9999) as the result; *len stays 0 when there is
// none.
int reportat(const unsigned char *buf, size_t at, size_t end, size_t *len, int *row)
{
    size_t i = at;
    if (i + 1 >= end || buf[i] != 0x1B || buf[i + 1] != '[')
        return 0;
    i += 2;
    int numbers[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        size_t digits = 0;
        for (; i < end && buf[i] >= '0' && buf[i] <= '9'; i++, digits++)
            if (numbers[k] < 1000)
                numbers[k] = numbers[k] * 10 + (buf[i] - '0');
        if (digits == 0 || i >= end || buf[i] != (k == 0 ? ';' : 'R'))
            return 0;
        i++;
    }
    *len = i - at;
    *row = numbers[0];
    return numbers[1];
}

// The timeout of a key sleep: until the second wakeat of the clock begins,
// the keyboard's deadline or the monotonic millisecond wakems (negative for
// none), whichever is first.
int64_t sleepns(int64_t wakeat, int64_t wakems)
{
    int64_t ns = realnsuntil(wakeat, 0);
    if (kbddeadline >= 0 && kbddeadline * 1000000 - monons() < ns)
        ns = kbddeadline * 1000000 - monons();
    if (wakems >= 0 && wakems * 1000000 - monons() < ns)
        ns = wakems * 1000000 - monons();
    return ns < 0 ? 0 : ns;
}

}  // namespace

bool posix_keyhit(void)
{
    feedinput();
    if (!kdready(&decoder) && !input.eof) {
        switch (fillinput()) {
        case BYTES: feedinput(); break;
        case NOTHING: u8expire(&utf8, &decoder, monoms()); break;
        case ENDED: u8end(&utf8, &decoder); break;
        case INTERRUPTED: break;
        }
    }
    keyboarddeadline(u8deadline(&utf8, &decoder));
    return kdready(&decoder);
}

uint16_t posix_getkey(void)
{
    uint16_t key;
    if (!posix_keyhit() || !kdtake(&decoder, &key))
        return 0;
    return key;
}

void posix_keysleep(int64_t wakeat)
{
    posix_keysleepms(wakeat, -1);
}

int64_t posix_msclock(void)
{
    return monoms();
}

void posix_keysleepms(int64_t wakeat, int64_t wakems)
{
    if (kdready(&decoder) || input.pos < input.len) {
        wakeupsseen = wakeups;
        return;
    }
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGWINCH);
    sys.sigprocmask(SIG_BLOCK, &block, &old);
    if (wakeups == wakeupsseen) {
        struct pollfd p[2];
        nfds_t n = 0;
        if (!input.eof)
            p[n++] = {keyfd, POLLIN, 0};
        int outat = -1;
        if (!outputgone()) {
            if (n == 0 || p[0].fd != consolefd())
                p[n++] = {consolefd(), 0, 0};  // only its errors and hang-up
            outat = static_cast<int>(n) - 1;   // on a connection, the same entry
        }
        struct timespec ts = nstots(sleepns(wakeat, wakems));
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

void keyboardcharset(bool on)
{
    u8set(&utf8, &decoder, on);
    keyboarddeadline(u8deadline(&utf8, &decoder));
}

bool keyboardmore(int64_t ns)
{
    if (input.eof)
        return false;
    if (input.pos > 0) {
        memmove(input.buf, input.buf + input.pos, input.len - input.pos);
        input.len -= input.pos;
        input.pos = 0;
    }
    if (input.len == sizeof input.buf)
        return false;
    struct pollfd p = {keyfd, POLLIN, 0};
    struct timespec ts = nstots(ns);
    int r = sys.ppoll(&p, 1, &ts, nullptr);
    if (r < 0)
        return errno == EINTR;
    if (r == 0)
        return true;
    size_t room = sizeof input.buf - input.len;
    ssize_t n = sys.read(keyfd, input.buf + input.len, room < READMAX ? room : READMAX);
    if (n > 0) {
        input.len += connectioninput(input.buf + input.len, static_cast<size_t>(n));
        input.readms = monomsup();
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    endofinput();
    return false;
}

int keyboardreport(int *row)
{
    for (size_t at = input.pos; at < input.len; at++) {
        size_t len = 0;
        int r = 0;
        int column = reportat(input.buf, at, input.len, &len, &r);
        if (len > 0) {
            if (row)
                *row = r;
            memmove(input.buf + at, input.buf + at + len, input.len - at - len);
            input.len -= len;
            return column;
        }
    }
    return -1;
}

void keyboardawaitreport(void)
{
    kdawaitreport(&decoder);
}

void keyboardconnection(int fd)
{
    keyfd = fd;
}

void posixkeysreset(void)
{
    keyfd = STDIN_FILENO;
    input = Input{};
    kdreset(&decoder);
    u8reset(&utf8, false);
    wakeupsseen = 0;
    wakeups = 0;
    kbddeadline = -1;
    carrierlost = 0;
    hangup = 0;
}

}  // namespace wendlow
