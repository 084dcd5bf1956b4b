// Key polling, hot keys and the limits of a key wait; the key reads that
// give whole PC key values.
//
// The hot keys are in hotkeys.cpp and their frame in hotkeyframe.cpp, the end
// of the session at a limit in ending.cpp; the key poll asks for a key, and
// the idle pass gives the time slice away, through kit/wait. Before every
// poll the key wait tells kit/wait the next second at which one of its
// limits has something to do (nextdeadline), so that the slice, which sleeps
// until a key or that second, never sleeps past a limit. keyreadms tells it
// the end of its timeout too (keywakems), and the slice sleeps to whichever
// comes first.
//
// keypoll, keywait, keyread and keyreadms share one poll (pollkey), which
// gives the key value whole; keypoll and keywait map it to one byte as they
// always did, so the door and the prompts see exactly what they saw before.
#include <wendlow/keys.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/ending.h"
#include "kit/term/hotkeys.h"
#include "kit/term/state.h"
#include "kit/wait/wait.h"

namespace wendlow {

namespace {

// Codes of the PC's extended keys, by scan code; every other one gives 0.
uint8_t extendedkey(uint8_t scan)
{
    switch (scan) {
    case 0x47: return 0x02;  // Home
    case 0x48: return 0x1E;  // Up
    case 0x4B: return 0x1D;  // Left
    case 0x4D: return 0x06;  // Right
    case 0x4F: return 0x05;  // End
    case 0x50: return 0x0D;  // Down
    case 0x52: return 0x1F;  // Insert
    case 0x53: return 0x7F;  // Delete
    default: return 0;
    }
}

// Control characters and every value from 0x80: keys the filters let pass.
bool plainkey(uint8_t k)
{
    return k < 0x20 || k >= 0x7F;
}

bool digitkey(uint8_t k)
{
    return k >= '0' && k <= '9';
}

bool letterkey(uint8_t k)
{
    return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z');
}

uint32_t clocknow()
{
    return static_cast<uint32_t>(platform->now());
}

// The clock second at which the wait begun at start next has something to do:
// the warning (unless it has sounded), the inactivity end, or the first
// second past the time limit (never for a sysop). The same signed 32-bit
// arithmetic as the checks themselves, so each fires in the pass that wakes
// at its second. Never before now.
uint32_t nextdeadline(uint32_t now, uint32_t start, bool warned)
{
    const Session &s = session;
    int32_t elapsed = static_cast<int32_t>(now - start);
    int64_t left = static_cast<int64_t>(s.hangupsecs) - elapsed;
    if (!warned && static_cast<int64_t>(s.warnsecs) - elapsed < left)
        left = static_cast<int64_t>(s.warnsecs) - elapsed;
    if (!issysop()) {
        int32_t used = static_cast<int32_t>(now - s.starttime);
        int64_t over = static_cast<int64_t>(timeleft()) + 1 - used;
        if (over < left)
            left = over;
    }
    return now + static_cast<uint32_t>(left > 0 ? left : 0);
}

// One poll, as keypoll makes it, giving the whole key value: a pushed or
// typed key as the keyboard gave it (scan code << 8 | character), an extended
// key (character 0) at once, before the hot keys and the break, or 0 for no
// key, a hot key that ran, or a NUL. keypoll maps it to its one byte; the
// key reads give it as it is.
uint16_t pollkey(bool *dialog = nullptr)
{
    Session &s = session;
    uint16_t k;
    if (termstate.keyout != termstate.keyin) {
        k = termstate.keyring[termstate.keyout];
        termstate.keyout = static_cast<uint16_t>((termstate.keyout + 1) & 0xFF);
    } else if (!keywaiting()) {
        k = 0;
    } else {
        k = platform->getkey();
        if ((k & 0xFF) == 0) {
            if (k != 0)
                termstate.idlerun = 0;
            return k;
        }
    }

    uint8_t key = static_cast<uint8_t>(k & 0xFF);
    if (hotkeyrun(key)) {
        if (dialog)
            *dialog = true;
        return 0;
    }

    uint16_t result = k;
    if (key == 3)
        s.breakflag = 1;
    else if (s.breakflag)
        result = 3;
    if (result == 0 && s.multitasker)
        giveslice();
    if (result != 0)
        termstate.idlerun = 0;
    return result;
}

// What an idle pass of a key wait looks at: the time limit, the warning
// bells once a wait (or a row of timed-out keyreadms) has gone warnsecs
// without a key, and the carrier.
void idlelimits(int32_t elapsed, bool &warned)
{
    timecheck();
    if (elapsed >= static_cast<int32_t>(session.warnsecs) && !warned) {
        for (int i = 0; i < 5; i++)
            termputc('\a');
        warned = true;
    }
    carriercheck();
}

// keyread and keyreadms: keywait's loop with mode 0 over the whole key
// values, and for keyreadms a deadline of the millisecond clock, which the
// sleep of every pass is given as well. A row of keyreadms calls that gave 0
// keeps its inactivity count in the session (idlestart, idlewarned while
// idlerun is set), so that waiting in short steps never holds off the limit;
// a poll that gives a key ends the row.
uint16_t readkey(bool timed, int32_t ms)
{
    Session &s = session;
    if (termstate.ending)
        endafterhandler();
    termstate.linecount = 0;
    s.breakflag = 0;
    uint32_t start = clocknow();
    bool warned = false;
    if (timed && termstate.idlerun) {
        start = termstate.idlestart;
        warned = termstate.idlewarned != 0;
    }
    int64_t deadline = timed ? platform->msclock() + (ms > 0 ? ms : 0) : -1;
    for (;;) {
        uint32_t wake = nextdeadline(clocknow(), start, warned);
        if (timed)
            keywakems(wake, deadline);
        else
            keywakeat(wake);
        // The time a hot key's dialog took is no part of the timeout (it is
        // of the inactivity limit, counted from start).
        int64_t before = timed ? platform->msclock() : 0;
        bool dialog = false;
        uint16_t key = pollkey(&dialog);
        if (timed && dialog)
            deadline += platform->msclock() - before;
        int32_t elapsed = static_cast<int32_t>(clocknow() - start);
        // Either way out, keywakeat takes the timeout's deadline back, so
        // that no later slice sleeps to it.
        if (key != 0 && (key & 0xFF) != '\n') {
            keywakeat(wake);
            return key;
        }
        if (key == 0)
            idlelimits(elapsed, warned);
        if (elapsed >= static_cast<int32_t>(s.hangupsecs))
            endsession(END_INACTIVE);
        if (timed && key == 0 && platform->msclock() >= deadline) {
            keywakeat(wake);
            termstate.idlerun = 1;
            termstate.idlestart = start;
            termstate.idlewarned = warned;
            return 0;
        }
    }
}

}  // namespace

uint8_t keypoll(void)
{
    uint16_t k = pollkey();
    if ((k & 0xFF) == 0)
        return extendedkey(static_cast<uint8_t>(k >> 8));
    return static_cast<uint8_t>(k & 0xFF);
}

bool keypush(uint8_t key)
{
    uint16_t next = static_cast<uint16_t>((termstate.keyin + 1) & 0xFF);
    if (next == (termstate.keyout & 0xFF))
        return false;
    termstate.keyring[termstate.keyin & 0xFF] = key;
    termstate.keyin = next;
    return true;
}

uint8_t keywait(uint16_t mode)
{
    Session &s = session;
    if (termstate.ending)
        endafterhandler();
    termstate.linecount = 0;
    s.breakflag = 0;
    uint32_t start = clocknow();
    bool warned = false;
    for (;;) {
        keywakeat(nextdeadline(clocknow(), start, warned));
        uint8_t key = keypoll();
        int32_t elapsed = static_cast<int32_t>(clocknow() - start);
        if (key != 0) {
            bool ignored = ((mode & KW_DIGITS) && !digitkey(key) && !plainkey(key)) ||
                           ((mode & KW_LETTERS) && !letterkey(key) && !plainkey(key)) || key == '\n';
            if (!ignored) {
                if ((mode & KW_UPCASE) && key >= 'a' && key <= 'z')
                    key = static_cast<uint8_t>(key - 'a' + 'A');
                return key;
            }
        } else {
            idlelimits(elapsed, warned);
        }
        if (elapsed >= static_cast<int32_t>(s.hangupsecs))
            endsession(END_INACTIVE);
    }
}

uint16_t keyread(void)
{
    return readkey(false, 0);
}

uint16_t keyreadms(int32_t ms)
{
    return readkey(true, ms);
}

void timecheck(void)
{
    if (issysop())
        return;
    int32_t used = static_cast<int32_t>(clocknow() - session.starttime);
    if (used < 0 || static_cast<int64_t>(used) <= static_cast<int64_t>(timeleft()))
        return;
    endsession(END_TIMEUP);
}

void carriercheck(void)
{
    if (session.comport == 0)
        return;
    uint16_t word = platform->linestatus(session.linestatusaddr);
    if (!((word >> 8) & 0x80))
        endsession(END_CARRIER);
}

}  // namespace wendlow
