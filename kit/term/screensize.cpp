// The caller's screen size, for a door that asks (<wendlow/term.h>): the
// drop file's rows and columns first, then the window the connection
// knows, then on an ANSI terminal what the terminal answers to the size
// probe, then 80 by 24. A door has asked once screencols is known (not 0):
// the session is all the state there is.
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>

#include "kit/term/lineview.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr int32_t PROBEMS = 1000;  // the wait for the terminal's answer

uint32_t changeseen = 0;  // the window's count at the last look

uint8_t rowsof(uint16_t rows)
{
    return static_cast<uint8_t>(rows > 255 ? 255 : rows);
}

// Whether the drop file gave the rows: XTRN.DAT always does (line 11, where
// 0 counts as none here), the other formats where the session's dropgiven
// says so; a reader's default of 24 rows is no size of the caller's.
bool rowsgiven()
{
    return (session.dropgiven & DG_ROWS) && session.screenrows != 0;
}

// Fills what the drop file did not give from cols and rows, else 80 by 24.
void takesize(uint16_t cols, uint16_t rows)
{
    if (!rowsgiven())
        session.screenrows = rows > 0 ? rowsof(rows) : 24;
    if (session.screencols == 0)
        session.screencols = cols > 0 ? cols : 80;
}

bool needsize(uint16_t cols, uint16_t rows)
{
    return (!rowsgiven() && rows == 0) || (session.screencols == 0 && cols == 0);
}

}  // namespace

void termscreensize(void)
{
    uint16_t cols = 0, rows = 0;
    changeseen = platform->window(&cols, &rows);
    if (needsize(cols, rows) && (session.termflags & TERM_ANSI)) {
        uint16_t pc = 0, pr = 0;
        conflush();
        platform->screenprobe(PROBEMS, false, &pc, &pr);
        if (cols == 0)
            cols = pc;
        if (rows == 0)
            rows = pr;
    }
    takesize(cols, rows);
}

uint8_t termcharsetandsize(void)
{
    Session &s = session;
    uint16_t cols = 0, rows = 0;
    changeseen = platform->window(&cols, &rows);
    if (!(s.termflags & TERM_ANSI)) {
        takesize(cols, rows);
        return termcharset(CS_CP437);
    }
    conflush();
    uint8_t cs;
    if (needsize(cols, rows)) {
        uint16_t pc = 0, pr = 0;
        cs = platform->screenprobe(PROBEMS, true, &pc, &pr);
        if (cols == 0)
            cols = pc;
        if (rows == 0)
            rows = pr;
    } else {
        cs = platform->charprobe(PROBEMS);
    }
    // The set's probe leaves the cursor at the start of the line it erased,
    // the first one that the caller's columns hold.
    takesize(cols, rows);
    termstate.linelen = 0;
    lineviewreset(&termstate.lineview);
    s.charset = cs;
    platform->charset(cs);
    return cs;
}

bool termscreenchanged(void)
{
    if (session.screencols == 0)
        return false;
    uint16_t cols = 0, rows = 0;
    uint32_t count = platform->window(&cols, &rows);
    if (count == changeseen)
        return false;
    changeseen = count;
    if (rows > 0)
        session.screenrows = rowsof(rows);
    if (cols > 0)
        session.screencols = cols;
    return true;
}

}  // namespace wendlow
