// The line editor.
//
// Keys (the local extended keys arrive as the same bytes, keys.cpp):
//   ^A  Ctrl-A code (LE_CODES, pos <= max - 3)   ^B/Home  start of line
//   ^D  delete to the next word                  ^E/End   end of text
//   ^F/Right  one right                          ^G  bell (LE_CODES)
//   BS  delete left        Tab  to the next multiple of 4
//   CR/Down  end           ^N  next word         ^R  redraw
//   ^V  centre and end     ^W  delete the word before the cursor
//   ^X  erase the line     ^Y  delete to the end of the line
//   Esc  ANSI cursor sequence (Esc [ C, Esc [ D; others swallowed)
//   ^\  previous word      ^]/Left  one left     ^_/Ins  insert mode
//   DEL/Del  delete at the cursor; with nothing there (the cursor at the end
//            of the text) delete left, as Backspace
// The cursor keys, ^Y, ^_ and Esc act only on an ANSI terminal; elsewhere the
// cursor always stands at the end of the text, so every deletion is "\b \b".
//
// DEL at the end of the text: most terminals send DEL for their Backspace
// key, and ANSI-BBS terminals send it for Delete. At the end of the text
// there is nothing to delete at the cursor, so there it deletes the
// character before it; everywhere else it deletes the one at the cursor.
//
// Limits: a line holds at most LINEMAX (<wendlow/lineedit.h>'s LINEEDITMAX)
// characters, bounded by the scratch area of lineredraw (LINEMAX + 2 bytes);
// a larger max is taken as LINEMAX, and a max of 0 or less reads no line at all. The working copy has 256 bytes and
// the caller's buffer max + 1; every text that comes in (carryover, a
// pre-filled buffer) is read no further than max characters. stripcodes
// works in place, on a text of any length.
//
// Centring keeps the Ctrl-A codes but pads by the visible length, so a line
// with codes could come out longer than max. The padding is cut instead: a
// centred line never has more than max characters, and a line with codes may
// stand a little left of the centre.
#include <wendlow/lineedit.h>

#include <cstring>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr int16_t LINEMAX = LINEEDITMAX;
constexpr int WORKSIZE = 256;

// The state of one call. Bytes of work from len on are left-overs of earlier
// text (or NULs) and mean nothing; work[WORKSIZE - 1] is never written, so the
// working copy always ends in a NUL somewhere.
struct Edit {
    char work[WORKSIZE];
    int16_t pos;
    int16_t len;
    int16_t max;
    uint16_t mode;
    bool insertmode;
};

enum StoreKind { STORE_CODE, STORE_BELL, STORE_TAB, STORE_PRINT };

bool ansi()
{
    return session.termflags & TERM_ANSI;
}

uint8_t upcase(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint8_t lowcase(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

bool isdigitkey(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool isletterkey(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The codes that survive stripcodes: those the output core acts on, less the
// cursor moves (0x7F and above).
bool validcode(uint8_t c)
{
    c = upcase(c);
    return c == '-' || c == '_' || (c >= '0' && c <= '7') || (c != '\0' && strchr("BCGHIKLMNPRWY", c) != nullptr);
}

// Storing a byte at the cursor, making room first in insert mode. The text
// that moves is shown again for a code or a printable key; a bell takes no
// column and a Tab shows its work at its end.
void storebyte(Edit &e, uint8_t ch, StoreKind kind)
{
    if (e.insertmode) {
        if (e.len < e.max) {
            e.len++;
            // The new place at the end shows as a blank until the text
            // moves into it; a left-over byte (a bell, a NUL) there would
            // throw the cursor out of step with pos.
            e.work[e.len - 1] = ' ';
        }
        for (int i = e.len - 1; i > e.pos; i--)
            e.work[i] = e.work[i - 1];
        bool switchedoff = false;
        if (e.pos == e.max - 1) {
            e.insertmode = false;
            switchedoff = true;
        }
        if (kind == STORE_CODE || kind == STORE_PRINT) {
            int n = e.len - e.pos;
            termprintfraw("%.*s", n, e.work + e.pos);
            termprintfraw("\x1b[%dD", n);
            if (kind == STORE_PRINT && switchedoff)
                termputs("  \b\b");
        }
    }
    e.work[e.pos++] = static_cast<char>(ch);
    termputc(ch);
}

void home(Edit &e)
{
    if (!ansi() || e.pos <= 0)
        return;
    termprintf("\x1b[%dD", e.pos);
    e.pos = 0;
}

void end(Edit &e)
{
    if (!ansi() || e.pos >= e.len)
        return;
    termprintf("\x1b[%dC", e.len - e.pos);
    e.pos = e.len;
}

void right(Edit &e)
{
    if (!ansi() || e.pos >= e.len)
        return;
    termputs("\x1b[C");
    e.pos++;
}

void left(Edit &e)
{
    if (!ansi() || e.pos <= 0)
        return;
    termputs("\x1b[D");
    e.pos--;
}

void nextword(Edit &e)
{
    if (!ansi() || e.pos >= e.len)
        return;
    int i = e.pos;
    while (i < e.len && e.work[i] != ' ')
        i++;
    while (i < e.len && e.work[i] == ' ')
        i++;
    termprintf("\x1b[%dC", i - e.pos);
    e.pos = static_cast<int16_t>(i);
}

void prevword(Edit &e)
{
    if (!ansi() || e.pos <= 0)
        return;
    int i = e.pos;
    while (i > 0 && e.work[i - 1] == ' ')
        i--;
    while (i > 0 && e.work[i - 1] != ' ')
        i--;
    termprintf("\x1b[%dD", e.pos - i);
    e.pos = static_cast<int16_t>(i);
}

// Moves the text from place from on to place to (to < from), printing each
// character as it lands, then blanks the places up to the old end.
void closegap(Edit &e, int to, int from)
{
    int n = from - to;
    for (int i = to; i + n < e.len; i++) {
        e.work[i] = e.work[i + n];
        termputc(static_cast<uint8_t>(e.work[i]));
    }
    for (int i = 0; i < n; i++)
        termputc(' ');
}

void delchar(Edit &e);

// Backspace: at the end of the text the character is rubbed out; inside it,
// the cursor steps back and the character there is deleted as DEL does.
void backspace(Edit &e)
{
    if (e.pos <= 0)
        return;
    e.pos--;
    if (e.pos == e.len - 1) {
        e.len--;
        termputs("\b \b");
        return;
    }
    termputc('\b');
    delchar(e);
}

void delchar(Edit &e)
{
    if (e.pos >= e.len)
        return;
    e.len--;
    for (int i = e.pos; i < e.len; i++) {
        e.work[i] = e.work[i + 1];
        termputc(static_cast<uint8_t>(e.work[i]));
    }
    termputc(' ');
    termprintf("\x1b[%dD", e.len - e.pos + 1);
}

// Ctrl-D: from the cursor to the start of the next word.
void delnextword(Edit &e)
{
    if (e.pos >= e.len)
        return;
    int i = e.pos;
    while (i < e.len && e.work[i] != ' ') {
        i++;
        termputc(' ');
    }
    while (i < e.len && e.work[i] == ' ') {
        i++;
        termputc(' ');
    }
    int n = i - e.pos;
    termprintf("\x1b[%dD", n);
    closegap(e, e.pos, i);
    termprintf("\x1b[%dD", e.len - e.pos);
    e.len = static_cast<int16_t>(e.len - n);
}

// Ctrl-W: the word before the cursor (and the spaces after it).
void delprevword(Edit &e)
{
    if (e.pos < e.len) {
        int i = e.pos;
        while (i > 0 && e.work[i - 1] == ' ') {
            i--;
            termputc('\b');
        }
        while (i > 0 && e.work[i - 1] != ' ') {
            i--;
            termputc('\b');
        }
        int n = e.pos - i;
        e.pos = static_cast<int16_t>(i);
        closegap(e, i, i + n);
        termprintf("\x1b[%dD", e.len - e.pos);
        e.len = static_cast<int16_t>(e.len - n);
        return;
    }
    while (e.pos > 0 && e.work[e.pos - 1] == ' ') {
        e.pos--;
        e.len--;
        termputs("\b \b");
    }
    while (e.pos > 0 && e.work[e.pos - 1] != ' ') {
        e.pos--;
        e.len--;
        termputs("\b \b");
    }
}

void eraseline(Edit &e)
{
    for (int i = e.pos; i < e.len; i++)
        termputc(' ');
    for (int i = 0; i < e.len; i++)
        termputs("\b \b");
    e.pos = e.len = 0;
}

void deltoend(Edit &e)
{
    if (!ansi())
        return;
    termputs("\x1b[s\x1b[K\x1b[u");
    e.len = e.pos;
}

void tab(Edit &e)
{
    if (e.pos >= e.max)
        return;
    if (e.pos % 4 == 0)
        storebyte(e, ' ', STORE_TAB);
    while (e.pos < e.max && e.pos % 4 != 0)
        storebyte(e, ' ', STORE_TAB);
    if (e.insertmode)
        lineredraw(e.work, static_cast<uint8_t>(e.pos), e.len, 0);
}

void toggleinsert(Edit &e)
{
    if (!ansi())
        return;
    if (e.insertmode) {
        e.insertmode = false;
        lineredraw(e.work, static_cast<uint8_t>(e.pos), e.len, 0);
        return;
    }
    if (e.pos >= e.len)
        return;
    e.insertmode = true;
    // The mark goes to the last column: the terminal stops the cursor at its
    // right margin.
    termprintf("\x1b[s\x1b[%dC", 80 - e.pos);
    uint8_t saved = termstate.curattr;
    termattr(static_cast<uint8_t>(saved | 0x88));
    termputc(0xB0);
    termattr(saved);
    termputs("\x1b[u");
}

// Escape: reads an ANSI cursor sequence. Only Esc [ C and Esc [ D move;
// any other sequence is swallowed up to and including one key after its
// final letter, and the key in hand at the end is put back: always, since
// keywait takes a pushed key first, so the ring has just given one up or
// was empty.
void escape(Edit &e)
{
    if (!ansi())
        return;
    uint8_t key = keywait(0);
    if (key != '[') {
        (void)keypush(key);
        return;
    }
    key = keywait(0);
    if (key == 'C') {
        if (e.pos < e.len) {
            termputs("\x1b[C");
            e.pos++;
        }
        return;
    }
    if (key == 'D') {
        if (e.pos > 0) {
            termputs("\x1b[D");
            e.pos--;
        }
        return;
    }
    while (isdigitkey(key) || key == ';' || isletterkey(key)) {
        bool last = isletterkey(key);
        key = keywait(0);
        if (last)
            break;
    }
    (void)keypush(key);
}

// Copies the first len characters of text (len at most max) into the
// caller's buffer.
void giveline(char *buffer, const char *text, int16_t len)
{
    memcpy(buffer, text, static_cast<size_t>(len));
    buffer[len] = '\0';
}

// Ctrl-V: centres the line by its visible length and ends the input.
int16_t centre(Edit &e, char *buffer)
{
    e.work[e.len] = '\0';
    int16_t v = visiblelen(e.work);
    int pad = (e.max - v) / 2;
    if (pad > e.max - e.len)
        pad = e.max - e.len;
    char centred[WORKSIZE];
    memset(centred, ' ', static_cast<size_t>(pad));
    memcpy(centred + pad, e.work, static_cast<size_t>(e.len) + 1);
    e.len = static_cast<int16_t>(pad + e.len);
    giveline(buffer, centred, e.len);
    if (e.mode & LE_CODES) {
        lineredraw(buffer, static_cast<uint8_t>(e.pos), e.len, LE_CODES);
    } else {
        for (int i = 0; i < e.pos; i++)
            termputs("\b");
        termputs(buffer);
        if (e.mode & LE_FIELD)
            termattr(7);
    }
    termputc('\n');
    return e.len;
}

// Hands a finished line of len characters to the caller; when stripcodes
// met a Ctrl-A byte the line is shown again with its codes acting.
void finishwrapped(Edit &e, char *buffer, int16_t len, uint8_t redrawpos, uint16_t flags)
{
    giveline(buffer, e.work, len);
    if (stripcodes(buffer) != 0)
        lineredraw(buffer, redrawpos, len, flags);
    termputc('\n');
}

// Word wrap: a printable key typed at max. The last word moves to carryover
// with the key after it, unless the line has no space at or after max / 2;
// then the line stays whole and the key alone is carried.
int16_t wordwrap(Edit &e, uint8_t key, char *buffer)
{
    Session &s = session;
    e.work[e.max] = '\0';
    if (key == ' ') {
        finishwrapped(e, buffer, e.max, static_cast<uint8_t>(e.pos), LE_CODES);
        return e.max;
    }
    int j = e.max - 1;
    while (j > 0 && e.work[j] != ' ')
        j--;
    // A line without a space (j 0) always stays whole, also on a line of one
    // place, where max / 2 is 0: carrying its only word would lose the
    // character at place 0.
    if (j <= 0 || j < e.max / 2) {
        s.carryover[0] = static_cast<char>(key);
        s.carryover[1] = '\0';
        finishwrapped(e, buffer, e.max, static_cast<uint8_t>(e.pos), LE_CODES);
        return e.max;
    }
    // The word after the space at j, then the key: at most max - 1 - j
    // characters (40 with max 81) and the key, well inside carryover.
    int n = 0;
    for (int i = j + 1; i < e.max && n < CARRYMAX - 1; i++)
        s.carryover[n++] = e.work[i];
    s.carryover[n++] = static_cast<char>(key);
    s.carryover[n] = '\0';
    // Erase the word and the space before it; the key never reached the
    // screen.
    for (int i = 0; i < n; i++)
        termputs("\b \b");
    e.work[j] = '\0';
    // The cursor now stands at j, the end of the shortened line.
    finishwrapped(e, buffer, static_cast<int16_t>(j), static_cast<uint8_t>(j), e.mode);
    return static_cast<int16_t>(j);
}

void printable(Edit &e, uint8_t key)
{
    if (e.pos >= e.max)
        return;
    if (e.mode & LE_WORDCAPS) {
        bool start = e.pos == 0 || strchr(" -._", e.work[e.pos - 1]) != nullptr;
        key = start ? upcase(key) : lowcase(key);
    }
    storebyte(e, key, STORE_PRINT);
}

// Enter: hands the line over. The result is the length as edited, also when
// stripcodes took invalid codes out of the caller's copy.
int16_t finish(Edit &e, char *buffer)
{
    e.work[e.len] = '\0';
    giveline(buffer, e.work, e.len);
    if (stripcodes(buffer) != 0 || e.insertmode)
        lineredraw(buffer, static_cast<uint8_t>(e.pos), e.len, LE_CODES);
    if (e.mode & LE_FIELD)
        termattr(7);
    if (!(e.mode & LE_KEEPLINE)) {
        termputc('\r');
        if (!(e.mode & LE_CODES))
            termputc('\n');
    }
    return e.len;
}

void start(Edit &e, const char *buffer)
{
    Session &s = session;
    e.insertmode = false;
    if ((e.mode & LE_FIELD) && ansi()) {
        termattr(0x1F);
        for (int i = 0; i < e.max; i++)
            termputc(' ');
        if (e.max > 0)
            termprintf("\x1b[%dD", e.max);
    }
    size_t n = strnlen(s.carryover, CARRYMAX);
    if (n > static_cast<size_t>(e.max))
        n = static_cast<size_t>(e.max);
    memcpy(e.work, s.carryover, n);
    s.carryover[0] = '\0';
    if (e.mode & LE_PREFILL) {
        size_t more = strnlen(buffer, static_cast<size_t>(e.max) - n);
        memcpy(e.work + n, buffer, more);
        n += more;
    }
    e.work[n] = '\0';
    termputsraw(e.work);
    if ((e.mode & LE_PREFILL) && !(e.mode & LE_FIELD) && ansi())
        termputs("\x1b[s\x1b[K\x1b[u");
    e.pos = e.len = static_cast<int16_t>(n);
}

}  // namespace

int16_t lineedit(char *buffer, int16_t max, uint16_t mode)
{
    // No room for a character (or no buffer): an empty line at once, with no
    // key read and nothing shown. A buffer of max + 1 bytes holds its NUL
    // only when max is 0; below that it holds nothing and is left alone.
    // carryover waits for a call that has room.
    if (max <= 0 || !buffer) {
        if (max == 0 && buffer)
            buffer[0] = '\0';
        return 0;
    }
    Edit e;
    memset(e.work, 0, sizeof e.work);
    e.max = max > LINEMAX ? LINEMAX : max;
    e.mode = mode;
    start(e, buffer);
    for (;;) {
        uint8_t key = keywait(mode);
        switch (key) {
        case '\r': return finish(e, buffer);
        case 0x01:
            if ((mode & LE_CODES) && e.pos <= e.max - 3)
                storebyte(e, key, STORE_CODE);
            break;
        case 0x02: home(e); break;
        case 0x04: delnextword(e); break;
        case 0x05: end(e); break;
        case 0x06: right(e); break;
        case 0x07:
            if ((mode & LE_CODES) && e.pos < e.max)
                storebyte(e, key, STORE_BELL);
            break;
        case '\b': backspace(e); break;
        case '\t': tab(e); break;
        case 0x0E: nextword(e); break;
        case 0x12: lineredraw(e.work, static_cast<uint8_t>(e.pos), e.len, 0); break;
        case 0x16: return centre(e, buffer);
        case 0x17: delprevword(e); break;
        case 0x18: eraseline(e); break;
        case 0x19: deltoend(e); break;
        case 0x1B: escape(e); break;
        case 0x1C: prevword(e); break;
        case 0x1D: left(e); break;
        case 0x1F: toggleinsert(e); break;
        case 0x7F:
            if (e.pos == e.len)
                backspace(e);
            else
                delchar(e);
            break;
        default:
            if (key < 0x20)
                break;
            if ((mode & LE_WORDWRAP) && e.pos == e.max && !e.insertmode)
                return wordwrap(e, key, buffer);
            printable(e, key);
            break;
        }
        if (e.pos > e.len)
            e.len = e.pos;
        if ((mode & LE_QUITEMPTY) && e.len == 0)
            return 0;
    }
}

uint8_t stripcodes(char *text)
{
    // In place: the text only ever gets shorter, so what is kept is written
    // at or before the place it is read from.
    if (!text)
        return 0;
    unsigned char *out = reinterpret_cast<unsigned char *>(text);
    const unsigned char *p = out;
    unsigned count = 0;
    while (*p != '\0') {
        if (*p != 0x01) {
            *out++ = *p++;
            continue;
        }
        count++;
        if (p[1] == '\0') {
            p++;
            break;
        }
        if (validcode(p[1])) {
            *out++ = p[0];
            *out++ = p[1];
        }
        p += 2;
    }
    *out = '\0';
    return static_cast<uint8_t>(count > 255 ? 255 : count);
}

}  // namespace wendlow
