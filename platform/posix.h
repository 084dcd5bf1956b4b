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

// ---- posixfile.cpp
int posix_open(const char *dospath, unsigned flags);
int posix_openlength(const char *dospath, unsigned flags, int64_t *length);
int64_t posix_read(int h, void *buf, size_t len);
int64_t posix_write(int h, const void *buf, size_t len);
int64_t posix_seek(int h, uint32_t offset);
int64_t posix_readat(int h, uint32_t offset, void *buf, size_t len);
int64_t posix_writeat(int h, uint32_t offset, const void *buf, size_t len);
int64_t posix_length(int h);
int posix_truncate(int h, uint32_t len);
void posix_close(int h);
int posix_lock(int h, uint32_t offset, uint32_t len);
int posix_unlock(int h, uint32_t offset, uint32_t len);
int posix_remove(const char *dospath);
bool posix_findfile(const char *dospath);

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
uint32_t posix_window(uint16_t *cols, uint16_t *rows);

// ---- posixconsole.cpp
void posix_conwrite(const char *buf, size_t len);
void posix_errwrite(const char *buf, size_t len);
void posix_outlimit(unsigned secs);
void posix_conclear(void);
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

// ---- posixkeys.cpp
// The caller's input from now on on fd (a socket), in place of standard
// input.
void keyboardconnection(int fd);
bool posix_keyhit(void);
uint16_t posix_getkey(void);
void posix_keysleep(int64_t wakeat);
// The monotonic clock in whole milliseconds, and the key sleep that ends
// when it reaches wakems too (a negative wakems is none: posix_keysleep).
int64_t posix_msclock(void);
void posix_keysleepms(int64_t wakeat, int64_t wakems);
uint16_t posix_linestatus(uint32_t addr);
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
// read error, a full buffer). A signal ends the wait early, with true.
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

// ---- posixcharset.cpp
void posix_charset(uint8_t cs);
uint8_t posix_charprobe(int32_t ms);
uint8_t posix_screenprobe(int32_t ms, bool charset, uint16_t *cols, uint16_t *rows);

// ---- posixclock.cpp
int64_t posix_now(void);
void posix_localtime(int64_t t, PlatTime *out);
uint32_t posix_ticks(void);
bool posix_cpu386(void);
uint16_t posix_mtprobe(void);
void posix_release(void);
// The real-time clock and the monotonic clock, in nanoseconds.
int64_t realns(void);
int64_t monons(void);
// A relative timeout of ns nanoseconds (none below 0) for ppoll.
struct timespec nstots(int64_t ns);

// ---- posixproc.cpp
void posix_setconsolebreak(BreakFn handler);
HookFn posix_setbreakhook(HookFn hook);
HookFn posix_settickhook(HookFn hook);
void posix_breakdefault(void);
void posix_exit(int code);
void posix_abort(void);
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
void posixconsolereset(void);
void posixclockreset(void);

}  // namespace wendlow
