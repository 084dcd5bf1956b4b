// The program entry and the banner.
//
// SBBSNODE names the node directory; the first argument the user to inform.
// The kit's doorstart checks both and starts the session (the usage text is
// the door's own); the user number is read once it returns.
// Exit codes: 0 without SBBSNODE or without an argument, 1 on a start-up
// failure, then the scan's result (1 when tarvo.req was read, 0 when it could
// not be opened); 0 when a limit ends the session at a key wait; 3 when a
// consistency check fails.
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include "request.h"

using namespace wendlow;

int16_t notifyuser = 0;

namespace {

const char programversion[] = "Version 1.00 18/Sept/1994";

void usage()
{
    conprintf("\nWendlow Usage:  wendlow <User #>");
    conprintf("\n<User #> is the user to inform when requests are waiting.");
}

void banner()
{
    termprintf("\n\1Y\1HWendlow %s\1N", programversion);
    termprintf(" \1R\1H(XSDK v%s)\1N", kitversion);
    termputs("\n\1M\1HInforms a user of pending file requests.\1N");
    termputs("\n\1M\1HFree software; it comes with no warranty.\1N");
}

}  // namespace

int doormain(int argc, char **argv)
{
    doorstart(argc, argv, 2, usage);
    notifyuser = static_cast<int16_t>(decval(argv[1]));
    if (notifyuser <= 0)
        notifyuser = 1;
    banner();
    int code = scanrequests();
    platexit(code);
}
