// <wendlow/term.h>: terminal output and the Ctrl-A codes.
//
// Every character the kit shows the caller goes through termputc, which
// writes it to the console stream (standard output, LF as CR LF, in order
// with every plain message) and keeps the bookkeeping of the current line
// (for the hot keys' redraw), of the lines since the last pause and of a
// fresh screen.
//
// What a door may call, and what it is given:
// - termputs and termprintf for text with Ctrl-A codes (a byte 1 and a code
//   character: colours, intensity, blink, clear screen, pause, cursor
//   right; the table is at termcode). With TERM_ANSI in session.termflags
//   (<wendlow/session.h>) they become ANSI sequences, folded to white and
//   black without TERM_COLOR; without TERM_ANSI attributes send nothing, a
//   cursor move is blanks and a clear screen a form feed. termputsraw and
//   termprintfraw send every byte as it is.
// - The automatic pause: when the lines since the last pause fill the
//   screen (screenrows), the output core shows "[Hit a key]" and waits for a
//   key with every limit of keywait (<wendlow/keys.h>): any output may thus
//   wait, and may end the run at a limit.
// - A Ctrl-C (breakflag set) makes termputs stop early.
// - Output is buffered: it reaches the caller when the stream's buffer is
//   full, at the next wait for a key or for time, and at the end of the run.
// - Text is in the PC character set (code page 437), as the host's files
//   are; for a caller whose terminal speaks UTF-8 (termcharset, which the
//   start-up calls with the host's WENDLOW_CHARSET) the console sends it as
//   UTF-8 and the keyboard turns what is typed back into PC characters, so
//   a door sees PC characters only.
//
// The attribute is a PC text attribute byte: foreground colour in bits 0-2,
// high intensity bit 3, background bits 4-6, blink bit 7. Colours: 0 black,
// 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow, 7 white.
#pragma once

#include <cstdint>

#include <wendlow/platform.h>
#include <wendlow/session.h>

namespace wendlow {

// ---- The output core.
void termputc(uint8_t ch);
// Interprets Ctrl-A codes; stops early while breakflag is set.
void termputs(const char *s);
// Sends every byte, Ctrl-A included, whatever breakflag says.
void termputsraw(const char *s);
// Formats into a 1024-byte buffer (longer results are cut), then termputs or
// termputsraw.
void termprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void termprintfraw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Columns a text takes: a Ctrl-A and the character after it count as nothing.
// A text of more than 32767 columns gives 32767.
int16_t visiblelen(const char *s);

// ---- Ctrl-A codes and ANSI attributes.

// Acts on the character that followed a Ctrl-A. Codes (letters in either
// case):
//   K B G C R M Y W  foreground black, blue, green, cyan, red, magenta,
//                    yellow, white
//   H  high intensity      I  blink          N  normal (attribute 7)
//   0-7  background in ANSI order: black, red, green, yellow, blue,
//        magenta, cyan, white
//   -  back to 7 when high intensity, background or blink is on
//   _  back to 7 when background or blink is on
//   L  clear screen        P  pause
//   0x7F-0xFF  cursor right by (code - 127) columns
// Every other code does nothing.
void termcode(uint8_t code);
// Makes attr current, sending the SGR sequences an ANSI terminal needs.
void termattr(uint8_t attr);
// Clears the screen and starts a new page: with TERM_ANSI ESC [ 2 J and
// ESC [ H, so that the cursor goes home on every terminal (VT terminals
// leave it where it was on ESC [ 2 J alone); without, a form feed.
void termclear(void);

// ---- The caller's character set.

// Sets the character set of the caller's terminal and gives the one now in
// force, which session.charset keeps:
//   CS_CP437  the PC set: every byte goes out as it is (the default)
//   CS_UTF8   UTF-8: each byte 0x80-0xFF goes out as the UTF-8 form of its
//             PC character, and typed UTF-8 comes in as PC characters ('?'
//             for one the PC set lacks)
//   CS_AUTO   asks the terminal, when it has TERM_ANSI (else the PC set):
//             what the console stream holds goes out, then the probe of
//             platform->charprobe, which waits up to a second for the
//             terminal's answer and erases the line it stands on, leaving the
//             cursor at its start; the output core then starts a new line
//             there too
// Any other value changes nothing. The start-up calls it with the value of
// WENDLOW_CHARSET; a door may call it at any time after, on a line of its
// own for CS_AUTO. Output still in the console stream when CS_CP437 or
// CS_UTF8 is set goes out in the new set (CS_AUTO sends it before the
// probe).
uint8_t termcharset(uint8_t cs);

}  // namespace wendlow
