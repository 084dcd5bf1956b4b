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
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>

using namespace wendlow;

namespace {

const char TITLE[] = "\1n\1h\1wBulletins\1n\1g, news from the sysop";
const char HELP[] = "\1n\1gUp and Down choose, Enter or a number reads, Q quits: ";

// The minute the corner shows, as hours * 60 + minutes; -1 before the first.
int shownminute = -1;
// Set by a hot key's dialog: the menu is drawn anew at the next chance.
bool menustale = false;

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

// The kit's dialogs for the hot keys, which the door's own call.
HotKeyFn kitnodelist, kitnodemsg;

// A dialog writes over the menu from where the cursor stood: once it has
// been read, the menu is drawn anew.
void nodelistdialog(void)
{
    kitnodelist();
    termpause();
    menustale = true;
}

void nodemsgdialog(void)
{
    kitnodemsg();
    termpause();
    menustale = true;
}

}  // namespace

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
    termputs(TITLE);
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

void wraphotkeys(void)
{
    kitnodelist = hotkeyfind(HK_NODELIST);
    kitnodemsg = hotkeyfind(HK_NODEMSG);
    if (kitnodelist)
        hotkeyset(HK_NODELIST, nodelistdialog, 0);
    if (kitnodemsg) {
        hotkeyset(HK_NODEMSG, nodemsgdialog, HKF_ALONE);
        hotkeyset(HK_NODEMSG2, nodemsgdialog, HKF_ALONE);
    }
}

void menurun(const Board &board)
{
    int chosen = 0;
    menustale = false;
    menudraw(board, chosen);
    for (;;) {
        uint16_t key = keyreadms(TICKMS);
        if (menustale) {
            menustale = false;
            menudraw(board, chosen);
        }
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        int to = chosen;
        if (key == 0) {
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
        }
        if (ch == '\r' || (ch >= '1' && ch < '1' + board.count)) {
            bulletinshow(board, chosen);
            menudraw(board, chosen);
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
    wraphotkeys();
    menurun(board);
    termattr(7);
    termclear();
    platexit(0);
}
