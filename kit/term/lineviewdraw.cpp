// The line view drawn again (lineviewdraw), and the safe form of a line that
// it lost (keepattrsequences); what the view follows is in lineview.cpp.
//
// A drawing writes, from the first column, each character with its
// attribute; a gap is skipped with cursor-right (a terminal without ANSI
// gets spaces, and backspaces to go left); columns that were erased in a
// background colour are erased again in it from the first of each run, as
// the terminal erased them; then the cursor goes back to the view's column.
#include "kit/term/lineview.h"

#include <cstring>

#include <wendlow/term.h>

namespace wendlow {

namespace {

constexpr uint8_t ESCAPE = 0x1B;
constexpr uint8_t BELL = 0x07;

// A column erased in a background colour: it shows a blank of that colour.
bool colourerased(const LineView *v, int i)
{
    return v->text[i] == 0 && (v->attrs[i] & 0x70);
}

// Moves the cursor of a terminal that stands in column at (v's width: after
// the last character of a full line) to column to.
void moveto(const LineView *v, int at, int to, bool ansi)
{
    if (to < at) {
        int n = (at >= lineviewwidth(v) ? lineviewwidth(v) - 1 : at) - to;
        if (n <= 0)
            return;
        if (ansi) {
            termprintf("\x1b[%dD", n);
        } else {
            for (int i = 0; i < n; i++)
                termputc('\b');
        }
    } else if (to > at) {
        if (ansi) {
            termprintf("\x1b[%dC", to - at);
        } else {
            for (int i = at; i < to; i++)
                termputc(' ');
        }
    }
}

// The end of the escape sequence that begins at line[at] (an Escape): the
// index after its last byte. A byte that breaks it is not part of it; at the
// end of the line the sequence runs to the NUL.
size_t sequenceend(const char *line, size_t at)
{
    auto in = [&](size_t i, int lo, int hi) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        return c >= lo && c <= hi;
    };
    size_t i = at + 1;
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '[') {
        i++;
        while (in(i, 0x30, 0x3F))
            i++;
        while (in(i, 0x20, 0x2F))
            i++;
        return in(i, 0x40, 0x7E) ? i + 1 : i;
    }
    if (c == 'P' || c == ']' || c == 'X' || c == '^' || c == '_') {
        i++;
        while (line[i] != '\0' && line[i] != BELL && line[i] != ESCAPE)
            i++;
        if (line[i] == BELL)
            return i + 1;
        if (line[i] == ESCAPE && line[i + 1] == '\\')
            return i + 2;
        return i;
    }
    if (in(i, 0x20, 0x2F)) {
        while (in(i, 0x20, 0x2F))
            i++;
        return in(i, 0x30, 0x7E) ? i + 1 : i;
    }
    if (in(i, 0x30, 0x7E))
        return i + 1;
    return i;
}

bool wholesgr(const char *seq, size_t len)
{
    if (len < 3 || seq[1] != '[' || seq[len - 1] != 'm')
        return false;
    for (size_t i = 2; i + 1 < len; i++)
        if (!((seq[i] >= '0' && seq[i] <= '9') || seq[i] == ';'))
            return false;
    return true;
}

// What was kept of a line up to a clear screen, line[0..w): only its SGR
// sequences stay, since the clear wiped its text. Gives the new length.
size_t sgrsonly(char *line, size_t w)
{
    size_t r = 0, k = 0;
    while (r < w) {
        if (line[r] != ESCAPE) {
            r++;
            continue;
        }
        size_t end = sequenceend(line, r);  // a whole SGR sequence: only those were kept
        memmove(line + k, line + r, end - r);
        k += end - r;
        r = end;
    }
    return k;
}

// The columns from extent on, after the last character: from the first one
// erased in a colour, each run of one background is erased again from its
// start, as the terminal erased it (erase in line fills the rest of the line
// in the background in force, and a character in the last column could
// wrap). Gives the cursor's column.
int erasetail(const LineView *v, int extent)
{
    int col = extent;
    while (col < lineviewwidth(v) && !colourerased(v, col))
        col++;
    int at = extent;
    while (col < lineviewwidth(v)) {
        moveto(v, at, col, true);
        termattr(v->attrs[col]);
        termputs("\x1b[K");
        at = col;
        uint8_t background = v->attrs[col] & 0x70;
        while (col < lineviewwidth(v) && (v->attrs[col] & 0x70) == background)
            col++;
    }
    return at;
}

}  // namespace

void lineviewdraw(const LineView *v)
{
    bool ansi = session.termflags & TERM_ANSI;
    int extent = lineviewwidth(v);
    while (extent > 0 && v->text[extent - 1] == 0)
        extent--;
    // Without ANSI nothing was erased in a colour: a gap is only skipped.
    auto skipped = [&](int i) { return v->text[i] == 0 && !(ansi && colourerased(v, i)); };
    int col = 0;
    while (col < extent) {
        if (skipped(col)) {
            int run = col;
            while (skipped(run))
                run++;
            moveto(v, col, run, ansi);
            col = run;
            continue;
        }
        termattr(v->attrs[col]);
        termputc(v->text[col] ? v->text[col] : ' ');
        col++;
    }
    int at = ansi ? erasetail(v, extent) : extent;
    moveto(v, at, v->cursor, ansi);
}

void keepattrsequences(char *line)
{
    size_t r = 0, w = 0;
    while (line[r] != '\0') {
        if (line[r] != ESCAPE) {
            line[w++] = line[r++];
            continue;
        }
        size_t end = sequenceend(line, r);
        if (wholesgr(line + r, end - r)) {
            memmove(line + w, line + r, end - r);
            w += end - r;
        } else if (end - r == 4 && memcmp(line + r, "\x1b[2J", 4) == 0) {
            w = sgrsonly(line, w);
        }
        r = end;
    }
    line[w] = '\0';
}

}  // namespace wendlow
