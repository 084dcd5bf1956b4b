// The session start-up, in this order:
//   1  the console break handler (a break sets breakflag, never ends the run)
//   2  the multitasker probe
//   3  XTRN.DAT
//   4  INTRSBBS.DAT, when present: its first line replaces linestatusaddr,
//      then the file is deleted (it serves one run)
//   4a the caller's character set, from WENDLOW_CHARSET (termcharset):
//      unset, empty or "cp437" the PC set; "utf-8", "UTF-8" or "utf8" UTF-8;
//      "auto" asks an ANSI terminal; anything else is the PC set and one
//      line on standard error that names the value. After XTRN.DAT, which
//      tells whether the terminal takes ANSI, before anything is shown,
//      and before starttime, so that the probe's wait is not the caller's
//      time
//   5  starttime
//   6-11 the defaults; breakflag is cleared last, so a break during the
//      steps before is forgotten (and before the attribute reset of step 7,
//      which a pending break would keep from the terminal); the output limit
//      of the platform follows hangupsecs
//   12 NODE.DAB, open read/write with deny-none sharing for the whole run
//   13 the name length of USER\NAME.DAT: 25 when its 26th byte is CR, else 30
//   14 the default hot keys
#include <wendlow/start.h>

#include <cstdio>
#include <cstring>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/files/datafile.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

static_assert(PATHSIZE > DIRMAX + 16, "paths hold a directory and a file name");

void readintrsbbs()
{
    Session &s = session;
    char path[PATHSIZE];
    (void)makepath(path, sizeof path, "%sINTRSBBS.DAT", s.nodedir);  // fits: see above
    if (!fileexists(path))
        return;
    static Stream st;
    if (!sopen(&st, path, true)) {
        conprintf("Can't open %s\n", path);
        platexit(1);
    }
    // An empty file leaves the address of XTRN.DAT in place.
    char line[81];
    if (sgets(line, sizeof line, &st))
        s.linestatusaddr = decval(line);
    sclose(&st);
    platform->remove(path);
}

void opennodefile()
{
    Session &s = session;
    char path[PATHSIZE];
    int h = PF_FAILED;
    if (makepath(path, sizeof path, "%s%s", s.ctrldir, "NODE.DAB"))
        h = platform->open(path, OF_RDWR | OF_DENYNONE | OF_BINARY);
    if (h < 0) {
        termprintf("\r\n\aError opening %s\r\n", path);
        platexit(1);
    }
    s.nodefile = static_cast<int16_t>(h);
}

void probenamelen()
{
    Session &s = session;
    char path[PATHSIZE];
    int16_t h = dataopen(path, "USER\\NAME.DAT", OF_READ, conprintf, "\r\n\aError opening %s\r\n");
    if (h < 0)
        platexit(1);
    uint8_t head[30];
    memset(head, 0, sizeof head);
    platform->read(h, head, 26);
    platform->close(h);
    s.namelen = head[25] == '\r' ? 25 : 30;
}

// The character set that WENDLOW_CHARSET names, CS_AUTO among them.
uint8_t charsetnamed(const char *value)
{
    if (!value || !*value || strcmp(value, "cp437") == 0)
        return CS_CP437;
    if (strcmp(value, "utf-8") == 0 || strcmp(value, "UTF-8") == 0 || strcmp(value, "utf8") == 0)
        return CS_UTF8;
    if (strcmp(value, "auto") == 0)
        return CS_AUTO;
    // A value of any length is named by its start, so that the line ends.
    char msg[160];
    snprintf(msg, sizeof msg, "WENDLOW_CHARSET=%.64s is not cp437, utf-8 or auto: the PC character set is used\n",
             value);
    errputs(msg);
    return CS_CP437;
}

// Ctrl-U lists every node with a user on line, this node's own line first.
void listallnodes()
{
    nodelist(true);
}

}  // namespace

const char kitversion[] = "2.23";

int breakhandler(void)
{
    session.breakflag = 1;
    return 1;
}

void hotkeydefaults(void)
{
    hotkeyclear();
    if (!hostfiles())
        return;  // the dialogs need the host's node records and names
    // Three keys, none 0, in a table just emptied: each is set.
    (void)hotkeyset(HK_NODELIST, listallnodes, 0);
    (void)hotkeyset(HK_NODEMSG, nodemsgprompt, HKF_ALONE);
    (void)hotkeyset(HK_NODEMSG2, nodemsgprompt, HKF_ALONE);
}

bool fileexists(const char *path)
{
    return platform->findfile(path);
}

void sessioninit(void)
{
    Session &s = session;
    platform->setconsolebreak(breakhandler);
    s.multitasker = platform->mtprobe();
    if (hostfiles()) {  // else the drop file was read before (doorbegin)
        xtrnload();
        xtrncommon();
        readintrsbbs();
    }
    termcharset(charsetnamed(platform->getenv("WENDLOW_CHARSET")));
    s.starttime = static_cast<uint32_t>(platform->now());
    s.carryover[0] = '\0';
    // A break pressed so far is forgotten (step 11); forget it before the
    // attribute reset too, which the output core would otherwise swallow
    // while curattr became 7, leaving the terminal in the host's colours.
    s.breakflag = 0;
    termattr(7);
    s.hotkeyattr = 15;
    s.menuattr = 2;
    s.warnsecs = DEFAULTWARNSECS;
    s.hangupsecs = DEFAULTHANGUPSECS;
    platform->outlimit(s.hangupsecs);  // a caller who stops reading is gone too
    termstate.linecount = 0;
    termstate.screenfresh = 0;
    s.lastnode = 0;
    s.breakflag = 0;
    if (hostfiles()) {
        opennodefile();
        probenamelen();
    }
    hotkeydefaults();
}

}  // namespace wendlow
