// The output core. Bookkeeping of termputc, by character:
//   LF         linecount + 1, linelen 0, screenfresh 0
//   FF         linecount 0, linelen 0, screenfresh 1
//   BS         linelen - 1 when above 0
//   any other  stored in linebuf (lineattr taken at the line's first
//              character; at 512 characters the buffer starts over at its
//              first byte without taking lineattr again)
// Beside linebuf the line view (lineview.h) follows what the terminal shows
// on the line, for the hot keys' redraw; it starts afresh at LF and FF and
// takes the attribute in force whenever lineattr is taken. cursorrow follows
// the row once a clear screen, a form feed or a cursor placement made it
// known: a LF moves it down, to the last row at most (the screen scrolls).
// After every character the automatic pause is due when linecount reaches
// screenrows - 1 (both taken as signed 8-bit numbers): on a 24-row screen
// right after the 23rd line feed, and with screenrows 0 after 255 of them
// (the count wraps through the negative values to -1). A screenrows of 1 would
// make the reset value 0 due at once, after every character of the prompt
// itself, so a one-row screen has no automatic pause.
#include <wendlow/term.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include "kit/term/lineview.h"
#include "kit/term/output.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

// A byte that a terminal may obey rather than show: C0 and DEL.
bool controlbyte(uint8_t ch)
{
    return ch < 0x20 || ch == 0x7F;
}

// The character after the caret of a control byte's stand-in: the one 64
// away, so ESC (0x1B) is ^[, BEL ^G, NUL ^@ and DEL ^?.
uint8_t caretof(uint8_t ch)
{
    return static_cast<uint8_t>(ch ^ 0x40);
}

// Whether the automatic pause comes after the next character.
bool pausedue()
{
    int rows = static_cast<int8_t>(session.screenrows);
    // Nor is there one while a door's end handler draws its end screen:
    // the session is over, and a pause would wait for a key.
    if (rows == 1 || termstate.ending)
        return false;
    // rows - 1 in 8 bits as well: 128 rows (-128 as a signed byte) are due
    // after 127 line feeds, where the count stands at 127.
    return termstate.linecount == static_cast<int8_t>(rows - 1);
}

void autopause()
{
    if (pausedue()) {
        termstate.linecount = 0;
        termpause();
    }
}

}  // namespace

int bottomrow(void)
{
    return session.screenrows >= 1 ? session.screenrows : 255;
}

void termemit(uint8_t ch)
{
    Session &s = session;
    conputc(ch);
    switch (ch) {
    case '\n':
        termstate.linecount = static_cast<int8_t>(static_cast<uint8_t>(termstate.linecount + 1));
        termstate.linelen = 0;
        termstate.screenfresh = 0;
        lineviewreset(&termstate.lineview);
        if (termstate.cursorrow != 0 && termstate.cursorrow < bottomrow())
            termstate.cursorrow++;
        // A hot key's dialog over a door's full screen clears each line it
        // begins, so that nothing of the door's shows beside its text.
        if (termstate.clearlines && (s.termflags & TERM_ANSI)) {
            termemit(0x1B);
            termemit('[');
            termemit('K');
        }
        break;
    case '\f':
        termstate.linecount = 0;
        termstate.linelen = 0;
        termstate.screenfresh = 1;
        lineviewreset(&termstate.lineview);
        termstate.cursorrow = 1;
        break;
    case '\b':
        lineviewbackspace(&termstate.lineview, termstate.linelen - 1);
        if (termstate.linelen > 0)
            termstate.linelen--;
        break;
    default:
        if (termstate.linelen == 0) {
            termstate.lineattr = termstate.curattr;
            termstate.lineview.pen = termstate.curattr;
        }
        if (termstate.linelen >= LINEBUFSIZE)
            termstate.linelen = 0;
        lineviewstore(&termstate.lineview, termstate.linelen, ch);
        termstate.linebuf[termstate.linelen++] = static_cast<char>(ch);
        break;
    }
}

void termputc(uint8_t ch)
{
    termemit(ch);
    autopause();
}

namespace {

// Puts the first bytes of a run of characters that are no control byte, as
// termputc would put them one by one, and gives their count (at least one).
// Such characters change no count that the automatic pause looks at, so it
// is not due after any of them when it is not due before the run; the run
// stops after a flush of the console, where a break may have come.
size_t putprintable(const uint8_t *run, size_t n)
{
    n = conputrun(reinterpret_cast<const char *>(run), n);
    for (size_t done = 0; done < n;) {
        if (termstate.linelen == 0) {
            termstate.lineattr = termstate.curattr;
            termstate.lineview.pen = termstate.curattr;
        }
        if (termstate.linelen >= LINEBUFSIZE)
            termstate.linelen = 0;
        size_t k = static_cast<size_t>(LINEBUFSIZE - termstate.linelen);
        if (k > n - done)
            k = n - done;
        lineviewstorerun(&termstate.lineview, termstate.linelen, run + done, k);
        memcpy(termstate.linebuf + termstate.linelen, run + done, k);
        termstate.linelen = static_cast<int16_t>(termstate.linelen + k);
        done += k;
    }
    return n;
}

// Writes str with its Ctrl-A codes acted on; with outside set, every other
// control byte goes out as its stand-in (both of termputs and termputtext).
void putcoded(const char *str, bool outside)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
    while (*p != '\0' && !session.breakflag) {
        if (*p == 1) {
            if (p[1] == '\0')
                break;
            termcode(p[1]);
            p += 2;
        } else if (outside && controlbyte(*p)) {
            termputc('^');
            termputc(caretof(*p++));
        } else if (!controlbyte(*p) && !pausedue()) {
            size_t n = 1;
            while (!controlbyte(p[n]))  // the NUL is one
                n++;
            p += putprintable(p, n);
        } else {
            termputc(*p++);
        }
    }
}

}  // namespace

void termputs(const char *str)
{
    putcoded(str, false);
}

void termputtext(const char *str)
{
    putcoded(str, true);
}

// The copy is made of pieces that are never split: a Ctrl-A code (2 bytes),
// a stand-in (2 bytes), a plain character, and a Ctrl-A last in the text.
// A Ctrl-A code whose character is below 0x20 does nothing at termputs, so
// it is left out: the copy then holds no byte below 0x20 but Ctrl-A, which
// termputs never sends, and DEL only as the character of a cursor-right code.
bool termsafetext(char *out, size_t size, const char *text)
{
    if (size == 0)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0;
    bool whole = true;
    while (*p != '\0') {
        if (!controlbyte(*p)) {
            // A run of plain characters, each a piece of its own: as many
            // as fit go at once.
            size_t run = 1;
            while (p[run] != '\0' && !controlbyte(p[run]))
                run++;
            size_t room = size - 1 - n;
            size_t len = run < room ? run : room;
            memcpy(out + n, p, len);
            n += len;
            p += len;
            if (len < run) {
                whole = false;
                break;
            }
            continue;
        }
        char piece[2];
        size_t len = 1, used = 1;
        if (*p == 1 && p[1] != '\0') {
            used = 2;
            len = p[1] < 0x20 ? 0 : 2;
            piece[0] = 1;
            piece[1] = static_cast<char>(p[1]);
        } else if (*p != 1 && controlbyte(*p)) {
            len = 2;
            piece[0] = '^';
            piece[1] = static_cast<char>(caretof(*p));
        } else {
            piece[0] = static_cast<char>(*p);
        }
        if (len > size - 1 - n) {
            whole = false;
            break;
        }
        for (size_t i = 0; i < len; i++)
            out[n++] = piece[i];
        p += used;
    }
    out[n] = '\0';
    return whole;
}

void termputsraw(const char *str)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p != '\0'; p++)
        termputc(*p);
}

void termprintf(const char *fmt, ...)
{
    char buf[TERMFORMATSIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    termputs(buf);
}

void termprintfraw(const char *fmt, ...)
{
    char buf[TERMFORMATSIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    termputsraw(buf);
}

int16_t visiblelen(const char *str)
{
    int n = 0;
    for (const char *p = str; *p != '\0'; p++) {
        if (*p == 1) {
            if (*++p == '\0')
                break;
            continue;
        }
        // A longer text has more columns than the result can tell.
        if (n == INT16_MAX)
            break;
        n++;
    }
    return static_cast<int16_t>(n);
}

}  // namespace wendlow
