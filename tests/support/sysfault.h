// Below the POSIX layer, on its table of system calls (platform/syscall.h):
// one fault injector, a virtual clock, standard descriptors on pipes, and a
// child process for what touches the whole process (its signals, its start).
//
// Faults, by the table's names:
//   faultfail("write", 2, ENOSPC)        the 2nd write from now fails, once
//   faultfail("write", 2, ENOSPC, true)  the 2nd and every later one fail
//   faultshort("write", 1, 10)           the next write moves at most 10 bytes
//                                        (write, pwrite and pread only: any
//                                        other name throws, as an unknown one does)
//   faultcalls("ppoll")                  ppoll calls counted so far
// A name given to any of them is wrapped from then on: its calls are counted
// (from 0, so a test names what it counts before the code under test runs)
// and passed on to the entry that was there before (the real call, or the
// virtual clock).
// faultclear() unwraps everything and forgets the counts; a test calls it in
// its tear-down (platformrestore puts the real calls back as well).
//
// The virtual clock: clock_gettime gives its times, for both clocks, each
// reading moving it on by `step` nanoseconds; a ppoll that finds nothing
// ready returns at once as if its timeout had passed, the clock moved on by
// it. Events set for a time of the clock run when a sleep reaches it (they
// may write to a pipe or close one), and the sleep then looks again, or ends
// in EINTR when the event set `interrupt` (a signal's work done by hand).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

void faultfail(const char *name, long nth, int err, bool always = false);
void faultshort(const char *name, long nth, size_t len);
long faultcalls(const char *name);
void faultclear(void);

struct VirtualClock {
    int64_t real = 0;  // CLOCK_REALTIME, ns (since epoch)
    // Seconds since 1970 at which real counts from: a clock past April 2262
    // has more nanoseconds since 1970 than 64 bits hold.
    int64_t epoch = 0;
    int64_t mono = 0;        // CLOCK_MONOTONIC, ns
    int64_t step = 0;        // added by every reading
    long sleeps = 0;         // ppoll calls that found nothing and slept
    bool interrupt = false;  // set by an event: the sleep ends in EINTR, as a signal would end it
    std::multimap<int64_t, std::function<void()>> events;  // by real time
    // Runs fn when the clock reaches real time at.
    void at(int64_t at, std::function<void()> fn) { events.emplace(at, std::move(fn)); }
};
extern VirtualClock vclock;
constexpr int64_t SEC = 1000000000LL;
// Puts the virtual clock in place at real time realns (the monotonic clock
// starts at 1000 s).
void vclockinstall(int64_t realns);

// One standard descriptor (0, 1 or 2) replaced by a pipe until restore()
// or the end of the object; the test holds the other end. Standard output's
// is read without waiting (drain), standard input's written to (put) and
// closed (end). What is left in an output's pipe when it is restored (the
// test's own failure messages among it) goes on to the real descriptor,
// unless the pipe was filled: a test checks nothing while standard output is
// a full pipe, since a failure message would block there.
struct StdPipe {
    int fd, saved = -1, other = -1;
    bool filled = false;
    explicit StdPipe(int fd);
    ~StdPipe();
    StdPipe(const StdPipe &) = delete;
    StdPipe &operator=(const StdPipe &) = delete;
    std::string drain();  // what has been written so far
    void put(const std::string &bytes);
    void end();      // closes the test's end
    void fill();     // fills the pipe until it holds no more
    void restore();  // the real descriptor back
};

// Runs fn in a child process (its signals at their defaults) and gives its
// wait status; the child ends with exit code 0 when fn returns, and is killed
// after timeout seconds.
int inchild(const std::function<void()> &fn, double timeout = 20);
