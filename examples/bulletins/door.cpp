// The door's screens: the menu, the time in its corner, a bulletin, and the
// keys that move between them.
//
// Exit codes: 0 when the caller quits, when there are no bulletins, on a
// terminal without ANSI, and when the kit ends the session at a key wait
// (time up, 300 seconds without a key, the carrier lost) or finds SBBSNODE
// unset; 1 when BULLETIN.LST is there but cannot be read, or when the
// kit's start-up fails (XTRN.DAT, INTRSBBS.DAT, NODE.DAB or USER\NAME.DAT
// cannot be opened, memory runs out, SBBSNODE is too long).
#include "bulletins.h"

#include <cstdio>

#include <wendlow/keys.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>

using namespace wendlow;

namespace {

// The title names the caller (the alias, as every drop file gives it).
const char TITLE[] = "\1n\1h\1wBulletins\1n\1g, news from the sysop for \1h%s";
const char HELP[] = "\1n\1gUp and Down choose, Enter or a number reads, Q quits: ";

// The minute the corner shows, as hours * 60 + minutes; -1 before the first.
int shownminute = -1;

int helprow(const Board &board)
{
    return FIRSTROW + board.count + 1;
}

void park(const Board &board)
{
    termgoto(helprow(board), visiblelen(HELP) + 1);
}

// A Ctrl-C at a pause (after a bulletin, in a hot key's dialog) sets
// breakflag, and until the next key wait the kit writes nothing through
// termputs: neither the pause's erasing of its prompt and its colour, nor a
// new screen. The menu is a new screen, drawn whole: the break is over, and
// the terminal, which the pause left in its red, is reset; termattr then
// sends the reset too unless the kit already takes the attribute for 7, so
// the two agree on 7.
void breakover(void)
{
    if (!session.breakflag)
        return;
    session.breakflag = 0;
    termputsraw("\x1b[0m");
    termattr(7);
}

// What the menu shows, for the kit's calls back into the door: the redraw
// after a hot key's dialog and the end screen. Null while the door shows a
// screen of another kind (a bulletin, node messages), where the kit's own
// redraw of the line serves.
const Board *shownboard = nullptr;
int shownchosen = 0;

void menuredraw(void)
{
    if (shownboard)
        menudraw(*shownboard, shownchosen);
}

// Leaves the menu for a screen of another kind, and comes back to it.
void offmenu(void)
{
    redrawset(nullptr);
}

void onmenu(const Board &board, int chosen)
{
    shownboard = &board;
    shownchosen = chosen;
    redrawset(menuredraw);
    menudraw(board, chosen);
}

// The node messages sent to this node, on a screen of their own, then the
// menu again.
void messagesshow(const Board &board, int chosen)
{
    offmenu();
    termattr(7);
    termclear();
    nodemsgshow();
    termputs("\1n\n");
    termpause();
    onmenu(board, chosen);
}

}  // namespace

void menuend(uint8_t why)
{
    redrawset(nullptr);
    if (why == END_CARRIER)
        return;
    termattr(7);
    termclear();
    termgoto(ENDROW, 1);
    const char *text = why == END_TIMEUP ? "\1h\1wYour time is up, goodbye!" : "\1h\1wNo key for too long, goodbye!";
    termfield(text, 79, FIELD_CENTRE);
}

void menurow(const Board &board, int i, bool chosen)
{
    termgoto(FIRSTROW + i, 1);
    termprintf("\1n  \1h\1y%d  %s%-*s\1n", i + 1, chosen ? "\1h\1w\0014" : "\1n\1c", TITLEMAX, board.items[i].title);
    park(board);
}

void menuclock(const Board &board, bool force)
{
    PlatTime t;
    platform->localtime(platform->now(), &t);
    int minute = t.hour * 60 + t.minute;
    if (!force && minute == shownminute)
        return;
    shownminute = minute;
    termgoto(1, CLOCKCOL);
    termprintf("\1n\1c%02d:%02d\1n", t.hour, t.minute);
    park(board);
}

void menudraw(const Board &board, int chosen)
{
    breakover();
    termattr(7);
    termclear();
    termgoto(1, 1);
    termprintf(TITLE, session.uname);
    for (int i = 0; i < board.count; i++)
        menurow(board, i, i == chosen);
    termgoto(helprow(board), 1);
    termputs(HELP);
    menuclock(board, true);
}

void bulletinshow(const Board &board, int i)
{
    char path[PATHSIZE];
    // datadir and a name of FILEMAX characters always fit PATHSIZE.
    if (!makepath(path, sizeof path, "%s%s", session.datadir, board.items[i].file))
        path[0] = '\0';
    termattr(7);
    termclear();
    termshowfile(path, SF_CODES);
    termputs("\1n\n");
    termpause();
}

void menurun(const Board &board)
{
    int chosen = 0;
    sessionendset(menuend);
    onmenu(board, chosen);
    for (;;) {
        uint16_t key = keyreadms(TICKMS);
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        int to = chosen;
        if (key == 0) {
            if (nodemsgwaiting())
                messagesshow(board, chosen);
            else
                menuclock(board, false);
            continue;
        }
        if (key == KEY_UP)
            to = chosen > 0 ? chosen - 1 : board.count - 1;
        else if (key == KEY_DOWN)
            to = chosen < board.count - 1 ? chosen + 1 : 0;
        else if (key == KEY_HOME)
            to = 0;
        else if (key == KEY_END)
            to = board.count - 1;
        else if (ch >= '1' && ch < '1' + board.count)
            to = ch - '1';
        else if (ch == 'q' || ch == 'Q' || ch == 0x1B)
            return;
        if (to != chosen) {
            menurow(board, chosen, false);
            menurow(board, to, true);
            chosen = to;
            shownchosen = chosen;
        }
        if (ch == '\r' || (ch >= '1' && ch < '1' + board.count)) {
            offmenu();
            bulletinshow(board, chosen);
            onmenu(board, chosen);
        }
    }
}

void doormain(int argc, char **argv)
{
    doorbegin(argc, argv, 1, nullptr);
    if (!(session.termflags & TERM_ANSI)) {
        termputs("The bulletins need an ANSI terminal.\n");
        platexit(0);
    }
    char path[PATHSIZE];
    listpath(path, sizeof path);
    Board board;
    ListResult r = listread(path, &board);
    if (r == LIST_UNREADABLE) {
        termprintf("\a\1h\1rCan't read %s.\1n\n", path);
        platexit(1);
    }
    if (board.count == 0) {
        termputs("\1n\1gThere are no bulletins.\1n\n");
        platexit(0);
    }
    menurun(board);
    redrawset(nullptr);
    sessionendset(nullptr);
    termattr(7);
    termclear();
    platexit(0);
}
