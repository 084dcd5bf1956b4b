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
// - termputtext, and termsafetext to put it in a format, for outside text
//   (names from the host's files, anything a door did not write itself):
//   its Ctrl-A codes act, its other control bytes are shown as ^[ and the
//   like, never sent.
// - The automatic pause: when the lines since the last pause fill the
//   screen (screenrows), the output core shows "[Hit a key]" and waits for a
//   key with every limit of keywait (<wendlow/keys.h>): any output may thus
//   wait, and may end the run at a limit.
// - A Ctrl-C (breakflag set) makes termputs stop early.
// - termgoto, termcleareol and termcleareos place the cursor and erase on an
//   ANSI terminal; the kit's bookkeeping follows them, so that a hot key's
//   redraw and the automatic pause stay right. Without ANSI they do what a
//   terminal that only goes down and right can.
// - termshowfile shows a text or ANSI file up to its end-of-file mark, as
//   any other output (pause, Ctrl-C).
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

#include <cstddef>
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
// Formats into a buffer of TERMFORMATSIZE bytes, its NUL among them (longer
// results are cut), then termputs or termputsraw.
constexpr int TERMFORMATSIZE = 1024;
void termprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void termprintfraw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Outside text (a name from a file, what another program or user wrote):
// shown, never obeyed. Its Ctrl-A codes act as with termputs, the host's
// colour language; every other control byte (below 0x20, and DEL) goes out
// as a visible stand-in of two characters, a caret and the character 64
// away: ESC as ^[, BEL as ^G, CR as ^M, DEL as ^?. Never the byte itself, on
// any terminal: the PC set's glyphs for these bytes cannot be sent to a PC
// terminal but as the bytes, which the terminal obeys. Stops early while
// breakflag is set.
void termputtext(const char *s);
// The same text as termputtext shows it, copied into out (size bytes, NUL
// included) for a termprintf format: the copy holds the stand-ins, and the
// Ctrl-A codes to be acted on there. A Ctrl-A code whose character is below
// 0x20 does nothing and is left out. A Ctrl-A last in the text is kept: in
// the format it takes the character that follows the copy as its code, as
// the text itself would there (in "%s." it eats the full stop). Twice the
// text's length and one is always room enough; in less the copy ends before
// the first piece (a code, a stand-in or a character) that does not fit, and
// the result is false.
// The copy is for termputs and termprintf, not for the raw calls.
[[nodiscard]] bool termsafetext(char *out, size_t size, const char *text);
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
// The current attribute: the one termattr (or a Ctrl-A code) last made
// current, 7 after the start-up, for a door that puts it back with termattr
// after colours of its own. Without TERM_ANSI nothing is made current: 0.
uint8_t curattr(void);
// Clears the screen and starts a new page: with TERM_ANSI ESC [ 2 J and
// ESC [ H, so that the cursor goes home on every terminal (VT terminals
// leave it where it was on ESC [ 2 J alone); without, a form feed.
void termclear(void);

// ---- Cursor placement and erasures.
//
// Rows and columns count from 1: row 1, column 1 is the top left corner.
// Each writes through the output core whatever breakflag says, so that the
// cursor always stands where the kit's bookkeeping says.

// Puts the cursor at row and column. A value below 1 counts as 1, above 255
// as 255. With TERM_ANSI it sends ESC [ row ; col H, both numbers always
// written in decimal. The output line starts afresh there: a hot key's
// dialog is followed, on a new line, by what was written since the
// placement, from the same column. The automatic pause counts from the row:
// it comes when line feeds bring the cursor to the last row (screenrows),
// and with the first line feed when the row is the last one or beyond,
// never at once.
// Without TERM_ANSI the terminal goes only down and right: a row below the
// cursor's is reached with line feeds and a column right of the cursor on
// its row with blanks; any other place starts a new line (unless the cursor
// stands at the start of an empty one), which is then taken for the row
// asked for, and blanks go up to the column (at most the 80th). The kit
// knows the cursor's row after termclear, a form feed or a termgoto; until
// then a termgoto starts a new line.
void termgoto(int row, int col);
// Clears from the cursor to the end of its line (ESC [ K; the terminal
// erases in the current background); the cursor stays. Nothing without
// TERM_ANSI.
void termcleareol(void);
// Clears from the cursor to the end of the screen (ESC [ J); the cursor
// stays, and so does the count of the automatic pause. Nothing without
// TERM_ANSI.
void termcleareos(void);

// ---- Layout: boxes, filled areas, fields and the status line.
//
// Through termgoto and the output core, so that the kit's bookkeeping (the
// line a hot key's redraw shows, the line count of the automatic pause, the
// cursor's row) follows them; like termgoto they write whatever breakflag
// says, attributes included, and leave breakflag as they found it. Rows and columns count from 1; what would go past
// the screen's last column (screencols once known, up to VIEWCOLSMAX; else the 80th) is cut off there. Without
// TERM_ANSI, where termgoto goes only down and right, a box and a filled area are still drawn row by row from the top
// (with blanks inside the box, and starting on a new line when the cursor
// is below or right of where they begin), and the status line is a line of
// its own where the cursor stands.

enum : uint8_t {
    BOX_SINGLE = 0,  // single lines: PC characters 0xDA 0xC4 0xBF 0xB3 0xC0 0xD9
    BOX_DOUBLE = 1,  // double lines: 0xC9 0xCD 0xBB 0xBA 0xC8 0xBC
};

enum : uint8_t {
    FIELD_LEFT = 0,
    FIELD_RIGHT = 1,
    FIELD_CENTRE = 2,  // an odd blank left over goes to the right
};

// The frame of a box whose top left corner is at row, col and that is
// height rows by width columns, frame included, in the current attribute;
// the inside is not touched on an ANSI terminal. Nothing when height or
// width is below 2. The cursor is left after the bottom right corner.
void termbox(int row, int col, int height, int width, uint8_t style);
// Fills height rows of width columns from row, col with ch in the current
// attribute (a blank clears the area in the current background). The cursor
// is left after the last character.
void termfill(int row, int col, int height, int width, uint8_t ch);
// Writes text in a field of width columns from the cursor: left, right or
// centred, padded with blanks, its Ctrl-A codes acted on and counting as
// nothing (visiblelen); a text wider than the field is cut after width
// characters.
void termfield(const char *text, int width, uint8_t align);
// Writes text (Ctrl-A codes acted on) on the screen's last row
// (session.screenrows; row 255 when the drop file gives 0), in a field of
// the screen's width less one column (79 on 80 columns) cleared to its end, and puts the cursor, the attribute and the
// kit's bookkeeping back as they were: a door updates its status line at
// any time without moving what it left elsewhere. Without TERM_ANSI the
// text goes on a line of its own, cut to that width.
void termstatus(const char *text);

// ---- Showing a file.

enum : uint16_t {
    SF_CODES = 0x0001,  // act on the file's Ctrl-A codes, as termputs does
};

// Shows the text or ANSI file at path: its bytes as they are (PC
// characters, escape sequences and line ends included), and with SF_CODES
// its Ctrl-A codes acted on. The first 0x1A (the end-of-file mark) ends
// what is shown, whatever follows it. In a file without one, a SAUCE
// trailer at the end (the 128-byte record that begins with "SAUCE00" and
// the "COMNT" block of comment lines the record counts) is left out; a
// trailer that is not whole is shown as text. The output is any other output: the
// automatic pause comes as the lines fill the screen, and once breakflag is
// set (a Ctrl-C at the pause) nothing more of the file is shown. The file
// is opened read only with deny-none sharing, so no node waits on it while
// the caller sits at a pause, and read in pieces, so a file of any size
// takes no more memory than a short one. A door picks the file by the
// terminal (an ANSI one only with TERM_ANSI): the bytes are not changed.
// After a file with an escape sequence in it, an ANSI terminal gets
// ESC [ 0 m and the current attribute anew, since the file's own SGR
// sequences may have changed it behind the kit's back.
// True when the file was shown to its end or until breakflag; false when
// it cannot be opened ("\r\n\aError opening <path>\r\n") or read
// ("\r\n\aError reading <path>\r\n", after what was shown), both through
// the output core.
bool termshowfile(const char *path, uint16_t mode);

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

// ---- The caller's screen size.

// For a door that asks: the session holds the caller's rows (screenrows)
// and columns (screencols) from then on, from, in this order:
//   - the drop file, where it gives them (a screenrows or screencols other
//     than 0);
//   - the window that the connection knows (platform->window: a terminal's
//     size on a pty, NAWS on telnet);
//   - on a terminal with TERM_ANSI, its answer to the size probe
//     (platform->screenprobe: the cursor saved, moved to row and column 255,
//     ESC [ 6 n, restored), which waits at most a second; with
//     termcharsetandsize in place of this call, the character set's probe
//     goes out with it and both take that one wait;
//   - else 80 columns by 24 rows.
// Rows above 255 are kept as 255; the columns are kept as their source
// gives them (up to 999 from a drop file, 65535 from the window), so a door
// that lays out a line in a buffer of its own bounds it itself. The page
// pause counts to the rows; the output core's model of the line (the hot
// keys' redraw) follows the columns up to VIEWCOLSMAX, from the next line
// on. A door that never asks
// keeps the drop file's rows and 80 columns, no probe goes out for it, and
// screencols stays 0 (not known).
void termscreensize(void);
// termcharset(CS_AUTO) and termscreensize together, for a door that asks
// the terminal for both: where the size must be probed, the character
// set's probe goes out with it, in one wait of at most a second (else the
// set's probe alone); the set now in force.
uint8_t termcharsetandsize(void);
// After termscreensize, whether the caller's window changed since the last
// look (a terminal resized, a new NAWS from the client): then screenrows
// and screencols hold the new size (what the window does not give stays)
// and the result is true. A door looks after a key read; a change during a
// key wait ends the wait's sleep, so the next key read comes back soon.
// False, and nothing changed, for a door that never asked.
bool termscreenchanged(void);

}  // namespace wendlow
