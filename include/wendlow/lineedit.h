// <wendlow/lineedit.h>: the line editor.
//
// lineedit reads one line from the caller: it echoes what is typed, lets the
// caller edit within the line (on an ANSI terminal with the cursor keys,
// Home, End, Insert and Delete; everywhere with backspace, Ctrl-X to erase
// the line, Ctrl-W to delete a word; the guide kit.md has every key), and
// returns at Enter. Every call starts in overwrite mode: a typed character
// replaces the one at the cursor, until Insert (or Ctrl-_) switches insert
// mode on, which only an ANSI terminal has. Its keys come from keywait
// (<wendlow/keys.h>), so the session's limits and the hot keys apply while it
// waits; a hot key's dialog leaves the line written again as it was. With
// LE_WORDWRAP a word that does not fit is carried in session.carryover into
// the next call. A line holds at most LINEEDITMAX characters (a larger max is
// taken as LINEEDITMAX), and the buffer is never written past max + 1 bytes.
#pragma once

#include <cstdint>

namespace wendlow {

// Mode bits; the whole word is also handed to keywait (KW_ bits, <wendlow/keys.h>).
enum : uint16_t {
    LE_WORDCAPS = 0x0002,   // name case: upper at the start and after a blank,
                            // hyphen, full stop or underscore, lower elsewhere
    LE_WORDWRAP = 0x0008,   // a key typed at max ends the line, its last word
                            // carried into the next call
    LE_CODES = 0x0010,      // Ctrl-A codes and Ctrl-G may be typed
    LE_FIELD = 0x0040,      // on ANSI, a field of max blanks in bright white on
                            // blue first
    LE_PREFILL = 0x0080,    // buffer holds the starting text
    LE_QUITEMPTY = 0x0100,  // returns 0 once the line is empty after a key
    LE_KEEPLINE = 0x0200,   // Enter writes neither CR nor LF
};

// The most characters a line or a field holds.
constexpr int16_t LINEEDITMAX = 81;

// Reads one line of at most max characters (max at most LINEEDITMAX) into
// buffer, which holds max + 1 bytes; buffer is written only when the line ends,
// never past those bytes. Returns the line's length, or 0 when LE_QUITEMPTY
// ends it. A max of 0 or less (or a null buffer) leaves no room for a
// character: lineedit then reads no key, shows nothing and returns 0 at
// once, with buffer made "" when max is 0 and left alone below.
int16_t lineedit(char *buffer, int16_t max, uint16_t mode);
// Rewrites a field from its start, the terminal's cursor standing at place
// pos of it (pos at most len): the first len characters of text (len at most
// LINEEDITMAX, a larger one taken as LINEEDITMAX; a shorter text padded with
// blanks; text need not end within them), Ctrl-A codes acting with LE_CODES
// in flags, then the rest of the screen line blanked (ESC [ K on ANSI, blanks
// to column 79 elsewhere), and the cursor back at pos.
void lineredraw(const char *text, uint8_t pos, int16_t len, uint16_t flags);
// Removes invalid Ctrl-A codes from text in place (text of any length; it
// only gets shorter); returns the Ctrl-A bytes met, valid or not (255 for
// 255 or more).
uint8_t stripcodes(char *text);

}  // namespace wendlow
