// Layout: boxes, filled areas, text in a field, the status line.
//
// Everything goes through termgoto and the output core, so that the line
// view, the line count and the cursor's row follow what is drawn, and what
// breakflag says does not cut a drawing short (as termgoto's own bytes):
// a box half drawn would leave the screen in pieces, and an attribute that
// termattr took without sending it would leave curattr wrong. breakflag is
// held off while they draw and set again afterwards (holdbreak).
//
// Box characters, in the PC set:
//            corners (top left, top right, bottom left, bottom right)  across  down
//   single   0xDA 0xBF 0xC0 0xD9                                       0xC4    0xB3
//   double   0xC9 0xBB 0xC8 0xBC                                       0xCD    0xBA
//
// The box and the filled area are drawn row by row from the top, each row
// left to right, so that a terminal without ANSI, which termgoto moves only
// down and right, draws them too (blanks inside the box).
#include <wendlow/term.h>

#include <wendlow/session.h>
#include "kit/term/lineview.h"
#include "kit/term/output.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

struct BoxGlyphs {
    uint8_t topleft, topright, bottomleft, bottomright, across, down;
};

constexpr BoxGlyphs boxglyphs[] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
};

// The width of the caller's screen in columns, the one place that knows
// it: screencols once the drop file gave it or a door asked for the size
// (termscreensize), up to the widest screen the line view follows; until
// then the 80 columns the kit writes for.
int screenwidth()
{
    int cols = session.screencols;
    return cols == 0 ? VIEWCOLS : cols > VIEWCOLSMAX ? VIEWCOLSMAX : cols;
}

// The columns from col to the right edge of the screen, at most want.
int fitting(int col, int want)
{
    int room = screenwidth() - col + 1;
    return want < room ? want : room;
}

void repeat(uint8_t ch, int n)
{
    for (int i = 0; i < n; i++)
        termputc(ch);
}

// Writes text's characters up to cols of them, acting on its Ctrl-A codes
// (a code after the last character written is not acted on), and gives the
// number written.
int putcut(const char *text, int cols)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    while (*p != '\0' && n < cols) {
        if (*p == 1) {
            if (p[1] == '\0')
                break;
            termcode(p[1]);
            p += 2;
            continue;
        }
        termputc(*p++);
        n++;
    }
    return n;
}

// Clears breakflag for a drawing and gives what it was; givebreak sets it
// again when it was set before or came meanwhile.
bool holdbreak()
{
    bool was = session.breakflag != 0;
    session.breakflag = 0;
    return was;
}

void givebreak(bool was)
{
    if (was)
        session.breakflag = 1;
}

void drawfield(const char *text, int width, uint8_t align)
{
    if (width <= 0)
        return;
    int len = visiblelen(text);
    int pad = len < width ? width - len : 0;
    int before = align == FIELD_RIGHT ? pad : align == FIELD_CENTRE ? pad / 2 : 0;
    repeat(' ', before);
    int written = putcut(text, width);
    repeat(' ', width - before - written);
}

}  // namespace

void termbox(int row, int col, int height, int width, uint8_t style)
{
    width = fitting(col, width);
    if (height < 2 || width < 2)
        return;
    const BoxGlyphs &g = boxglyphs[style == BOX_DOUBLE ? 1 : 0];
    bool was = holdbreak();
    termgoto(row, col);
    termputc(g.topleft);
    repeat(g.across, width - 2);
    termputc(g.topright);
    for (int r = row + 1; r < row + height - 1; r++) {
        termgoto(r, col);
        termputc(g.down);
        termgoto(r, col + width - 1);
        termputc(g.down);
    }
    termgoto(row + height - 1, col);
    termputc(g.bottomleft);
    repeat(g.across, width - 2);
    termputc(g.bottomright);
    givebreak(was);
}

void termfill(int row, int col, int height, int width, uint8_t ch)
{
    width = fitting(col, width);
    for (int r = row; r < row + height && width > 0; r++) {
        termgoto(r, col);
        repeat(ch, width);
    }
}

void termfield(const char *text, int width, uint8_t align)
{
    bool was = holdbreak();
    drawfield(text, width, align);
    givebreak(was);
}

void termstatus(const char *text)
{
    Session &s = session;
    bool was = holdbreak();
    if (!(s.termflags & TERM_ANSI)) {
        // A terminal that cannot go back up gets the text on a line of its own.
        if (termstate.linelen != 0 || lineviewcolumn(&termstate.lineview) != 0)
            termputc('\n');
        putcut(text, screenwidth() - 1);
        termputc('\n');
        givebreak(was);
        return;
    }
    // The cursor goes back where it was (ESC [ s, ESC [ u), and so does the
    // kit's bookkeeping of it: the line being written, its view, the row and
    // the line count, which the status line's placement would start afresh.
    uint8_t attr = termstate.curattr;
    int16_t linelen = termstate.linelen;
    uint8_t lineattr = termstate.lineattr;
    LineView view = termstate.lineview;
    uint8_t row = termstate.cursorrow;
    int8_t count = termstate.linecount;
    char line[LINEBUFSIZE];
    for (int i = 0; i < LINEBUFSIZE; i++)
        line[i] = termstate.linebuf[i];
    termputsraw("\x1b[s");
    termgoto(bottomrow(), 1);
    // The last column stays empty: a character there makes some terminals
    // scroll the screen.
    drawfield(text, screenwidth() - 1, FIELD_LEFT);
    termattr(attr);
    termputsraw("\x1b[u");
    for (int i = 0; i < LINEBUFSIZE; i++)
        termstate.linebuf[i] = line[i];
    termstate.linelen = linelen;
    termstate.lineattr = lineattr;
    termstate.lineview = view;
    termstate.cursorrow = row;
    termstate.linecount = count;
    givebreak(was);
}

}  // namespace wendlow
