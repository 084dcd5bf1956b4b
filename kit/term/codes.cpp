// Ctrl-A codes and ANSI attributes; the table of codes is at termcode in
// <wendlow/term.h>. An attribute goes out as SGR sequences for what changed
// from curattr, after a reset (ESC [ 0 m) when intensity or blink must go
// off or the attribute is the normal 7. A clear screen is ESC [ 2 J and
// ESC [ H: ANSI-BBS terminals put the cursor home on the first, VT ones
// (xterm, PuTTY, tmux) leave it on its row and column, so that the text
// after the clear would begin there; the second homes it on both.
#include <wendlow/term.h>

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr uint8_t FG = 0x07, BRIGHT = 0x08, BG = 0x70, BLINK = 0x80;

// ANSI colour digit of each attribute colour number.
constexpr char ansicolour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void foreground(uint8_t colour)
{
    termattr(static_cast<uint8_t>((termstate.curattr & ~FG) | colour));
}

void background(uint8_t colour)
{
    termattr(static_cast<uint8_t>((termstate.curattr & ~BG) | (colour << 4)));
}

// Folds an attribute to what a monochrome terminal shows: white on black,
// black on white or black on black, intensity and blink kept.
uint8_t monochrome(uint8_t a)
{
    if (a & FG)
        a |= FG;
    if (a & BG)
        a |= BG;
    if ((a & FG) && (a & BG))
        a &= static_cast<uint8_t>(~FG);
    return a;
}

}  // namespace

void termattr(uint8_t a)
{
    Session &s = session;
    if (!(s.termflags & TERM_ANSI))
        return;
    if (!(s.termflags & TERM_COLOR))
        a = monochrome(a);
    if (a == termstate.curattr)
        return;
    if ((!(a & BRIGHT) && (termstate.curattr & BRIGHT)) || (!(a & BLINK) && (termstate.curattr & BLINK)) || a == 7) {
        termputs("\x1b[0m");
        termstate.curattr = 7;
    }
    if (a != 7) {
        if ((a & BLINK) && !(termstate.curattr & BLINK))
            termputs("\x1b[5m");
        if ((a & BRIGHT) && !(termstate.curattr & BRIGHT))
            termputs("\x1b[1m");
        // "\x1b[3%cm" and "\x1b[4%cm" with the colour's digit, put together
        // here: every line of a long listing changes its colour.
        char colour[] = "\x1b[3?m";
        if ((a & FG) != (termstate.curattr & FG)) {
            colour[3] = ansicolour[a & FG];
            termputs(colour);
        }
        if ((a & BG) != (termstate.curattr & BG)) {
            colour[2] = '4';
            colour[3] = ansicolour[(a & BG) >> 4];
            termputs(colour);
        }
    }
    termstate.curattr = a;
}

uint8_t curattr(void)
{
    return termstate.curattr;
}

void termcode(uint8_t code)
{
    Session &s = session;
    if (code >= 0x7F) {
        unsigned cols = code - 127u;
        if (s.termflags & TERM_ANSI) {
            termprintf("\x1b[%uC", cols);
        } else {
            for (unsigned i = 0; i < cols; i++)
                termputc(' ');
        }
        return;
    }
    if (code >= 'a' && code <= 'z')
        code = static_cast<uint8_t>(code - 'a' + 'A');
    switch (code) {
    case 'K': foreground(0); break;
    case 'B': foreground(1); break;
    case 'G': foreground(2); break;
    case 'C': foreground(3); break;
    case 'R': foreground(4); break;
    case 'M': foreground(5); break;
    case 'Y': foreground(6); break;
    case 'W': foreground(7); break;
    case 'H': termattr(static_cast<uint8_t>(termstate.curattr | BRIGHT)); break;
    case 'I': termattr(static_cast<uint8_t>(termstate.curattr | BLINK)); break;
    case 'N': termattr(7); break;
    case '0': background(0); break;
    case '1': background(4); break;
    case '2': background(2); break;
    case '3': background(6); break;
    case '4': background(1); break;
    case '5': background(5); break;
    case '6': background(3); break;
    case '7': background(7); break;
    case '-':
        if (termstate.curattr & (BRIGHT | BG | BLINK))
            termattr(7);
        break;
    case '_':
        if (termstate.curattr & (BG | BLINK))
            termattr(7);
        break;
    case 'L': termclear(); break;
    case 'P': termpause(); break;
    default: break;
    }
}

void termclear(void)
{
    Session &s = session;
    if (s.termflags & TERM_ANSI) {
        termprintf("\x1b[2J\x1b[H");
    } else {
        termputc('\f');
        platform->conclear();
    }
    termstate.screenfresh = 1;
    termstate.linecount = 0;
    termstate.cursorrow = 1;
}

}  // namespace wendlow
