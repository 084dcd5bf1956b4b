// The door's screens: the title screen, the wall with its banner, the
// choice of adding a line or quitting, and the line editor for the new line.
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

const char CHOICE[] = "\1h\1w[A]\1n\1gdd a line or \1h\1w[Q]\1n\1guit: \1n";

// CR LF when the wall's last line has none, a name, a tab, a whole typed
// line and CR LF.
constexpr size_t ENTRYSIZE = 2 + sizeof(Session::uname) + TEXTMAX + 4;

void banner(void)
{
    termgoto(1, 1);
    termputs("\1n\1h\1wOne-liners\1n\1g, a wall that every node may write on\1n");
    termcleareol();
}

// A Ctrl-C at a pause sets breakflag, and until the next key wait the kit
// writes nothing through termputs: neither the pause's erasing of its prompt
// and its colour, nor a new screen. Before a new screen the break is over,
// and an ANSI terminal, which the pause left in its red, is reset; termattr
// then sends the reset too unless the kit already takes the attribute for
// 7, so the two agree on 7.
void breakover(void)
{
    if (!session.breakflag)
        return;
    session.breakflag = 0;
    if (session.termflags & TERM_ANSI) {
        termputsraw("\x1b[0m");
        termattr(7);
    }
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

bool wallsame(const Wall &a, const Wall &b)
{
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; i++)
        if (strcmp(a.entries[i].name, b.entries[i].name) != 0 || strcmp(a.entries[i].text, b.entries[i].text) != 0)
            return false;
    return true;
}

void wallshow(Wall *wall)
{
    char path[PATHSIZE];
    wallpath(path, sizeof path);
    bool readable = wallread(path, wall);
    for (int i = 0; i < WALLSHOWN; i++) {
        termgoto(WALLROW + i, 1);
        if (i == 0 && !readable)
            termprintf("\a\1h\1rCan't read %s.\1n", path);
        else if (i == 0 && wall->count == 0)
            termputs("\1n\1gThe wall is empty.\1n");
        else if (i < wall->count)
            termprintf("\1h\1y%s\1n: %s", wall->entries[i].name, wall->entries[i].text);
        termcleareol();
    }
}

uint16_t wallchoose(Wall *shown)
{
    termgoto(CHOICEROW, 1);
    termputs(CHOICE);
    termcleareol();
    for (;;) {
        uint16_t key = keyreadms(REFRESHMS);
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (ch == 'a' || ch == 'q')
            ch = static_cast<uint8_t>(ch - 'a' + 'A');
        if (ch == 'A' || ch == 'Q') {
            termputc(ch);
            termattr(7);
            termputc('\n');
            return ch;
        }
        if (key != 0)
            continue;
        char path[PATHSIZE];
        wallpath(path, sizeof path);
        Wall now;
        if (wallread(path, &now) && !wallsame(now, *shown)) {
            wallshow(shown);
            termgoto(CHOICEROW, visiblelen(CHOICE) + 1);
        }
    }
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
    WallEnd end = wallend(path);
    char entry[ENTRYSIZE];
    int n = snprintf(entry, sizeof entry, "%s%s\t%s\r\n", end == WALL_RUNSON ? "\r\n" : "", session.uname, text);
    // A wall that could not be opened to look at its end (another node kept
    // it the whole time) is not tried again: the caller heard of it once.
    AppendResult r = end == WALL_UNREADABLE ? AP_NOOPEN : nappend(path, entry, static_cast<size_t>(n));
    if (r == AP_NOOPEN)
        termprintf("\a\1h\1rCan't open %s to add your line.\1n\n", path);
    else if (r == AP_SHORTWRITE)
        termprintf("\a\1h\1rCan't write your line to %s; the wall is as it was.\1n\n", path);
}

void titleshow(void)
{
    char path[PATHSIZE];
    const char *name = session.termflags & TERM_ANSI ? "ONELINER.ANS" : "ONELINER.ASC";
    if (!makepath(path, sizeof path, "%s%s", session.datadir, name) || !fileexists(path))
        return;
    termclear();
    termshowfile(path, SF_CODES);
    termputs("\1n\n");
    termpause();
    breakover();
}

void doormain(int argc, char **argv)
{
    doorbegin(argc, argv, 1, nullptr);
    titleshow();
    termclear();
    banner();
    Wall wall;
    wallshow(&wall);
    for (;;) {
        if (wallchoose(&wall) == 'Q')
            break;
        termgoto(LINEROW, 1);
        termcleareos();
        walladd();
        wallshow(&wall);
    }
    platexit(0);
}
