// The door's screens: the banner, the wall, the choice of adding a line or
// quitting, and the line editor for the new line.
//
// Exit codes: 0 when the caller quits, and when the kit ends the session at
// a key wait (time up, 300 seconds without a key, the carrier lost) or finds
// SBBSNODE unset; 1 when the kit's start-up fails (XTRN.DAT, INTRSBBS.DAT,
// NODE.DAB or USER\NAME.DAT cannot be opened, memory runs out, SBBSNODE is
// too long).
#include "oneliners.h"

#include <cstdio>
#include <cstring>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>

using namespace wendlow;

namespace {

// CR LF when the wall's last line has none, a name, a tab, a whole typed
// line and CR LF.
constexpr size_t ENTRYSIZE = 2 + sizeof(Session::uname) + TEXTMAX + 4;

void banner(void)
{
    termputs("\1n\1h\1wOne-liners\1n\1g, a wall that every node may write on\1n\n");
}

// A if the caller adds a line, Q if the caller quits.
uint16_t choose(void)
{
    termputs("\n\1h\1w[A]\1n\1gdd a line or \1h\1w[Q]\1n\1guit: \1n");
    return keychoice("AQ", 0);
}

// Cuts trailing blanks; the length left.
size_t trimmed(char *text)
{
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return n;
}

}  // namespace

void wallshow(void)
{
    char path[PATHSIZE];
    wallpath(path, sizeof path);
    Wall wall;
    termputs("\n");
    if (!wallread(path, &wall))
        termprintf("\a\1h\1rCan't read %s.\1n\n", path);
    else if (wall.count == 0)
        termputs("\1n\1gThe wall is empty.\1n\n");
    for (int i = 0; i < wall.count; i++)
        termprintf("\1h\1y%s\1n: %s\n", wall.entries[i].name, wall.entries[i].text);
}

void walladd(void)
{
    char text[TEXTMAX + 1] = "";
    termputs("\1n\1gYour line: ");
    lineedit(text, TEXTMAX, LE_FIELD);
    if (trimmed(text) == 0) {
        termputs("\1n\1gNothing added.\1n\n");
        return;
    }
    char path[PATHSIZE];
    wallpath(path, sizeof path);
    char entry[ENTRYSIZE];
    int n = snprintf(entry, sizeof entry, "%s%s\t%s\r\n", wallended(path) ? "" : "\r\n", session.uname, text);
    AppendResult r = nappend(path, entry, static_cast<size_t>(n));
    if (r == AP_NOOPEN)
        termprintf("\a\1h\1rCan't open %s to add your line.\1n\n", path);
    else if (r == AP_SHORTWRITE)
        termprintf("\a\1h\1rCan't write your line to %s; the wall is as it was.\1n\n", path);
}

void doormain(int argc, char **argv)
{
    doorstart(argc, argv, 1, nullptr);
    banner();
    for (;;) {
        wallshow();
        if (choose() == 'Q')
            break;
        walladd();
    }
    platexit(0);
}
