// Bulletins: a full-screen menu of the sysop's bulletins, each a text or
// ANSI file that the door shows.
//
// The list is BULLETIN.LST in the host's data directory, one bulletin a
// line:
//
//   file TAB title CR LF
//
// file names the bulletin's file in the data directory ("BULL1.ANS", or
// "NEWS\WEEK.ANS" in a directory of it), at most FILEMAX characters; title
// is what the menu shows, cut to TITLEMAX characters with control
// characters left out. A line without a tab, with an empty file or title,
// or with a longer file name (which, cut, would name another file) is
// passed over; LF alone ends a line as CR LF does. The first BULLMAX
// bulletins are offered. The door only reads the list, whole, with nread
// (as a reader: no writer changes it meanwhile); only its first
// LISTSIZE bytes are read, and a line cut there is passed over.
//
// The screen, on an ANSI terminal only:
//
//   row 1          the title, and the time (HH:MM) from column CLOCKCOL
//   rows 3 to 11   one bulletin a row: its number and title, the chosen one
//                  in bright white on blue
//   2 rows below   the help line; the cursor waits at its end
//
// The door waits for keys with keyreadms, a second at a time, and puts the
// time right whenever the minute has changed. Up and Down move the bar
// (round from the last to the first and back), Home and End go to the first
// and the last; Enter shows the chosen bulletin and a digit shows its
// bulletin; Q or Escape ends the door. A bulletin is shown on a clear screen
// with termshowfile, its Ctrl-A codes acted on, and then "[Hit a key]";
// the menu is drawn anew afterwards. Node messages that another node sends
// are shown at the next second without a key, on a clear screen, then
// "[Hit a key]" and the menu.
//
// The kit calls back into the door (menurun registers both): after a hot
// key's dialog (Ctrl-U, Ctrl-P) it calls the menu's redraw, so the menu is
// whole again at once; when it ends the session at a limit it calls
// menuend first, which draws the end screen: a clear screen and, on row
// ENDROW, a line centred in 79 columns, "Your time is up, goodbye!" or "No
// key for too long, goodbye!" (nothing for a lost carrier, where no one
// sees it); the kit then writes its own text on the next line and resets
// the colours.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BULLMAX = 9;
constexpr int TITLEMAX = 40;
constexpr int FILEMAX = 64;
constexpr size_t LISTSIZE = 4096;
constexpr int32_t TICKMS = 1000;  // the wait for a key between looks at the time
constexpr int FIRSTROW = 3;       // the row of the first bulletin
constexpr int CLOCKCOL = 76;      // the column of the time
constexpr int ENDROW = 11;        // the row of the end screen's line

struct Bulletin {
    char file[FILEMAX + 1];
    char title[TITLEMAX + 1];
};
struct Board {
    int count;
    Bulletin items[BULLMAX];
};

// The path of the list, <datadir>BULLETIN.LST.
void listpath(char *out, size_t size);

// What listread found.
enum ListResult {
    LIST_READ,        // board holds the bulletins (perhaps none)
    LIST_NONE,        // there is no list file: no bulletins
    LIST_UNREADABLE,  // the file is there but cannot be read (nopen may have
                      // said why)
};
ListResult listread(const char *path, Board *board);
// The bulletins of the len bytes of a list.
void listparse(const char *bytes, size_t len, Board *board);

// The menu's screen: all of it, one bulletin's row, the time (drawn when
// force is set or the minute has changed since it was last drawn). Each
// leaves the cursor at the end of the help line.
void menudraw(const Board &board, int chosen);
void menurow(const Board &board, int i, bool chosen);
void menuclock(const Board &board, bool force);

// Shows bulletin i and waits for a key.
void bulletinshow(const Board &board, int i);

// The end screen, which the kit calls when it ends the session (why: an
// END_ code of <wendlow/keys.h>).
void menuend(uint8_t why);

// The menu's keys until Q or Escape, with the redraw and the end screen
// registered with the kit.
void menurun(const Board &board);

// The whole door: start-up, the list, the menu until the caller quits.
// Ends the process.
[[noreturn]] void doormain(int argc, char **argv);
