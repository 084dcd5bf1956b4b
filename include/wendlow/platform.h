// <wendlow/platform.h>: every service the kit takes from outside itself.
//
// The kit never calls the operating system directly. Everything that must be
// deterministic in tests (keyboard, clock, tick count, console output, line
// status, processor test, multitasker calls) and the file services go through
// one table of function pointers, `platform`, whose default is the POSIX
// implementation. A test installs its own table, or replaces a few entries of
// a copy, and calls platformrestore() in its tear-down.
//
// Built on the table, and never replaced, are the console output stream (the
// one ordered, buffered, text-mode stream that carries everything written to
// standard output), the line-oriented file streams and the process end.
//
// What a door may call, and what it is given:
// - Nothing at start: doorstart (<wendlow/start.h>), the one call a door
//   makes at start, readies the process first (platform->start, whose POSIX
//   default is platformstart) before anything reads the environment or
//   opens a file. A program that does not start through doorstart calls
//   platformstart() first thing in main.
// - The console stream (conprintf and friends) for plain messages that must
//   not pass the output core: every byte goes out, in order with the output
//   core's, LF as CR LF; a reader that is gone or stalls for the output limit
//   is a lost carrier, and from then on the bytes are dropped.
// - The handle services through the table (platform->open, ->read, ...):
//   DOS paths with '\' or '/', a missing component matched without regard to
//   case, only regular files, share modes as flock, byte-range locks that
//   never wait. Failures are PF_DENIED (retry) or PF_FAILED (report). Files
//   other nodes share are opened with nopen (<wendlow/files.h>) instead.
// - The file streams (sopen, sgets, sread) for reading a text or record
//   file whole.
// - platexit to end the run (the stream flushed, the terminal restored);
//   platabort for a failed consistency check (exit code 3, output dropped).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace wendlow {

// Open flags, in the encoding the kit uses for every file open.
enum : unsigned {
    OF_READ = 0x0001,       // read only
    OF_WRITE = 0x0002,      // write only
    OF_RDWR = 0x0004,       // read and write
    OF_DENYALL = 0x0010,    // share mode: deny reading and writing to others
    OF_DENYWRITE = 0x0020,  // share mode: deny writing to others
    OF_DENYNONE = 0x0040,   // share mode: deny nothing
    OF_CREATE = 0x0100,     // create the file when it does not exist
    OF_APPEND = 0x0800,     // every write goes to the end of the file
    OF_BINARY = 0x8000,     // no text translation (handle files never translate)
};

// Failures of the file and lock services. Every errno is mapped to one of these
// in one place, at the platform boundary: a sharing conflict, a refused lock and
// plain denied access are PF_DENIED, which the kit retries; anything else is
// PF_FAILED, which it reports.
enum : int { PF_DENIED = -1, PF_FAILED = -2 };

// The character set of the caller's terminal. The host's files and the whole
// kit speak the PC character set (code page 437); a terminal speaks it too
// (CS_CP437), or UTF-8 (CS_UTF8), which the console and the keyboard
// translate to and from. CS_AUTO is for termcharset (<wendlow/term.h>): ask
// the terminal.
enum : uint8_t { CS_CP437 = 0, CS_UTF8 = 1, CS_AUTO = 2 };

// The local date and time, as the clock service gives it.
struct PlatTime {
    int year;     // e.g. 2026
    int month;    // 1 to 12
    int day;      // 1 to 31
    int hour;     // 0 to 23
    int minute;   // 0 to 59
    int second;   // 0 to 60
    int weekday;  // 0 Sunday to 6 Saturday
};

using BreakFn = int (*)(void);  // console break handler; returns 1 to go on
using HookFn = void (*)(void);  // Ctrl-Break or timer tick hook

// The services, in the table's order: X(name, result, parameters), one line
// each, with what the service does and guarantees. Every table of services
// (the POSIX one, the fake's of <wendlow/testing/fake.h>) is made from this
// list, so a service added here is one no table can leave out; a door's test
// may use it too, say to check a table of its own entry by entry.
#define WENDLOW_PLATFORM_SERVICES(X)                                                    \
    /* Process start: readies the process for the services below (POSIX:                \
       platformstart). doorstart calls it first; a test's fake does nothing. */         \
    X(start, void, (void))                                                              \
                                                                                        \
    /* Environment lookup: the variable's text, or null when it is not set. */          \
    X(getenv, const char *, (const char *name))                                         \
                                                                                        \
    /* Console: raw bytes to standard output (the console stream below has              \
       already turned LF into CR LF) and to standard error (unbuffered). Every          \
       byte is written, in order, unless the output is gone: a reader that left         \
       or that took nothing for the output limit's seconds. From then on the            \
       bytes are dropped without waiting, and for standard output the line              \
       status reports the carrier lost. */                                              \
    X(conwrite, void, (const char *buf, size_t len))                                    \
    X(errwrite, void, (const char *buf, size_t len))                                    \
    /* The output limit in seconds (the session sets it to hangupsecs). */              \
    X(outlimit, void, (unsigned secs))                                                  \
    /* Blanks the local screen; nothing on a Linux host. */                             \
    X(conclear, void, (void))                                                           \
    /* The caller's terminal's character set from now on, CS_CP437 or                   \
       CS_UTF8; the kit keeps it in the session (termcharset). What the kit             \
       writes (conwrite) and reads (keyhit, getkey) stays PC characters                 \
       either way: with CS_UTF8, standard output gets each byte 0x80-0xFF as            \
       the UTF-8 form of its PC character, every byte below as it is, and               \
       typed UTF-8 comes in as PC characters ('?' for one the PC set lacks,             \
       a byte that begins no UTF-8 character as the PC character it is). */             \
    X(charset, void, (uint8_t cs))                                                      \
    /* Asks the terminal which set it shows, on a terminal that takes ANSI              \
       sequences: writes CR, the UTF-8 form of one character and a request              \
       for the cursor's position (ESC [ 6 n), waits up to ms milliseconds for           \
       the reply and erases the line again (CR ESC [ K). CS_UTF8 when the               \
       reply shows the character took one column; CS_CP437 when it took two,            \
       or no reply came (a reply that comes later never arrives as keys,                \
       also in pieces while its last byte comes within a second of its                  \
       first). The reply is found behind keys typed ahead, which stay, while            \
       they and the reply come to 4096 bytes at most. The console stream must           \
       have been flushed first; the set in force is not changed. */                     \
    X(charprobe, uint8_t, (int32_t ms))                                                 \
    /* The caller's window, as the connection knows it: its columns and rows            \
       into *cols and *rows (0 each when not known), and a count that moves             \
       on every change the connection reports. On POSIX: on telnet the last             \
       window the client sent (NAWS); else the terminal's size (TIOCGWINSZ)             \
       when standard output or input is one, the count moved by SIGWINCH,               \
       whose handler is put in at the first call (so a door that never asks             \
       keeps SIGWINCH as the host left it). */                                          \
    X(window, uint32_t, (uint16_t * cols, uint16_t * rows))                             \
    /* Asks a terminal that takes ANSI sequences for its size: saves the                \
       cursor, moves it to row and column 255 (where the terminal stops it              \
       at its last row and column), asks for its position (ESC [ 6 n) and               \
       restores it; with charset, charprobe's probe goes out first, so that             \
       both take one wait of at most ms milliseconds, and its line is erased            \
       after. The terminal's columns and rows into *cols and *rows (0 each              \
       when no reply came); the set charprobe would give (CS_CP437 without              \
       charset). A reply that comes later never arrives as keys. The console            \
       stream must have been flushed first. */                                          \
    X(screenprobe, uint8_t, (int32_t ms, bool charset, uint16_t *cols, uint16_t *rows)) \
    /* The caller's connection where the host hands it over otherwise than              \
       on standard input and output: a socket descriptor, or an address the             \
       door connects to (POSIX: platformsocket and platformconnect below).              \
       False, the message written, when it cannot be the caller's. */                   \
    X(socket, bool, (int fd, bool telnet))                                              \
    X(connect, bool, (const char *address, bool telnet))                                \
                                                                                        \
    /* Keyboard: whether a key waits, without taking it; then the waiting key,          \
       scan code in the high byte, character in the low byte (0 for an                  \
       extended key). Neither waits, and neither flushes the console stream             \
       (the kit's waits do that, <wendlow/wait.h>). */                                  \
    X(keyhit, bool, (void))                                                             \
    X(getkey, uint16_t, (void))                                                         \
    /* The sleep of a key wait: returns when a key is waiting, when the line            \
       status may have changed (the connection ended, a hang-up), when a                \
       signal came (a break among them) or when the clock (now) reaches wakeat,         \
       whichever is first; at once when a key already waits or wakeat has come.         \
       Whatever came since the last key sleep ended (a signal, the end of the           \
       connection) also ends it at once: the key wait looks at the break flag           \
       and the carrier between two sleeps, so nothing is slept through. */              \
    X(keysleep, void, (int64_t wakeat))                                                 \
    /* A monotonic clock in milliseconds, for the waits that count them                 \
       (keyreadms): it never goes back and never jumps with the time of day;            \
       its zero means nothing. */                                                       \
    X(msclock, int64_t, (void))                                                         \
    /* keysleep with a deadline of that clock as well: it also returns when             \
       msclock() reaches wakems, and at once when it already has. */                    \
    X(keysleepms, void, (int64_t wakeat, int64_t wakems))                               \
                                                                                        \
    /* The host's 16-bit line-status word at the address the host gave; bit 15          \
       is the carrier. */                                                               \
    X(linestatus, uint16_t, (uint32_t addr))                                            \
                                                                                        \
    /* Clock: seconds since 1970-01-01, and the local time of such a value. */          \
    X(now, int64_t, (void))                                                             \
    X(localtime, void, (int64_t t, PlatTime * out))                                     \
    /* Tick count: +1 every 55 ms, back to 0 at local midnight. */                      \
    X(ticks, uint32_t, (void))                                                          \
                                                                                        \
    /* Processor test: true on a processor that can run the tick-counter wait. */       \
    X(cpu386, bool, (void))                                                             \
                                                                                        \
    /* Multitasker: the probe gives its version, 0 when there is none. The              \
       slice call, the multiplex release and the DOS idle call each give the            \
       processor away until the tick that ticks() last gave is over, and                \
       return at once when it already is: a pass of a wait that makes several           \
       of them still lasts one tick. Keys typed ahead do not end them. */               \
    X(mtprobe, uint16_t, (void))                                                        \
    X(mtslice, void, (void))                                                            \
    X(mpxrelease, void, (void))                                                         \
    X(dosidle, void, (void))                                                            \
                                                                                        \
    /* Console break: installs the handler that runs on Ctrl-C or Ctrl-Break. */        \
    X(setconsolebreak, void, (BreakFn handler))                                         \
    /* Ctrl-Break and timer tick hooks of a wait: each installs a hook (null            \
       removes it) and gives the one it replaces, which the new hook calls              \
       to pass the interrupt on. With no Ctrl-Break hook installed, a break goes        \
       straight to the console break handler. The tick hook's is put in *old;           \
       false when the ticks could not be started (the hook is then not                  \
       installed, and no tick will come) or stopped, which the platform has             \
       told on standard error. */                                                       \
    X(setbreakhook, HookFn, (HookFn hook))                                              \
    X(settickhook, bool, (HookFn hook, HookFn * old))                                   \
    /* What a hook passes a break on to when no earlier hook was installed. */          \
    X(breakdefault, void, (void))                                                       \
                                                                                        \
    /* Handle files. Paths are in DOS form (backslashes); the POSIX layer turns         \
       them into POSIX paths. open returns a handle (0 or more) or PF_DENIED /          \
       PF_FAILED; it never waits, and a name that is not a regular file once            \
       links are followed (a directory, FIFO or device) is PF_FAILED. read and          \
       write return the count moved, or -1; a count below len means the rest            \
       could not be moved. Counts, offsets and lengths come back in 64 bits on          \
       every processor (never a long, which is 32 bits on i386 and armhf), so           \
       a file of 2 GiB or more has the same length everywhere; the offsets              \
       given are 32-bit, as in the host's files. */                                     \
    X(open, int, (const char *path, unsigned flags))                                    \
    /* open, and the file's length into *length, from the one look at the               \
       file that tells its type: taken once the share mode is held, so that             \
       no other node's writer changes it before the caller uses it (the                 \
       length an append is cut back to). -1 there when it is not known. */              \
    X(openlength, int, (const char *path, unsigned flags, int64_t *length))             \
    X(read, int64_t, (int h, void *buf, size_t len))                                    \
    X(write, int64_t, (int h, const void *buf, size_t len))                             \
    X(seek, int64_t, (int h, uint32_t offset)) /* from the start; new offset or -1 */   \
    /* A seek and a read or write in one call (the file position is left                \
       alone); used for fixed-size records. */                                          \
    X(readat, int64_t, (int h, uint32_t offset, void *buf, size_t len))                 \
    X(writeat, int64_t, (int h, uint32_t offset, const void *buf, size_t len))          \
    X(length, int64_t, (int h)) /* file length or -1 */                                 \
    /* Cuts the file (or grows it with zeros) to len bytes: 0 or PF_FAILED. */          \
    X(truncate, int, (int h, uint32_t len))                                             \
    X(close, void, (int h))                                                             \
    /* Byte-range locks on an open handle: 0, PF_DENIED when another process            \
       holds any of the bytes (never waits), PF_FAILED otherwise. */                    \
    X(lock, int, (int h, uint32_t offset, uint32_t len))                                \
    X(unlock, int, (int h, uint32_t offset, uint32_t len))                              \
    /* Deletion, and the search for an ordinary file (a regular file that exists). */   \
    X(remove, int, (const char *path))                                                  \
    X(findfile, bool, (const char *path))                                               \
                                                                                        \
    /* Memory that lives until the program ends; null when it runs out. */              \
    X(alloc, void *, (size_t len))                                                      \
                                                                                        \
    /* Process end. exit flushes the console stream, restores the terminal and          \
       ends with the code; abort restores the terminal and ends with code 3,            \
       dropping buffered output and running no exit handlers. Neither returns           \
       (a test's fake may unwind instead). */                                           \
    X(exit, void, (int code))                                                           \
    X(abort, void, (void))

struct Platform {
#define WENDLOW_PLATFORM_FIELD(name, result, params) result(*name) params;
    WENDLOW_PLATFORM_SERVICES(WENDLOW_PLATFORM_FIELD)
#undef WENDLOW_PLATFORM_FIELD
};

// The table in force, and the POSIX defaults.
extern Platform *platform;
extern const Platform posixplatform;

// Puts every service back to its POSIX default (and every system call of the
// POSIX layer back to the real one).
void platformrestore(void);

// Readies the process for the POSIX services: the POSIX table's start, which
// doorstart calls first, before anything opens a file. Each of the standard
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file of the host ever becomes standard input or output; SIGPIPE and SIGXFSZ
// are ignored (a write to a reader that is gone, or past the file-size limit,
// fails instead of ending the door); SIGHUP is a hang-up and SIGINT a break; a
// terminal on standard input is put in raw mode, and every signal whose
// default ends the process restores it first. From then on the C library's
// exit (a return from main among them) also flushes the console stream and
// restores the terminal, after the exit handlers registered later; in a child
// that the door forks it does neither, so a child that ends with exit, or by
// a signal, leaves the door's pending output and raw terminal alone. Runs once; later calls do
// nothing.
void platformstart(void);

// The caller's connection, where the host hands it over otherwise than on
// standard input and output (the start calls these when the drop file or
// the command line says so; each runs platformstart first). From then on the
// keyboard reads and the console writes that one descriptor, with all they
// do on standard input and output (the carrier at its end, a reset, a
// closed peer or SIGHUP; a stalled reader; the character set), and standard
// input and output stay as the host left them (a terminal there gets its
// own mode back). With telnet, the connection speaks telnet (the door asks
// the client to let it echo, for no go-ahead, binary both ways and the
// window's size; every other request is refused; every 0xFF sent is
// doubled, commands never reach the keys, CR LF, CR NUL and CR are one
// Enter); without, its bytes pass as they are, as on a socket on which the
// host has spoken telnet itself.
//   platformsocket   fd, handed over by the host, must be a connected
//                    stream socket;
//   platformconnect  the door connects to "HOST:PORT" ("[ADDRESS]:PORT"
//                    for IPv6), waiting at most 10 seconds for an answer.
// Each gives false, having written one message to standard error, when it
// cannot: "Descriptor 5 is not a connected stream socket", "Can't connect to
// 127.0.0.1:2323: Connection refused"; the caller ends with exit code 1.
[[nodiscard]] bool platformsocket(int fd, bool telnet);
[[nodiscard]] bool platformconnect(const char *address, bool telnet);

// Process end through the table; they never return.
[[noreturn]] void platexit(int code);
[[noreturn]] void platabort(void);

// The console output stream. One stream for the output core and every plain
// message, in DOS text mode: LF goes out as CR LF, CR as it is. Buffered;
// flushed when full, by conflush() (before every wait for input: the kit's
// waits of <wendlow/wait.h> call it), by platexit() and by exit() after
// platformstart. platabort() drops it.
void conputc(int ch);
void conputs(const char *s);
// Puts the first bytes of s[0..n) as conputc would put them, at least one
// when n is above 0, and gives their count. An LF goes alone, and so does
// the byte that a flush of the buffer comes before, so that a caller that
// looks at something between bytes (a break that came while the flush
// waited) looks at the same points as with conputc.
size_t conputrun(const char *s, size_t n);
void conprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void convprintf(const char *fmt, va_list ap);
void conflush(void);
void condrop(void);

// Unbuffered standard error.
void errputs(const char *s);

// Line-oriented file streams over the handle services, opened read only with
// deny-none sharing. In text mode CR LF reads as LF.
//
// A Stream is storage for the kit's own state of one open stream (its
// handle and a 64 KB buffer); a door keeps one where it likes (on the stack,
// static) and hands it to these calls only, never reading it itself. Its
// size and alignment are fixed for the kit's version. A Stream is not
// copied: a copy would share the open handle, and closing one would leave
// the other reading (or closing) whatever file gets that handle next. sopen
// on a Stream that is still open leaves its file open: sclose it first.
// After sclose, and after an sopen that failed, reads give false (the end,
// not a failure) and sclose does nothing.
constexpr size_t STREAMSIZE = 64 * 1024 + 64;
struct Stream {
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    alignas(8) unsigned char opaque[STREAMSIZE];
};
[[nodiscard]] bool sopen(Stream *s, const char *path, bool text);
// Reads one line of at most n - 1 characters, its LF included, into the n
// bytes of buf and ends it with a NUL. At the end of the file it returns
// false and leaves buf as it was; so does an n below 2, which reads nothing.
[[nodiscard]] bool sgets(char *buf, int n, Stream *s);
// Reads exactly len bytes; false when fewer remain (what was read is lost).
[[nodiscard]] bool sread(void *buf, size_t len, Stream *s);
void sclose(Stream *s);
// Whether a read of the stream failed, so that it ended early and not at
// the file's end (false for a stream that reached the end of its file).
bool sfailed(const Stream *s);

}  // namespace wendlow
