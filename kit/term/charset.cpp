// The caller's terminal's character set, kept in the session and passed to
// the platform, which alone translates (<wendlow/platform.h>): the kit
// itself writes and reads PC characters whatever the set.
#include <wendlow/term.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include "kit/term/lineview.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr int32_t PROBEMS = 1000;  // the wait for the terminal's answer

// Asks an ANSI terminal. The probe leaves the cursor at the start of the
// line it erased, which the output core takes as a new line.
uint8_t askterminal()
{
    Session &s = session;
    if (!(s.termflags & TERM_ANSI))
        return CS_CP437;
    conflush();
    uint8_t cs = platform->charprobe(PROBEMS);
    termstate.linelen = 0;
    lineviewreset(&termstate.lineview);
    return cs;
}

}  // namespace

uint8_t termcharset(uint8_t cs)
{
    Session &s = session;
    if (cs == CS_AUTO)
        cs = askterminal();
    if (cs != CS_CP437 && cs != CS_UTF8)
        return s.charset;
    s.charset = cs;
    platform->charset(cs);
    return cs;
}

}  // namespace wendlow
