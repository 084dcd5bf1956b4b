// One-liners: a wall of short lines that the callers of every node write on.
//
// The wall is ONELINER.TXT in the host's data directory, one entry a line:
//
//   name TAB text CR LF
//
// name is the caller's name as the drop file gives it (at most 25
// characters, never a tab), text the line the caller typed (1 to 50
// characters, no control character, no trailing blank). The file only ever
// grows: entries are appended, never changed or removed (a sysop may empty
// the file by hand). The door shows the last WALLSHOWN entries.
//
// Every node may show or add to the wall at the same time. The door reads
// the file through nopen as a reader (deny-write: readers together, no
// writer meanwhile) and adds an entry with nappend (deny-all, one write, cut
// back when it fails), so a reader never sees half an entry and two callers'
// entries never mix.
//
// What the door reads it takes as it comes, since other programs (or a
// sysop's editor) may write the file too: LF alone ends a line as CR LF
// does, a line without a tab is all text, empty lines are passed over, and
// control characters are left out when an entry is shown, so no line on
// the wall can move the caller's cursor or change colours. An entry added
// after a last line without its line end begins with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int WALLSHOWN = 10;      // entries shown
constexpr int16_t TEXTMAX = 50;    // characters of a typed line
constexpr int NAMEMAX = 25;        // characters of a name shown
constexpr size_t TAILSIZE = 8192;  // bytes read from the end of the file

// The screen: the banner on row 1, the entries on the WALLSHOWN rows from
// WALLROW, the choice on CHOICEROW, the line editor and what it says from
// LINEROW. While the caller sits at the choice the wall is read again after
// every REFRESHMS without a key, and drawn anew when it changed, so lines
// that callers on other nodes add show up by themselves.
constexpr int WALLROW = 3;
constexpr int CHOICEROW = WALLROW + WALLSHOWN + 1;
constexpr int LINEROW = CHOICEROW + 1;
constexpr int32_t REFRESHMS = 10000;

// The entries shown, oldest first; each field as it is shown (cut to its
// width, control characters left out).
struct WallEntry {
    char name[NAMEMAX + 1];
    char text[TEXTMAX + 1];
};
struct Wall {
    int count;
    WallEntry entries[WALLSHOWN];
};

// The path of the wall, <datadir>ONELINER.TXT.
void wallpath(char *out, size_t size);

// Reads the last WALLSHOWN entries of the wall into wall. Only the last
// TAILSIZE bytes of the file are read (and the byte before them); a line that
// begins before them is not shown. A missing file is an empty wall. False when
// the file exists but cannot be read (wall is then empty; nopen may have said
// why).
bool wallread(const char *path, Wall *wall);

// The entries of the last len bytes of the file, held in bytes; whole is
// true when they are the file from its first byte (else the piece up to the
// first line end may be the tail of a longer line, and is passed over).
void wallparse(const char *bytes, size_t len, bool whole, Wall *wall);

// How the wall ends, for an entry to be appended: WALL_RUNSON when its last
// line has no line end (another program wrote it so), and an entry
// appended as it is would run on in that line; WALL_ENDED for a wall that
// ends in a line end, is empty or missing, or whose last byte cannot be
// read; WALL_UNREADABLE when it is there but cannot be opened (another
// node kept it past nopen's retries, whose message the caller has seen).
// Looked at under the readers' share lock, so never in the middle of
// another node's append.
enum WallEnd { WALL_ENDED, WALL_RUNSON, WALL_UNREADABLE };
WallEnd wallend(const char *path);

// Whether two walls show the same entries.
bool wallsame(const Wall &a, const Wall &b);

// Reads the wall into *wall and draws it on its rows: every entry as
// "name: text", or on the first row that it is empty or cannot be read;
// the rest of each row erased.
void wallshow(Wall *wall);

// The choice of adding a line (A) or quitting (Q), on its row: gives the
// key, echoed, upper-cased. While it waits the wall is read again after
// every REFRESHMS without a key and drawn anew when it no longer shows
// *shown, which then holds the new wall.
uint16_t wallchoose(Wall *shown);

// Asks the caller for a line and adds it to the wall. An empty line (or
// one of blanks alone) adds nothing. Failures are shown, and the door goes
// on.
void walladd(void);

// The sysop's title screen, when the data directory holds one:
// ONELINER.ANS on an ANSI terminal, ONELINER.ASC on any other. Shown on a
// clear screen with its Ctrl-A codes acted on, then "[Hit a key]".
void titleshow(void);

// The whole door: start-up, the title screen, then the wall and the choice
// of adding a line or quitting, until the caller quits. Ends the process.
[[noreturn]] void doormain(int argc, char **argv);
