// The program entry and the banner.
//
// SBBSNODE names the node directory; the first argument the user to inform.
// Exit codes: 0 without SBBSNODE or without an argument, 1 on a start-up
// failure, then the scan's result (1 when tarvo.req was read, 0 when it could
// not be opened); 0 when a limit ends the session at a key wait; 3 when a
// consistency check fails.
#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include "app/request.h"

using namespace wendlow;

int16_t notifyuser = 0;

namespace {

const char programversion[] = "Version 1.00 18/Sept/1994";

// The node directory with its trailing separator. On a Linux host a trailing
// '/' serves as well as the DOS backslash, so nothing is added after one.
void setnodedir(const char *value)
{
    size_t n = strlen(value);
    bool separated = n > 0 && (value[n - 1] == '\\' || value[n - 1] == '/');
    if (n + (separated ? 0 : 1) > static_cast<size_t>(NODEDIRMAX)) {
        conprintf("\nSBBSNODE is too long: the node directory holds at most %d characters\n", NODEDIRMAX);
        platexit(1);
    }
    memcpy(session.nodedir, value, n);
    if (!separated)
        session.nodedir[n++] = '\\';
    session.nodedir[n] = '\0';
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
    const char *nodeenv = platform->getenv("SBBSNODE");
    if (!nodeenv) {
        conprintf("\nSBBSNODE environment variable must be set\n");
        platexit(0);
    }
    setnodedir(nodeenv);
    if (argc < 2) {
        conprintf("\nWendlow Usage:  wendlow <User #>");
        conprintf("\n<User #> is the user to inform when requests are waiting.");
        platexit(0);
    }
    notifyuser = static_cast<int16_t>(decval(argv[1]));
    if (notifyuser <= 0)
        notifyuser = 1;

    sessioninit();
    banner();
    int code = scanrequests();
    platexit(code);
}
