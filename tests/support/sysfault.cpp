/*
 * Swaps entries of the system call table for test versions and puts pipes under the standard
 * descriptors. A fault call wraps its entry once: the wrapper counts the call, fails or shortens
 * it when its number has come, and otherwise hands it to the entry saved at wrapping. The virtual
 * clock takes over two entries and runs its events from inside ppoll. Install the clock before
 * naming either of those entries to a fault function, because installing it later overwrites the
 * wrapper. The fault records, the saved entries and the clock are global, so they carry over from
 * test to test until reset.
 */
#include "tests/support/sysfault.h"

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wendlow/testing/door.h>
#include "platform/syscall.h"

using namespace wendlow;

VirtualClock vclock;

namespace {

struct Fault {
    bool wrapped = false;
    long calls = 0;
    long failat = 0;  // the call (from 1) that fails; 0 none
    int err = 0;
    bool always = false;
    long shortat = 0;  // the call that is made short; 0 none
    size_t shortlen = 0;
};

Fault faults[SYSCOUNT];
Syscalls before;  // each wrapped entry as it was when it was wrapped

// Counts a call of entry i; true when it must fail.
bool failnow(int i)
{
    Fault &f = faults[i];
    f.calls++;
    // Calls are numbered from the wrapping on, the current one included, so a failat of 0 matches
    // none.
    return f.failat > 0 && (f.calls == f.failat || (f.always && f.calls > f.failat));
}

// The value by which a call reports failure: null for one that returns a pointer, -1 for the rest.
template <typename R>
R failure()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

// Defines one fault_ function for each table entry. A failing call sets errno and returns without
// reaching the saved entry, so it has no effect on the descriptor.
#define WRAP(name, result, params, args)    \
    result fault_##name params              \
    {                                       \
        if (failnow(SYS_##name)) {          \
            errno = faults[SYS_##name].err; \
            return failure<result>();       \
        }                                   \
        return before.name args;            \
    }
WENDLOW_SYSCALLS(WRAP)
#undef WRAP

// The length a write (or a pread) may move when the call about to be made is
// the short one.
size_t shortened(int i, size_t len)
{
    const Fault &f = faults[i];
    // The count goes up later, in the fault_ function, so the call about to be made is calls + 1.
    // A request already within shortlen keeps its length.
    return f.shortat > 0 && f.calls + 1 == f.shortat && len > f.shortlen ? f.shortlen : len;
}

ssize_t short_write(int fd, const void *buf, size_t len)
{
    return fault_write(fd, buf, shortened(SYS_write, len));
}

ssize_t short_pwrite(int fd, const void *buf, size_t len, off_t at)
{
    return fault_pwrite(fd, buf, shortened(SYS_pwrite, len), at);
}

ssize_t short_pread(int fd, void *buf, size_t len, off_t at)
{
    return fault_pread(fd, buf, shortened(SYS_pread, len), at);
}

Fault &wrap(const char *name)
{
    int i = sysindex(name);
    if (i < 0)
        throw std::invalid_argument(std::string("no system call ") + name);
    Fault &f = faults[i];
    // A second wrapping would save the fault_ function as its own predecessor, and it would then
    // call itself without end.
    if (f.wrapped)
        return f;
    f.wrapped = true;
#define WRAPIN(n, result, params, args) \
    if (i == SYS_##n) {                 \
        before.n = sys.n;               \
        sys.n = fault_##n;              \
    }
    WENDLOW_SYSCALLS(WRAPIN)
#undef WRAPIN
    if (i == SYS_write)
        sys.write = short_write;
    // The short_ versions replace the fault_ ones just installed and call them in turn, so one
    // call can be counted, shortened and failed.
    if (i == SYS_pwrite)
        sys.pwrite = short_pwrite;
    if (i == SYS_pread)
        sys.pread = short_pread;
    return f;
}

}  // namespace

void faultfail(const char *name, long nth, int err, bool always)
{
    Fault &f = wrap(name);
    // With 3 calls counted, nth 2 gives failat 5: call 5 fails, and call 6 passes unless always is
    // set.
    f.failat = f.calls + nth;
    f.err = err;
    f.always = always;
}

// Only the writes and pread can be made short: for any other call the fault
// would silently never happen, and the test would check nothing.
void faultshort(const char *name, long nth, size_t len)
{
    int i = sysindex(name);
    if (i != SYS_write && i != SYS_pwrite && i != SYS_pread)
        throw std::invalid_argument(std::string("faultshort cannot shorten ") + name +
                                    ": only write, pwrite and pread");
    Fault &f = wrap(name);
    f.shortat = f.calls + nth;
    f.shortlen = len;
}

long faultcalls(const char *name)
{
    Fault &f = wrap(name);
    return f.calls;
}

void faultclear(void)
{
// Only wrapped entries are put back, since nothing was saved for the others. This has to come
// before the records are reset, which clears the wrapped marks.
#define UNWRAP(n, result, params, args) \
    if (faults[SYS_##n].wrapped)        \
        sys.n = before.n;
    WENDLOW_SYSCALLS(UNWRAP)
#undef UNWRAP
    for (auto &f : faults)
        f = Fault();
}

// ---- The virtual clock ---------------------------------------------------------

namespace {

int v_clock_gettime(clockid_t clock, struct timespec *ts)
{
    // The step is added before the reading, so even the first reading includes it, and a reading
    // of one clock moves both.
    vclock.real += vclock.step;
    vclock.mono += vclock.step;
    int64_t ns = clock == CLOCK_REALTIME ? vclock.real : vclock.mono;
    // With real at 1.5 s and epoch 10, CLOCK_REALTIME reads 11 s and 500000000 ns.
    ts->tv_sec = static_cast<time_t>(ns / SEC + (clock == CLOCK_REALTIME ? vclock.epoch : 0));
    ts->tv_nsec = static_cast<long>(ns % SEC);
    return 0;
}

void advance(int64_t ns)
{
    vclock.real += ns;
    vclock.mono += ns;
}

int v_ppoll(struct pollfd *fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask)
{
    const struct timespec zero = {0, 0};
    int64_t left = timeout ? static_cast<int64_t>(timeout->tv_sec) * SEC + timeout->tv_nsec : INT64_MAX;
    for (;;) {
        // A zero timeout asks the real kernel what is ready now, without waiting; descriptors and
        // errors come before any event.
        int r = sysreal.ppoll(fds, n, &zero, mask);
        if (r != 0)
            return r;
        auto next = vclock.events.begin();
        // The multimap keeps the earliest event first. A 5 s sleep begun at 100 s with an event at
        // 102 s moves on 2 s, runs it, polls again with 3 s left and, if nothing is ready, moves
        // on those 3 s. An overdue event runs at once with a step of 0.
        if (next != vclock.events.end() && next->first - vclock.real <= left) {
            int64_t step = next->first > vclock.real ? next->first - vclock.real : 0;
            advance(step);
            left -= step;
            // Copied and erased before it runs, so that it happens once and may itself add events.
            auto fn = next->second;
            vclock.events.erase(next);
            fn();
            if (vclock.interrupt) {
                vclock.interrupt = false;
                errno = EINTR;
                return -1;
            }
            continue;
        }
        if (left == INT64_MAX)
            throw std::logic_error("a sleep without a timeout and no event to end it");
        // A plain poll with no timeout left is not counted as a sleep.
        if (left > 0)
            vclock.sleeps++;
        advance(left);
        return 0;
    }
}

}  // namespace

void vclockinstall(int64_t realns)
{
    vclock = VirtualClock();
    vclock.real = realns;
    vclock.mono = 1000 * SEC;
    sys.clock_gettime = v_clock_gettime;
    sys.ppoll = v_ppoll;
}

// ---- Standard descriptors on pipes ---------------------------------------------

StdPipe::StdPipe(int which) : fd(which)
{
    int p[2];
    if (pipe(p) < 0)
        throw std::runtime_error("pipe failed");
    saved = dup(fd);
    bool input = fd == STDIN_FILENO;
    dup2(input ? p[0] : p[1], fd);
    other = input ? p[1] : p[0];
    // Leaves fd as this process's only copy of its end, so that end() on standard input's pipe
    // lets the reader see the end of input.
    close(input ? p[0] : p[1]);
    if (!input)
        fcntl(other, F_SETFL, fcntl(other, F_GETFL) | O_NONBLOCK);
}

StdPipe::~StdPipe()
{
    restore();
}

void StdPipe::restore()
{
    // Makes a second call harmless, as when the destructor follows an explicit restore.
    if (saved < 0)
        return;
    // Text still in stdio's buffer must go into the pipe while fd leads there, to be drained with
    // the rest.
    fflush(stdout);
    std::string rest = fd == STDIN_FILENO || filled ? std::string() : drain();
    dup2(saved, fd);
    close(saved);
    saved = -1;
    end();
    if (!rest.empty() && write(fd, rest.data(), rest.size()) < 0) {
    }
}

std::string StdPipe::drain()
{
    std::string s;
    char buf[4096];
    ssize_t n;
    // An output's end does not block, so the loop stops when the pipe is empty as well as at its
    // end.
    while (other >= 0 && (n = read(other, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

void StdPipe::put(const std::string &bytes)
{
    if (write(other, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pipe write failed");
}

void StdPipe::end()
{
    if (other >= 0)
        close(other);
    other = -1;
}

void StdPipe::fill()
{
    filled = true;
    int fl = fcntl(fd, F_GETFL);
    // Without this the write that finds the pipe full would block for good. Blocks of 4096 go in
    // first, then single bytes take up any room too small for a block. The old flags come back at
    // the end, so that the code under test meets a full pipe in its usual mode.
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    char buf[4096];
    memset(buf, 'f', sizeof buf);
    while (write(fd, buf, sizeof buf) > 0) {
    }
    while (write(fd, buf, 1) > 0) {
    }
    fcntl(fd, F_SETFL, fl);
}

// ---- A child process -----------------------------------------------------------

int inchild(const std::function<void()> &fn, double timeout)
{
    return wendlow::testing::runchild(fn, timeout, false).status;
}
