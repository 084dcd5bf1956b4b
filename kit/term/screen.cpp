// Cursor placement and erasures, through the output core.
//
// On an ANSI terminal:
//   termgoto(r, c)  ESC [ r ; c H   both numbers always written, in decimal
//   termcleareol    ESC [ K         the cursor stays
//   termcleareos    ESC [ J         the cursor stays
// The bytes go out whatever breakflag says (as termputsraw's do), so that
// the cursor always stands where the bookkeeping says.
//
// The bookkeeping of a placement. The output line starts afresh at the new
// place, as at a line feed: linebuf empties, and the line view knows the
// cursor's column and nothing else of the row (lineviewplace), so that a hot
// key's redraw shows what was written since from the same column, the
// columns before it skipped with a cursor move. The line count becomes the
// row less 1, as if the lines above had been written since a clear screen:
// the page pause comes when line feeds bring the cursor to the last row. On
// the last row (or past it) the count is that of the row above, so that the
// pause comes with the first line feed there and never at once: a door that
// writes a status line at the bottom gets no prompt in its way. Erasures
// change neither the line count nor the place.
//
// A terminal without ANSI only goes down (line feeds) and right (blanks).
// termgoto to a later row of the known one (cursorrow) writes line feeds and
// counts the row as above; to a place right of the cursor on its row, blanks.
// Any other place (an earlier row, an earlier column, or a row that is not
// known) ends the line, unless the cursor stands at the start of an empty
// one, and takes the new line as the row asked for; then blanks up to the
// column. Rows stop at the last one, columns at the 80th. The erasures do
// nothing there.
#include <wendlow/term.h>

#include <cstdio>

#include <wendlow/session.h>
#include "kit/term/lineview.h"
#include "kit/term/output.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr int PLACEMAX = 255;

int bounded(int v, int max)
{
    return v < 1 ? 1 : v > max ? max : v;
}

void emit(const char *bytes)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p != '\0'; p++)
        termemit(*p);
}

// The line count for the cursor on row: the pause comes when line feeds
// bring it to the last row, and at the first one from the last row itself.
// The count is 8 bits, as the pause's test is, so that a screen of more
// than 128 rows works out too. A screen of 0 or 1 rows keeps its count (it
// pauses only after 255 line feeds, or never).
void countfrom(int row)
{
    int rows = session.screenrows;
    if (rows < 2)
        return;
    int r = row < rows - 1 ? row : rows - 1;
    termstate.linecount = static_cast<int8_t>(static_cast<uint8_t>(r - 1));
}

void ansigoto(int row, int col)
{
    char seq[16];
    snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
    emit(seq);
    termstate.linelen = 0;
    termstate.lineattr = termstate.curattr;
    lineviewreset(&termstate.lineview);
    termstate.lineview.pen = termstate.curattr;
    lineviewplace(&termstate.lineview, col - 1);
    countfrom(row);
    termstate.cursorrow = static_cast<uint8_t>(row < bottomrow() ? row : bottomrow());
}

void dumbgoto(int row, int col)
{
    if (row > bottomrow())
        row = bottomrow();
    if (col > lineviewwidth(&termstate.lineview))
        col = lineviewwidth(&termstate.lineview);
    int at = lineviewcolumn(&termstate.lineview);
    if (termstate.cursorrow != 0 && row > termstate.cursorrow) {
        while (termstate.cursorrow < row)
            termemit('\n');
        countfrom(row);
        at = 0;
    } else if (!(termstate.cursorrow != 0 && row == termstate.cursorrow && at >= 0 && col - 1 >= at)) {
        if (termstate.linelen != 0 || at != 0)
            termputc('\n');
        termstate.cursorrow = static_cast<uint8_t>(row);
        at = 0;
    }
    for (int i = at; i < col - 1; i++)
        termputc(' ');
}

}  // namespace

void termgoto(int row, int col)
{
    row = bounded(row, PLACEMAX);
    col = bounded(col, PLACEMAX);
    if (session.termflags & TERM_ANSI)
        ansigoto(row, col);
    else
        dumbgoto(row, col);
}

void termcleareol(void)
{
    if (session.termflags & TERM_ANSI)
        termputsraw("\x1b[K");
}

void termcleareos(void)
{
    if (session.termflags & TERM_ANSI)
        termputsraw("\x1b[J");
}

}  // namespace wendlow
