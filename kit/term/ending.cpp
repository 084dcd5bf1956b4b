// The end of the session at a limit (the time, the inactivity, a lost
// carrier): the door's end handler, the limit's last message and the exit.
#include "kit/term/ending.h"

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/lineview.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

EndFn endhandler;  // the door's, registered with sessionendset

// The last message of a limit, as the door wendlow shows it (from where the
// cursor stands), and as the kit writes it after a door's end handler: on a
// line of its own, which the kit starts.
const char *endtext(uint8_t why, bool handled)
{
    switch (why) {
    case END_TIMEUP: return handled ? "\1_\1r\1hTime's up.\n" : "\1_\n\1r\1hTime's up.\n";
    case END_INACTIVE: return handled ? "Inactive too long.\r\n" : "\r\nInactive too long.\r\n";
    default: return "";  // a lost carrier ends without a word
    }
}

}  // namespace

// What follows a door's end handler: the limit's text on a fresh line and,
// on an ANSI terminal, the colours reset as the last output, so that the
// host's next screen does not come in the door's colours. The text goes
// out without the automatic pause, as in endsession.
void endafterhandler()
{
    Session &s = session;
    s.screenrows = 1;
    s.breakflag = 0;
    int col = lineviewcolumn(&termstate.lineview);
    if (col != 0 || termstate.linelen != 0)
        termputsraw("\r\n");
    termputs(endtext(termstate.ending, true));
    if (s.termflags & TERM_ANSI) {
        termputsraw("\x1b[0m");
        termstate.curattr = 7;
    }
    platexit(0);
}

// Ends the program at a limit. The message goes out without the automatic
// pause: on a screen of three rows or fewer it would fill the page by
// itself, and the pause's own key wait would end the session again from
// inside the message, recursing without end; on any screen a pause would
// only hold up a session that is over. A one-row screen has no automatic
// pause (output.cpp).
//
// A door's end handler runs first, once: termstate.ending holds the reason
// while it runs, so that the output core makes no pause, and a key wait or
// a limit met inside it ends the run at once (endafterhandler).
void endsession(uint8_t why)
{
    Session &s = session;
    if (termstate.ending)
        endafterhandler();
    EndFn fn = endhandler;
    if (!fn) {
        s.screenrows = 1;
        termputs(endtext(why, false));
        platexit(0);
    }
    endhandler = nullptr;
    termstate.ending = why;
    s.breakflag = 0;
    fn(why);
    endafterhandler();
}

void sessionendset(EndFn fn)
{
    endhandler = fn;
}

}  // namespace wendlow
