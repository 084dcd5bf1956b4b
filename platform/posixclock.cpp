// The clock, the ticks and the slice calls of the shared-file waits on POSIX.
//
// - The clock is the real-time clock in whole seconds, and the local time.
//   The real-time clock is read and kept as seconds and nanoseconds apart,
//   never as one count of nanoseconds since 1970: 64 bits of those run out
//   in April 2262, and every date after would wrap to 1677. A second of any
//   clock the system gives is its own date, year 9999 among them.
// - Ticks are 55 ms periods since local midnight (1573040 a day, as the PC
//   timer counts), computed from the real clock, each process's shifted by
//   a phase of its own, under one tick, so that the ticks of the doors of
//   one machine do not all begin at the same instant. Every node's PC
//   counted its own ticks; on one clock, the doors that retry a shared file
//   a tick apart would all wake together, and each time only the first of
//   them could take the file: with 255 doors after one message file, some
//   ran out of their two seconds of tries. The phase comes from the process
//   ID, spread over the tick as the multiples of the golden ratio are, so
//   that doors started one after another have phases far apart; a forked
//   child takes its own.
// - The multitasker is always present. Its slice call, the multiplex release
//   and the DOS idle call each sleep until the tick that ticks() last gave is
//   over, and return at once once it is: a wait's pass that makes two of
//   them (slicemode 1 and 3) still lasts one tick, so a wait lasts as long as
//   its ticks whatever slicemode asks for. None sleeps longer than a tick,
//   however the clock was stepped since the reading. Keys typed ahead do
//   not end the sleep; a signal ends it early, and the wait reads the ticks
//   again.
#include <cstdint>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include "platform/posix.h"

namespace wendlow {

namespace {

constexpr int64_t TICKSPERDAY = 1573040;
constexpr int64_t NSPERSEC = 1000000000LL;
constexpr int64_t NSPERDAY = 86400LL * NSPERSEC;

// A tick is NSPERDAY / TICKSPERDAY nanoseconds. Both share the factor 80, so
// the ratio in lowest terms is TICKNS / TICKSIN: 19663 ticks every 1.08e12
// ns. With it every product below stays under 2^63 for a whole day (at most
// 86400e9 * 19663, about 1.7e18), so plain 64-bit arithmetic is exact on
// every processor, 32-bit ones included.
constexpr int64_t TICKSIN = TICKSPERDAY / 80;  // 19663
constexpr int64_t TICKNS = NSPERDAY / 80;      // 1080000000000
static_assert(TICKSIN * 80 == TICKSPERDAY && TICKNS * 80 == NSPERDAY, "80 divides both");
static_assert(NSPERDAY <= INT64_MAX / TICKSIN && (TICKSPERDAY + 1) <= INT64_MAX / TICKNS,
              "the tick arithmetic fits in 64 bits");

// The furthest apart, in seconds, that two readings of the real-time clock
// are taken to be: about 31 years, whose nanoseconds fit in 64 bits.
constexpr int64_t SPANSECS = 1000000000;

struct timespec readclock(clockid_t clock)
{
    struct timespec ts = {0, 0};
    sys.clock_gettime(clock, &ts);
    return ts;
}

// Nanoseconds since local midnight of the real-time clock's reading now.
int64_t sincemidnight(const struct timespec &now)
{
    time_t t = now.tv_sec;
    struct tm tm;
    if (!localtime_r(&t, &tm))
        memset(&tm, 0, sizeof tm);
    int64_t secs = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    int64_t ns = secs * NSPERSEC + now.tv_nsec;
    if (ns < 0)
        ns = 0;
    if (ns >= NSPERDAY)
        ns = NSPERDAY - 1;
    return ns;
}

uint32_t tickof(int64_t ns)
{
    return static_cast<uint32_t>(ns * TICKSIN / TICKNS);
}

// Where tick t begins, in nanoseconds since midnight (rounded up, so that
// the reading there is t).
int64_t tickstart(int64_t t)
{
    return (t * TICKNS + TICKSIN - 1) / TICKSIN;
}

// The real-time clock at which the tick last read is over, in whole seconds
// and nanoseconds; 0 before the first reading.
int64_t tickoversec = 0, tickoverns = 0;

// How far this process's ticks are ahead of the day's, in nanoseconds (0 up
// to a tick); -1 until the first reading.
int64_t tickphase = -1;

int64_t phaseofprocess()
{
    const uint64_t tick = static_cast<uint64_t>(tickstart(1));
    uint64_t spread = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL;  // 2^64 / the golden ratio
    return static_cast<int64_t>((spread >> 32) * tick >> 32);
}

// Whether the phase was taken from the process ID (not set by a test): a
// forked child, whose ID is another, takes its own at its first reading.
bool phasefromid = false;
bool phasewatch = false;

void childphase()
{
    if (phasefromid)
        tickphase = -1;
}

void takephase()
{
    tickphase = phaseofprocess();
    phasefromid = true;
    if (!phasewatch)
        phasewatch = pthread_atfork(nullptr, nullptr, childphase) == 0;
}

}  // namespace

int64_t realnsuntil(int64_t sec, int64_t ns)
{
    struct timespec now = readclock(CLOCK_REALTIME);
    int64_t t = now.tv_sec;
    int64_t secs;
    if (t > 0 && sec < INT64_MIN + t)
        secs = -SPANSECS;
    else if (t < 0 && sec > INT64_MAX + t)
        secs = SPANSECS;
    else
        secs = sec - t;
    if (secs > SPANSECS)
        secs = SPANSECS;
    else if (secs < -SPANSECS)
        secs = -SPANSECS;
    return secs * NSPERSEC + (ns - now.tv_nsec);
}

int64_t monons(void)
{
    struct timespec ts = readclock(CLOCK_MONOTONIC);
    return static_cast<int64_t>(ts.tv_sec) * NSPERSEC + ts.tv_nsec;
}

struct timespec nstots(int64_t ns)
{
    if (ns < 0)
        ns = 0;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / NSPERSEC);
    ts.tv_nsec = static_cast<long>(ns % NSPERSEC);
    return ts;
}

int64_t posix_now(void)
{
    return readclock(CLOCK_REALTIME).tv_sec;
}

void posix_localtime(int64_t t, PlatTime *out)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!localtime_r(&tt, &tm))
        memset(&tm, 0, sizeof tm);
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->weekday = tm.tm_wday;
}

uint32_t posix_ticks(void)
{
    struct timespec now = readclock(CLOCK_REALTIME);
    if (tickphase < 0)
        takephase();
    // Shifted by the phase; its last moments of the day are the next day's
    // first tick.
    int64_t ns = sincemidnight(now) + tickphase;
    if (ns >= NSPERDAY)
        ns -= NSPERDAY;
    uint32_t t = tickof(ns);
    // The rest of the tick is under 55 ms: added to the nanoseconds, it
    // carries into the seconds at most once.
    int64_t over = now.tv_nsec + (tickstart(static_cast<int64_t>(t) + 1) - ns);
    tickoversec = static_cast<int64_t>(now.tv_sec) + over / NSPERSEC;
    tickoverns = over % NSPERSEC;
    return t;
}

bool posix_cpu386(void)
{
    return true;
}

uint16_t posix_mtprobe(void)
{
    return 0x0100;
}

void posix_release(void)
{
    int64_t left = realnsuntil(tickoversec, tickoverns);
    if (left <= 0)
        return;
    // More than a tick is left only when the clock was stepped back since
    // the reading: the sleep would last until the clock had caught up, an
    // hour for an hour back. One tick is the most it sleeps; the wait reads
    // the ticks again and sees them go back.
    const int64_t tick = tickstart(1);
    if (left > tick)
        left = tick;
    struct timespec ts = nstots(left);
    sys.ppoll(nullptr, 0, &ts, nullptr);  // a signal only ends it early
}

void posix_mtslice(void)
{
    posix_release();
}

void posix_mpxrelease(void)
{
    posix_release();
}

void posix_dosidle(void)
{
    posix_release();
}

void posixclockreset(void)
{
    tickoversec = 0;
    tickoverns = 0;
    tickphase = 0;
    phasefromid = false;
}

void posixtickphase(int64_t ns)
{
    tickphase = ns;
    phasefromid = false;
}

}  // namespace wendlow
