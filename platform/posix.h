// The POSIX implementation of the platform table, in seven close-knit files:
//
//   posixfile.cpp     host files: DOS paths, the open with its share mode,
//                     reads, writes, record locks, deletion and search
//   posixconn.cpp     the caller's connection: standard input and output, a
//                     socket handed over or one the door connects; telnet
//   posixconsole.cpp  the caller's output (standard output or the connection)
//                     and standard error: every byte written, never stuck; an
//                     output that is gone drops the carrier
//   posixkeys.cpp     the keyboard (the caller's input and its buffer), the
//                     carrier, and the event-driven sleep of a key wait
//   posixcharset.cpp  the caller's character set for the console and the
//                     keyboard, and the probe that asks the terminal
//   posixclock.cpp    the clock, the 55 ms ticks and the slice calls of the
//                     shared-file waits
//   posixproc.cpp     the process: standard descriptors, signals, raw mode,
//                     break and tick hooks, exit and abort, and the table
//
// Every system call goes through the table of syscall.h. This header is the
// layer's own; the kit never includes it (tests do, to reset the layer).
#pragma once

#include <csignal>
#include <cstdint>

#include <wendlow/platform.h>
#include "platform/syscall.h"
#include "platform/telnet.h"

namespace wendlow {

// The POSIX table's entries, posix_<service> for every service of the list in
// <wendlow/platform.h>, each defined in the file above that covers it.
// posix_keysleepms takes a negative wakems as none: it is posix_keysleep.
#define WENDLOW_POSIX_DECLARE(name, result, params) result posix_##name params;
WENDLOW_PLATFORM_SERVICES(WENDLOW_POSIX_DECLARE)
#undef WENDLOW_POSIX_DECLARE

// ---- posixconn.cpp
// The caller's bytes as read from the connection, len of them in buf: on
// telnet the codec's (telnet.h) data bytes, closed up in buf, their count,
// the codec's answers sent; else all of them, as they are.
size_t connectioninput(unsigned char *buf, size_t len);
// On telnet: the console's bytes from buf as they go on the connection, into
// out of room bytes (at least 3), as many as fit; their length, with the
// bytes of buf taken in *used.
size_t connectionoutput(const char *buf, size_t len, char *out, size_t room, size_t *used);
// Whether the connection speaks telnet, and its codec (null when not).
bool connectiontelnet(void);
const TelnetCodec *connectioncodec(void);
void posixconnreset(void);

// ---- posixconsole.cpp
// True once standard output is known to be gone.
bool outputgone(void);
// Standard output is gone (the caller's connection ended): drops what is
// still to be written from now on, and the carrier.
void loseoutput(void);
// Standard output's bytes as they are, whatever the character set (the
// probe's own UTF-8); gone, they are dropped as conwrite's are.
void conwriteraw(const char *buf, size_t len);
// Whether standard output speaks UTF-8 (charset.h) from now on.
void consolecharset(bool utf8);
// The caller's output from now on on fd (a socket), in place of standard
// output; and the descriptor in use.
void consoleconnection(int fd);
int consolefd(void);
// Bytes of the protocol (the telnet codec's answers), as they are, whatever
// the character set and the telnet stage; gone, they are dropped.
void conwritecommand(const char *buf, size_t len);
// One message of the layer on standard error, formatted (at most 511 bytes).
void errorf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- posixkeys.cpp
// The caller's input from now on on fd (a socket), in place of standard
// input.
void keyboardconnection(int fd);
// The keyboard's own deadline, a time of the monotonic clock (monons) in
// milliseconds, negative for none (as KD_NODEADLINE). The key sleep ends then
// at the latest, with or without input, so that the keyboard service can act
// on time: a key decoder that holds the start of a sequence (keydecode.h)
// gives it up at its kddeadline, and a lone Escape is the Escape key 250 ms
// after its last byte. The keyboard service sets it from the decoder after
// every feed and expiry, and clears it when nothing is pending.
void keyboarddeadline(int64_t monoms);
// Whether standard input's bytes are taken as UTF-8 from now on (what the
// UTF-8 stage holds is given up when it is turned off).
void keyboardcharset(bool utf8);
// For the probe of the character set: waits up to ns nanoseconds for more
// of standard input and reads it into the keyboard's buffer, behind the
// bytes not yet decoded; false when no more can come (the end of input, a
// read error, a full buffer: 4096 bytes not yet decoded). A signal ends the wait early, with true.
bool keyboardmore(int64_t ns);
// Takes the first cursor report (ESC [ row ; column R) out of the bytes
// read and not yet decoded, the rest closing up behind it: its column, or
// -1 when none is there whole; its row into *row when row is given.
int keyboardreport(int *row = nullptr);
// The key decoder takes the next cursor report as the answer to a query,
// not as a key: one that comes after the probe gave up waiting.
void keyboardawaitreport(void);

// Carrier state, shared with the signal handlers. carrierlost: set for good
// by the end of input, a read error, SIGHUP or an output that is gone.
// hangup: SIGHUP came; output then never waits. wakeups: one more for every
// event that a key sleep must not sleep through (SIGINT, SIGHUP, the end of
// input, the output gone), so that the sleep can tell that one came since
// the last sleep ended.
extern volatile sig_atomic_t carrierlost;
extern volatile sig_atomic_t hangup;
extern volatile sig_atomic_t wakeups;

// ---- posixclock.cpp
// What the slice call, the multiplex release and the DOS idle call each do.
void posix_release(void);
// Nanoseconds from now until the real-time clock reaches second sec and ns
// nanoseconds into it; negative once past. Bounded to about 31 years either
// way, so that it never overflows whatever the clock reads.
int64_t realnsuntil(int64_t sec, int64_t ns);
// The monotonic clock, in nanoseconds.
int64_t monons(void);
// A relative timeout of ns nanoseconds (none below 0) for ppoll.
struct timespec nstots(int64_t ns);

// ---- posixproc.cpp
void restoreterminal(void);
// The caller is not on the terminal of standard input: it gets its own mode
// back now, and its signal keys stay as they were.
void leaveterminal(void);
// Takes sig out of the process's signal mask.
void unblocksignal(int sig);

// Puts the layer's state back as a fresh process has it (the input buffer,
// the end of input, the carrier, the output, the tick last read): for tests,
// which run many sessions in one process.
void posixreset(void);
void posixkeysreset(void);
void posixfilesreset(void);
void posixconsolereset(void);
void posixclockreset(void);
// The phase of this process's ticks, in nanoseconds under one tick: 0 after
// posixreset, so that tests read the day's own ticks; -1 takes it from the
// process ID again, as a fresh process does.
void posixtickphase(int64_t ns);

}  // namespace wendlow
