// The process on POSIX: its start, its signals, the terminal's raw mode, the
// break and tick hooks, its end, and the platform table of the POSIX layer.
//
// Start (platformstart, the table's start, which doorstart calls first):
//   1 each closed standard descriptor is opened on /dev/null (input read
//     only, outputs write only), before anything else can open a file and be
//     given descriptor 0, 1 or 2 in its place;
//   2 SIGPIPE and SIGXFSZ are ignored: a write to a reader that is gone fails
//     with EPIPE, one past the file-size limit with EFBIG, and the door
//     handles both instead of dying with a torn file behind it;
//   3 SIGHUP is a hang-up (the carrier is lost) and SIGINT a break, both
//     unblocked should the host have started the door with them blocked;
//   4 a terminal on standard input is put in raw mode, and every signal whose
//     default ends the process then restores it first; when the terminal is
//     given back, at the end, the signals that its keys raise are ignored;
//   5 the C library's exit is made to flush the console stream and restore
//     the terminal too, as platexit does, for a door that returns from main
//     or calls exit itself; in this process only, not in a child the door
//     forks, which shares the terminal and has a copy of the stream.
// A signal's handling that cannot be set (2 to 4) is told on standard error,
// the first refused one only, and the start goes on without it.
// No handler restarts the call it interrupts (no SA_RESTART): a signal that
// comes while the door waits in a system call ends that call, and the door
// acts on it at once. The one exception is a write to the caller's terminal
// or socket that waits in the kernel, which holds a break off until it ends
// (posixconsole.cpp).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix.h"

namespace wendlow {

namespace {

// ---- Standard descriptors ------------------------------------------------------

bool isopen(int fd)
{
    return sys.fcntl(fd, F_GETFD, nullptr) >= 0 || errno != EBADF;
}

// Opens /dev/null as descriptor fd, which is closed, as are none below it.
bool fillstd(int fd)
{
    int null;
    do
        null = sys.open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY, 0);
    while (null < 0 && errno == EINTR);
    if (null == fd)
        return true;
    if (null >= 0)
        sys.close(null);
    return false;
}

// Every standard descriptor open, or the process ends: without /dev/null a
// host file could become standard output and be overwritten by the caller's
// screen. The message goes to standard error when that is open.
void fixstandard()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (isopen(fd) || fillstd(fd))
            continue;
        static const char msg[] = "Can't open /dev/null for a closed standard descriptor\n";
        if (isopen(STDERR_FILENO))
            sys.write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(1);
    }
}

// ---- Terminal --------------------------------------------------------------

struct termios savedtio;
volatile sig_atomic_t rawmode = 0;

bool makeraw()
{
    if (!sys.isatty(STDIN_FILENO) || sys.tcgetattr(STDIN_FILENO, &savedtio) != 0)
        return false;
    struct termios raw = savedtio;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (sys.tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return false;
    rawmode = 1;
    return true;
}

// ---- Signals ---------------------------------------------------------------

BreakFn consolebreak = nullptr;
volatile HookFn breakhook = nullptr;
volatile HookFn tickhook = nullptr;

void onsigint(int)
{
    int saved = errno;
    wakeups = wakeups + 1;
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
    hangup = 1;
    carrierlost = 1;
    wakeups = wakeups + 1;
}

// What the layer could not set up is told on standard error, once for each
// kind (errno says why): "Can't catch SIGHUP: Invalid argument". The door
// goes on without it.
bool toldstart = false, toldstop = false, toldgiveback = false, toldsignal = false;

void tellonce(bool &told, const char *what)
{
    if (!told)
        errorf("Can't %s: %s\n", what, strerror(errno));
    told = true;
}

bool setdisposition(int sig, void (*fn)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: see the top of the file
    return sys.sigaction(sig, &sa, nullptr) == 0;
}

// setdisposition, told when refused; never in a signal handler.
void dispose(int sig, void (*fn)(int), const char *what)
{
    if (!setdisposition(sig, fn))
        tellonce(toldsignal, what);
}

// The process that ran the start. A child that the door forks inherits the
// exit handler below, the guard of the fatal signals, a copy of what the
// stream holds and the terminal; when it ends with exit (after a failed
// exec, say) or by a signal, the caller would get the door's pending output
// twice and the door's terminal would leave raw mode under it, so neither
// handler touches them there. (getpid cannot fail: it stays
// out of the table of system calls.)
pid_t startpid = 0;

void onfatal(int sig)
{
    if (getpid() == startpid)  // a forked child leaves the door's terminal alone
        restoreterminal();
    // Nothing can be told from a handler; a signal's default is refused only
    // for one that cannot be caught, and this one was.
    (void)setdisposition(sig, SIG_DFL);
    sys.raise(sig);  // delivered, with its default, when this handler returns
}

// Signals whose default action ends the process, apart from those the door
// handles or ignores itself (SIGHUP, SIGINT, SIGPIPE, SIGXFSZ) and those no
// handler can catch; the real-time signals are added below.
const int fatalsignals[] = {
    SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Restores the terminal before a signal ends the process; a signal the host
// started the door with ignored stays ignored, and one that has a handler
// already (the output's stall timer, posixconsole.cpp) keeps it.
void guardfatal(int sig)
{
    struct sigaction now;
    if (sys.sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_DFL)
        return;
    dispose(sig, onfatal, "restore the terminal on every fatal signal");
}

void guardallfatal()
{
    for (int sig : fatalsignals)
        guardfatal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        guardfatal(sig);
}

// Run by exit after the exit handlers that the door registered later (after
// doorstart) and before the destructors of its static objects, which were
// made before main: the stream goes out once those handlers have written to
// it. After platexit it finds the stream empty and the terminal restored.
void atprocessexit()
{
    if (getpid() != startpid)
        return;
    conflush();
    restoreterminal();
}

}  // namespace

// The terminal comes back with its signal keys on: Ctrl-C, Ctrl-\ or Ctrl-Z
// typed from then on would raise SIGINT, SIGQUIT (a core dump) or SIGTSTP (a
// door stopped for good, its host waiting) in a door that is ending. The
// three are ignored first, so nothing the caller types ends or stops it by a
// signal, and it ends with its own exit code.
void restoreterminal(void)
{
    if (rawmode) {
        static const int keysignals[] = {SIGINT, SIGQUIT, SIGTSTP};
        for (int sig : keysignals)
            (void)setdisposition(sig, SIG_IGN);  // also run by a handler: nothing told
        sys.tcsetattr(STDIN_FILENO, TCSANOW, &savedtio);
        rawmode = 0;
    }
}

void leaveterminal(void)
{
    if (rawmode) {
        sys.tcsetattr(STDIN_FILENO, TCSANOW, &savedtio);
        rawmode = 0;
    }
}

// A signal the door acts on must come even when the host started it with
// that signal blocked (the mask is inherited, and a host that takes its own
// signals from a descriptor blocks them).
void unblocksignal(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sys.sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void platformstart(void)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    fixstandard();
    dispose(SIGPIPE, SIG_IGN, "ignore SIGPIPE");
    dispose(SIGXFSZ, SIG_IGN, "ignore SIGXFSZ");
    dispose(SIGHUP, onsighup, "catch SIGHUP");
    dispose(SIGINT, onsigint, "catch SIGINT");
    unblocksignal(SIGHUP);
    unblocksignal(SIGINT);
    startpid = getpid();
    atexit(atprocessexit);  // fails only without memory; platexit still flushes
    if (makeraw())
        guardallfatal();
}

void posix_breakdefault(void)
{
    if (consolebreak)
        consolebreak();
}

void posix_setconsolebreak(BreakFn handler)
{
    platformstart();  // for a program that did not call it first
    consolebreak = handler;
}

HookFn posix_setbreakhook(HookFn hook)
{
    HookFn old = breakhook;
    breakhook = hook;
    return old;
}

// The tick hook runs on SIGALRM from a 55 ms interval timer while one is
// installed; once it is removed, SIGALRM does again what it did before.
//
// A timer that cannot be started leaves the hook out and says so, once, on
// standard error: the wait that counts on its ticks then counts them by the
// clock instead. One that cannot be stopped goes on ticking, so SIGALRM keeps
// the handler, now with no hook to run, rather than go back to a default that
// would end the process at the next tick.
namespace {

struct sigaction alrmbefore;  // SIGALRM's disposition before onsigalrm took it
bool alrmtaken = false;       // onsigalrm is SIGALRM's handler

bool takealrm()
{
    if (alrmtaken)
        return true;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsigalrm;
    sigemptyset(&sa.sa_mask);
    if (sys.sigaction(SIGALRM, &sa, &alrmbefore) != 0)
        return false;
    alrmtaken = true;
    return true;
}

void givebackalrm()
{
    if (sys.sigaction(SIGALRM, &alrmbefore, nullptr) == 0)
        alrmtaken = false;
    else
        tellonce(toldgiveback, "give SIGALRM back after the tick timer");
}

// The interval timer at 55 ms (54925 us, the PC's 18.2 a second), or stopped.
bool settimer(bool on)
{
    struct itimerval it;
    memset(&it, 0, sizeof it);
    if (on) {
        it.it_interval.tv_usec = 54925;
        it.it_value.tv_usec = 54925;
    }
    return sys.setitimer(ITIMER_REAL, &it, nullptr) == 0;
}

}  // namespace

bool posix_settickhook(HookFn hook, HookFn *old)
{
    HookFn was = tickhook;
    *old = was;
    if (hook && !takealrm()) {
        tellonce(toldstart, "start the tick timer");
        return false;
    }
    tickhook = hook;
    if (!settimer(hook != nullptr)) {
        if (!hook) {
            tellonce(toldstop, "stop the tick timer");
            return false;
        }
        tickhook = was;
        tellonce(toldstart, "start the tick timer");
        if (!was)
            givebackalrm();
        return false;
    }
    if (!hook && alrmtaken)
        givebackalrm();
    return true;
}

// ---- Process end -------------------------------------------------------------

void posix_exit(int code)
{
    conflush();
    restoreterminal();
    exit(code);
}

void posix_abort(void)
{
    condrop();
    restoreterminal();
    _exit(3);
}

void posixreset(void)
{
    toldstart = toldstop = toldgiveback = toldsignal = false;
    posixkeysreset();
    posixfilesreset();
    posixconsolereset();
    posixconnreset();
    posixclockreset();
}

// ---- The table ---------------------------------------------------------------

void posix_start(void)
{
    platformstart();
}

const char *posix_getenv(const char *name)
{
    return ::getenv(name);
}

bool posix_socket(int fd, bool telnet)
{
    return platformsocket(fd, telnet);
}

bool posix_connect(const char *address, bool telnet)
{
    return platformconnect(address, telnet);
}

void *posix_alloc(size_t len)
{
    return malloc(len ? len : 1);
}

// Every service's POSIX entry, named for it, in the order of the list.
constexpr Platform posixplatform = {
#define WENDLOW_POSIX_ENTRY(name, result, params) posix_##name,
    WENDLOW_PLATFORM_SERVICES(WENDLOW_POSIX_ENTRY)
#undef WENDLOW_POSIX_ENTRY
};

namespace {
Platform current = posixplatform;
}

Platform *platform = &current;

void platformrestore(void)
{
    current = posixplatform;
    platform = &current;
    sysrestore();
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

}  // namespace wendlow
