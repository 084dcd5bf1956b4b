// The line view (what it follows and why is in lineview.h); its drawing is in
// lineviewdraw.cpp.
//
// Escape sequences are read by their ECMA-48 form: CSI (Escape [, parameter
// bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E),
// Escape with intermediates and a final byte, two-byte escapes, and strings
// (Escape P, ], X, ^ or _ up to ST or a bell). The view acts on these CSI
// sequences, the ones the output core sends, and takes every other one as
// lost:
//   m  SGR 0, 1, 5, 22, 25, 30-37, 39, 40-47, 49
//   C  cursor right, stopping in the last column
//   D  cursor left, stopping in the first
//   K  erase to the end (0), from the start (1), the whole line (2)
//   s  save the cursor column      u  restore it
//   J  with 0: erase to the end of the screen, which on this line is
//      erasing to its end; with 2: clear the screen (the cursor goes home,
//      as ANSI-BBS terminals do)
//   H  without parameters, after a clear screen on the line: the cursor
//      home, to the top row that the clear left blank (termclear sends
//      both); anywhere else it goes to another row, which the view does not
//      follow
// Control characters: CR to the first column, backspace one left, tab to the
// next multiple of 8, bell nothing; every other one (and DEL) is lost.
// Columns: the view follows `width` of them, set at every reset: VIEWCOLS,
// or the caller's screencols up to VIEWCOLSMAX for a door that asked for
// its screen size (termscreensize), so a door that never asks sees the same
// 80 columns whatever the caller's window. A character in the last column
// leaves the cursor waiting there (cursor width); the next character would
// go to a new screen line, which
// the view does not follow. A cursor move from there starts from the last
// column.
#include "kit/term/lineview.h"

#include <cstring>

#include <wendlow/session.h>

namespace wendlow {

namespace {

enum : uint8_t { S_GROUND, S_ESC, S_ESCINTER, S_CSI, S_CSIODD, S_STRING, S_STRESC };

constexpr uint8_t ESCAPE = 0x1B;
constexpr uint8_t BELL = 0x07;
constexpr uint16_t PARAMCAP = 9999;

// The attribute colour of each ANSI colour digit (the mapping is its own
// inverse).
constexpr uint8_t colourof[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The columns followed; a view never reset (a session all zero) has
// VIEWCOLS.
int widthof(const LineView *v)
{
    return v->width ? v->width : VIEWCOLS;
}

void lose(LineView *v)
{
    v->flags |= VIEW_LOST;
}

// The cursor's column for a move: waiting after the last column counts as
// standing in it.
int column(const LineView *v)
{
    return v->cursor >= widthof(v) ? widthof(v) - 1 : v->cursor;
}

// The terminal erases in the background in force: an erased column keeps
// the pen as its attribute, so that one erased in a colour is drawn again in
// it.
void erase(LineView *v, int from, int to)
{
    for (int i = from; i < to; i++) {
        v->text[i] = 0;
        v->attrs[i] = v->pen;
    }
}

void print(LineView *v, uint8_t ch)
{
    if (v->cursor >= widthof(v)) {
        lose(v);
        return;
    }
    v->text[v->cursor] = ch;
    v->attrs[v->cursor] = v->pen;
    v->cursor++;
}

void control(LineView *v, uint8_t ch)
{
    switch (ch) {
    case '\r': v->cursor = 0; break;
    case BELL: break;
    case '\t': {
        int next = (column(v) / 8 + 1) * 8;
        v->cursor = static_cast<uint8_t>(next > widthof(v) - 1 ? widthof(v) - 1 : next);
        break;
    }
    default: lose(v); break;
    }
}

void sgr(LineView *v, uint16_t p)
{
    uint8_t a = v->pen;
    if (p == 0)
        a = 7;
    else if (p == 1)
        a |= 0x08;
    else if (p == 5)
        a |= 0x80;
    else if (p == 22)
        a &= static_cast<uint8_t>(~0x08);
    else if (p == 25)
        a &= static_cast<uint8_t>(~0x80);
    else if (p >= 30 && p <= 37)
        a = static_cast<uint8_t>((a & ~0x07) | colourof[p - 30]);
    else if (p == 39)
        a |= 0x07;
    else if (p >= 40 && p <= 47)
        a = static_cast<uint8_t>((a & ~0x70) | colourof[p - 40] << 4);
    else if (p == 49)
        a &= static_cast<uint8_t>(~0x70);
    else
        lose(v);
    v->pen = a;
}

// A complete CSI sequence without private markers or intermediates.
void csi(LineView *v, uint8_t final)
{
    int n = v->nparams;
    uint16_t p0 = n > 0 ? v->params[0] : 0;
    if (final == 'm') {
        if (n == 0)
            sgr(v, 0);
        for (int i = 0; i < n; i++)
            sgr(v, v->params[i]);
        return;
    }
    if (n > 1) {
        lose(v);
        return;
    }
    int col = column(v);
    int count = p0 == 0 ? 1 : p0;
    switch (final) {
    case 'C': v->cursor = static_cast<uint8_t>(col + count > widthof(v) - 1 ? widthof(v) - 1 : col + count); break;
    case 'D': v->cursor = static_cast<uint8_t>(col - count < 0 ? 0 : col - count); break;
    case 'K':
        if (p0 == 0)
            erase(v, col, widthof(v));
        else if (p0 == 1)
            erase(v, 0, col + 1);
        else if (p0 == 2)
            erase(v, 0, widthof(v));
        else
            lose(v);
        v->cursor = static_cast<uint8_t>(col);
        break;
    case 's':
        if (n == 0)
            v->savedcol = static_cast<uint8_t>(col);
        else
            lose(v);
        break;
    case 'u':
        if (n == 0)
            v->cursor = v->savedcol;
        else
            lose(v);
        break;
    case 'J':
        if (p0 == 0) {
            erase(v, col, widthof(v));
            v->cursor = static_cast<uint8_t>(col);
        } else if (p0 == 2) {
            erase(v, 0, widthof(v));
            v->cursor = 0;
            v->flags |= VIEW_CLEAR;
        } else {
            lose(v);
        }
        break;
    case 'H':
        if (n == 0 && (v->flags & VIEW_CLEAR))
            v->cursor = 0;
        else
            lose(v);
        break;
    default: lose(v); break;
    }
}

void csiparam(LineView *v, uint8_t ch)
{
    if (ch >= '0' && ch <= '9') {
        if (v->nparams == 0) {
            v->nparams = 1;
            v->params[0] = 0;
        }
        uint16_t &p = v->params[v->nparams - 1];
        if (p < PARAMCAP)
            p = static_cast<uint16_t>(p * 10 + (ch - '0'));
        return;
    }
    if (ch == ';') {
        if (v->nparams == 0) {
            v->nparams = 1;
            v->params[0] = 0;
        }
        if (v->nparams == VIEWPARAMS) {
            v->state = S_CSIODD;
            return;
        }
        v->params[v->nparams++] = 0;
        return;
    }
    v->state = S_CSIODD;  // a private marker or a sub-parameter
}

bool step(LineView *v, uint8_t ch);

// A byte that cannot stand in the sequence being read ends it; the byte
// then goes out as if on its own.
bool breakon(LineView *v, uint8_t ch)
{
    lose(v);
    v->state = S_GROUND;
    return step(v, ch);
}

// Follows one byte; true when it belongs to an escape sequence.
bool step(LineView *v, uint8_t ch)
{
    switch (v->state) {
    case S_GROUND:
        if (ch == ESCAPE) {
            v->flags |= VIEW_ESC;
            v->state = S_ESC;
            return true;
        }
        if (ch < 0x20 || ch == 0x7F)
            control(v, ch);
        else
            print(v, ch);
        return false;
    case S_ESC:
        if (ch == '[') {
            v->state = S_CSI;
            v->nparams = 0;
        } else if (ch == 'P' || ch == ']' || ch == 'X' || ch == '^' || ch == '_') {
            v->state = S_STRING;
            lose(v);
        } else if (ch >= 0x20 && ch <= 0x2F) {
            v->state = S_ESCINTER;
            lose(v);
        } else if (ch >= 0x30 && ch <= 0x7E) {
            v->state = S_GROUND;
            lose(v);
        } else {
            return breakon(v, ch);
        }
        return true;
    case S_ESCINTER:
        if (ch >= 0x20 && ch <= 0x2F)
            return true;
        if (ch >= 0x30 && ch <= 0x7E) {
            v->state = S_GROUND;
            return true;
        }
        return breakon(v, ch);
    case S_CSI:
    case S_CSIODD:
        if (ch >= 0x30 && ch <= 0x3F) {
            if (v->state == S_CSI)
                csiparam(v, ch);
            return true;
        }
        if (ch >= 0x20 && ch <= 0x2F) {
            v->state = S_CSIODD;
            return true;
        }
        if (ch >= 0x40 && ch <= 0x7E) {
            if (v->state == S_CSI)
                csi(v, ch);
            else
                lose(v);
            v->state = S_GROUND;
            return true;
        }
        return breakon(v, ch);
    case S_STRING:
        if (ch == ESCAPE)
            v->state = S_STRESC;
        else if (ch == BELL)
            v->state = S_GROUND;
        return true;
    case S_STRESC:
        if (ch == '\\') {
            v->state = S_GROUND;
            return true;
        }
        v->state = S_ESC;
        return step(v, ch);
    default:
        v->state = S_GROUND;
        lose(v);
        return false;
    }
}

bool marked(const LineView *v, int index)
{
    return v->marks[index / 8] & (1u << (index % 8));
}

void mark(LineView *v, int index, bool on)
{
    uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
    if (on)
        v->marks[index / 8] |= bit;
    else
        v->marks[index / 8] &= static_cast<uint8_t>(~bit);
}

// A column that looks empty: nothing written, or a space, on a black
// background (the rub-out "\b \b" leaves a space where linebuf holds
// nothing).
bool blank(const LineView *v, int i)
{
    return (v->text[i] == 0 || v->text[i] == ' ') && !(v->attrs[i] & 0x70);
}

bool validindex(int index)
{
    return index >= 0 && index < LINEBUFSIZE;
}

}  // namespace

void lineviewreset(LineView *v)
{
    int cols = session.screencols;
    v->width = static_cast<uint8_t>(cols == 0 ? VIEWCOLS : cols > VIEWCOLSMAX ? VIEWCOLSMAX : cols);
    // Only the columns followed are ever looked at: those are cleared (a
    // line feed resets the view, every line of a long listing).
    memset(v->text, 0, v->width);
    memset(v->attrs, 0, v->width);
    v->cursor = 0;
    v->savedcol = 0;
    v->flags = 0;
    v->state = S_GROUND;
    v->nparams = 0;
}

void lineviewstore(LineView *v, int index, uint8_t ch)
{
    bool inseq = step(v, ch);
    if (validindex(index))
        mark(v, index, inseq);
}

namespace {

// Marks linebuf's places from to to (the part of them within linebuf) as no
// sequence's: the bits one by one up to a whole byte of marks, whole bytes
// at once.
void unmark(LineView *v, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to > LINEBUFSIZE)
        to = LINEBUFSIZE;
    while (from < to && from % 8 != 0)
        mark(v, from++, false);
    if (to - from >= 8) {
        memset(v->marks + from / 8, 0, static_cast<size_t>((to - from) / 8));
        from += (to - from) / 8 * 8;
    }
    while (from < to)
        mark(v, from++, false);
}

// A run of printable bytes outside a sequence, as step() takes them one by
// one: each goes into its column and is marked as no sequence's; one past
// the last column makes the view lost.
void storeprintable(LineView *v, int index, const uint8_t *run, size_t n)
{
    int room = widthof(v) - v->cursor;
    size_t shown = room <= 0 ? 0 : static_cast<size_t>(room) < n ? static_cast<size_t>(room) : n;
    memcpy(v->text + v->cursor, run, shown);
    memset(v->attrs + v->cursor, v->pen, shown);
    v->cursor = static_cast<uint8_t>(v->cursor + shown);
    if (shown < n)
        lose(v);
    unmark(v, index, index + static_cast<int>(n));
}

}  // namespace

void lineviewstorerun(LineView *v, int index, const uint8_t *run, size_t n)
{
    // Inside a sequence each byte goes through the parser, until one ends
    // it; printable bytes leave the parser where it is after that.
    size_t i = 0;
    for (; i < n && v->state != S_GROUND; i++)
        lineviewstore(v, index + static_cast<int>(i), run[i]);
    if (i < n)
        storeprintable(v, index + static_cast<int>(i), run + i, n - i);
}

void lineviewbackspace(LineView *v, int index)
{
    if (validindex(index) && marked(v, index))
        v->flags |= VIEW_CUT;
    if (v->state != S_GROUND) {
        lose(v);
        return;
    }
    int col = column(v);
    v->cursor = static_cast<uint8_t>(col > 0 ? col - 1 : 0);
}

void lineviewplace(LineView *v, int col)
{
    v->flags |= VIEW_ESC;
    if (col < 0 || col >= widthof(v))
        lose(v);
    else
        v->cursor = static_cast<uint8_t>(col);
}

int lineviewcolumn(const LineView *v)
{
    if ((v->flags & VIEW_LOST) || v->state != S_GROUND)
        return -1;
    return v->cursor;
}

int lineviewwidth(const LineView *v)
{
    return widthof(v);
}

bool lineviewcut(const LineView *v)
{
    return (v->flags & VIEW_CUT) || v->state != S_GROUND;
}

bool lineviewsame(const LineView *a, const LineView *b)
{
    if ((a->flags | b->flags) & VIEW_LOST)
        return false;
    if (a->state != S_GROUND || b->state != S_GROUND)
        return false;
    if (a->cursor != b->cursor || a->pen != b->pen || widthof(a) != widthof(b))
        return false;
    for (int i = 0; i < widthof(a); i++) {
        if (blank(a, i) && blank(b, i))
            continue;
        if (a->text[i] != b->text[i] || a->attrs[i] != b->attrs[i])
            return false;
    }
    return true;
}

void lineviewreplay(LineView *v, const char *line, int len, uint8_t attr)
{
    lineviewreset(v);
    v->pen = attr;
    for (int i = 0; i < len; i++) {
        // The replay is a NUL-terminated string: it ends at a NUL byte.
        if (line[i] == '\0') {
            lose(v);
            break;
        }
        lineviewstore(v, i, static_cast<uint8_t>(line[i]));
    }
}

}  // namespace wendlow
