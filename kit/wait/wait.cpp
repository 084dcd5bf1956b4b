// The waits that give time away: waitms between the retries of a shared-file
// open and of a record lock, giveslice in every idle pass of a key wait. The
// rule that output is flushed before any wait lives here and nowhere else.
//
// giveslice: the key wait tells (keywakeat) the next second at which it has
// something to do, and the platform's key sleep ends then at the latest, or
// sooner for a key, the end of the connection or a signal. A door waiting
// for a key thus wakes only when there is something to do, and its limits
// fire at the same second as in a loop that polled without rest. A key read
// with a timeout (keyreadms) gives a deadline of the platform's millisecond
// clock as well (keywakems), and the sleep ends at whichever comes first;
// the deadline holds for one slice, and keywakeat clears it.
//
// waitms: the wait counts ticks. On the tick-counter path (every processor the
// platform reports as 386 class) each pass gives the time slice away and looks
// at the tick count: a count that goes back (midnight) is taken afresh with
// the ticks counted so far kept, and a jump of 127 ticks or more is a change
// of the clock and ends the wait. It ends once waitticks + 1 ticks have gone.
// On the timer-interrupt path a tick hook counts waitticks down and the loop
// only spins; when the platform cannot start its ticks, the wait takes the
// tick-counter path instead. On both, a break ends the wait and is passed on
// to the hook that was in place before, so the session's break handler still
// sees it.
#include "kit/wait/wait.h"

#include <csignal>

#include <wendlow/platform.h>
#include <wendlow/session.h>

namespace wendlow {

namespace {

// Shared with the wait's hooks, which may run as signal handlers.
volatile std::sig_atomic_t waitbreak = 0;
volatile std::sig_atomic_t waitticks = 0;
HookFn prevbreak = nullptr;
HookFn prevtick = nullptr;
uint32_t wakeat = 0;
int64_t wakems = -1;  // a deadline of the millisecond clock, or none

void onwaitbreak()
{
    waitbreak = 0xFF;
    if (prevbreak)
        prevbreak();
    else
        platform->breakdefault();
}

void onwaittick()
{
    waitticks = waitticks - 1;
    if (prevtick)
        prevtick();
}

void tickcounterwait()
{
    bool dv = platform->mtprobe() != 0;
    uint8_t mode = static_cast<uint8_t>(session.slicemode & 0xFF);
    uint32_t elapsed = 0;
    uint32_t last = platform->ticks();
    for (;;) {
        if (waitbreak)
            return;
        if (dv)
            platform->mtslice();
        else if (mode & 0x02)
            platform->mpxrelease();
        if (mode & 0x01)
            platform->dosidle();
        uint32_t now = platform->ticks();
        if (now == last)
            continue;
        if (now < last) {
            last = platform->ticks();
            continue;
        }
        uint32_t diff = now - last;
        last = now;
        if (diff >= 127)
            return;
        elapsed += diff;
        if (elapsed > static_cast<uint32_t>(waitticks))
            return;
    }
}

// Without ticks to count it down the loop would never end: the wait counts
// the tick count's ticks instead, as on the tick-counter path.
void timerinterruptwait()
{
    if (!platform->settickhook(onwaittick, &prevtick)) {
        prevtick = nullptr;
        tickcounterwait();
        return;
    }
    while (!waitbreak && waitticks >= 0) {
    }
    HookFn ours;
    // A timer that goes on ticking runs no hook of the wait's: nothing to do.
    (void)platform->settickhook(prevtick, &ours);
    prevtick = nullptr;
}

}  // namespace

void waitms(uint16_t ms)
{
    conflush();
    waitbreak = 0;
    prevbreak = platform->setbreakhook(onwaitbreak);
    unsigned t = ms > WAITMSMAX ? WAITMSMAX : ms;
    t = t > 10 ? t - 10 : 0;
    waitticks = static_cast<std::sig_atomic_t>(t / 55);
    if (platform->cpu386())
        tickcounterwait();
    else
        timerinterruptwait();
    platform->setbreakhook(prevbreak);
    prevbreak = nullptr;
}

bool keywaiting(void)
{
    conflush();
    return platform->keyhit();
}

void keywakeat(uint32_t at)
{
    wakeat = at;
    wakems = -1;
}

void keywakems(uint32_t at, int64_t ms)
{
    wakeat = at;
    wakems = ms;
}

namespace {

// The key wait counts its seconds in 32 bits, as the session's starttime
// does, and only their differences mean anything; the platform's clock goes
// on past February 2106. The second to wake at is the one of the clock's
// seconds nearest to now that has the same low 32 bits: a deadline of the
// wait lies at most a few days from now, so it is that one.
int64_t wakesecond(uint32_t at)
{
    int64_t now = platform->now();
    return now + static_cast<int32_t>(at - static_cast<uint32_t>(now));
}

}  // namespace

void giveslice(void)
{
    conflush();
    if (wakems < 0) {
        platform->keysleep(wakesecond(wakeat));
        return;
    }
    int64_t ms = wakems;
    wakems = -1;
    platform->keysleepms(wakesecond(wakeat), ms);
}

}  // namespace wendlow
