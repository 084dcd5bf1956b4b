// The line view: a model of what the caller's terminal shows on the current
// output line, which the output core keeps beside linebuf.
//
// linebuf holds the bytes of the line less those that backspaces took back.
// Replayed, that shows the line again as long as its bytes are whole; but a
// backspace after an escape sequence takes back the sequence's last byte (the
// terminal only moved its cursor), and a line of more than 512 bytes starts
// over in the buffer. The view follows the bytes as a terminal does: one
// character a column on a line of 80 columns (for a door that asked for the
// caller's screen size, of its screencols, up to VIEWCOLSMAX), the cursor, the attribute of each
// character (and of each erased column: a terminal erases in the background
// in force), and the escape sequences that the kit itself sends (SGR, cursor
// right and left, erase in line and to the end of the screen, save and
// restore of the cursor, clear screen and its cursor home; termgoto starts
// the view afresh with lineviewplace). Anything else (another sequence, a
// control character the terminal may show or act on, a character beyond the
// last column) makes the view lost: it no longer knows what the caller sees.
//
// The view also marks which bytes of linebuf belong to escape sequences, so
// that it knows when a backspace cut one (VIEW_CUT).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/term/state.h"

namespace wendlow {

enum : uint8_t {
    VIEW_ESC = 0x01,    // an escape sequence went out on the line
    VIEW_LOST = 0x02,   // something went out that the view does not follow
    VIEW_CUT = 0x04,    // a backspace took back a byte of a sequence in linebuf
    VIEW_CLEAR = 0x08,  // the screen was cleared on the line: a redraw must
                        // not send the line's bytes again
};

// A new line: nothing shown, the cursor in the first column, nothing
// pending; the attribute in force stays.
void lineviewreset(LineView *v);
// A byte that went out and that linebuf stored at index.
void lineviewstore(LineView *v, int index, uint8_t ch);
// The n bytes of run, none of them a control byte (below 0x20, or DEL),
// stored at index and on as lineviewstore takes them one after another: a
// run of printable characters at once.
void lineviewstorerun(LineView *v, int index, const uint8_t *run, size_t n);
// A backspace that went out; index is the place of linebuf it took back, or
// -1 when linebuf was empty.
void lineviewbackspace(LineView *v, int index);
// The cursor was put in column col (from 0) of a row that the view knows
// nothing else of, after lineviewreset: the columns left of it are unknown,
// and a redraw reaches the column with a cursor move. A column past the
// view's makes it lost.
void lineviewplace(LineView *v, int col);
// The cursor's column (0 to the view's width, which is waiting after the
// last character of a full line), or -1 when the view has lost it.
int lineviewcolumn(const LineView *v);
// The columns the view follows.
int lineviewwidth(const LineView *v);
// Whether linebuf, replayed, would send part of an escape sequence: a
// backspace took back a byte of one, or the last one is unfinished.
bool lineviewcut(const LineView *v);
// Whether both views are followed and show the same characters, attributes,
// cursor column and attribute in force (a space on a black background shows
// as much as an empty column).
bool lineviewsame(const LineView *a, const LineView *b);
// What linebuf's len bytes show when they are written from the first column
// of a fresh line in attribute attr (the hot-key frame's replay), into *v.
void lineviewreplay(LineView *v, const char *line, int len, uint8_t attr);
// Writes, from the first column of a fresh line, what v shows, through the
// output core (termattr, termputc, cursor moves), and leaves the cursor in
// v's column. v must be followed (not VIEW_LOST).
void lineviewdraw(const LineView *v);
// Takes every escape sequence out of the NUL-terminated line but the whole
// SGR sequences (attributes only), in place. A sequence that a byte breaks
// goes up to that byte; one left unfinished at the end goes whole. A clear
// screen (ESC [ 2 J) takes the text before it out as well, which it wiped.
void keepattrsequences(char *line);

}  // namespace wendlow
