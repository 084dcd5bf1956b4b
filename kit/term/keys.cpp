// Key polling, hot keys and the limits of a key wait.
//
// The hot keys and their frame are in hotkeys.cpp; the key poll asks for a
// key, and the idle pass gives the time slice away, through kit/wait. Before
// every poll the key wait tells kit/wait the next second at which one of its
// limits has something to do (nextdeadline), so that the slice, which sleeps
// until a key or that second, never sleeps past a limit.
#include <wendlow/keys.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/hotkeys.h"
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

// Ends the program with the last message of a limit. The message goes out
// without the automatic pause: on a screen of three rows or fewer it would
// fill the page by itself, and the pause's own key wait would end the session
// again from inside the message, recursing without end; on any screen a pause
// would only hold up a session that is over. A one-row screen has no
// automatic pause (output.cpp).
[[noreturn]] void endsession(const char *message)
{
    session.screenrows = 1;
    termputs(message);
    platexit(0);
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
        int64_t over = static_cast<int64_t>(s.timelimit) + 1 - used;
        if (over < left)
            left = over;
    }
    return now + static_cast<uint32_t>(left > 0 ? left : 0);
}

}  // namespace

uint8_t keypoll(void)
{
    Session &s = session;
    uint8_t key;
    if (s.keyout != s.keyin) {
        key = s.keyring[s.keyout];
        s.keyout = static_cast<uint16_t>((s.keyout + 1) & 0xFF);
    } else if (!keywaiting()) {
        key = 0;
    } else {
        uint16_t k = platform->getkey();
        key = static_cast<uint8_t>(k & 0xFF);
        if (key == 0)
            return extendedkey(static_cast<uint8_t>(k >> 8));
    }

    if (hotkeyrun(key))
        return 0;

    uint8_t result = key;
    if (key == 3)
        s.breakflag = 1;
    else if (s.breakflag)
        result = 3;
    if (result == 0 && s.multitasker)
        giveslice();
    return result;
}

bool keypush(uint8_t key)
{
    Session &s = session;
    uint16_t next = static_cast<uint16_t>((s.keyin + 1) & 0xFF);
    if (next == (s.keyout & 0xFF))
        return false;
    s.keyring[s.keyin & 0xFF] = key;
    s.keyin = next;
    return true;
}

uint8_t keywait(uint16_t mode)
{
    Session &s = session;
    s.linecount = 0;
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
            timecheck();
            if (elapsed >= static_cast<int32_t>(s.warnsecs) && !warned) {
                for (int i = 0; i < 5; i++)
                    termputc('\a');
                warned = true;
            }
            carriercheck();
        }
        if (elapsed >= static_cast<int32_t>(s.hangupsecs))
            endsession("\r\nInactive too long.\r\n");
    }
}

void timecheck(void)
{
    if (issysop())
        return;
    int32_t used = static_cast<int32_t>(clocknow() - session.starttime);
    if (used < 0 || used <= static_cast<int32_t>(session.timelimit))
        return;
    endsession("\1_\n\1r\1hTime's up.\n");
}

void carriercheck(void)
{
    if (session.comport == 0)
        return;
    uint16_t word = platform->linestatus(session.linestatusaddr);
    if (!((word >> 8) & 0x80))
        platexit(0);
}

}  // namespace wendlow
