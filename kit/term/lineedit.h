// The line editor.
#pragma once

#include <cstdint>

// Mode bits; the whole word is also handed to keywait (KW_ bits, keys.h).
enum : uint16_t {
    LE_WORDCAPS = 0x0002,
    LE_WORDWRAP = 0x0008,
    LE_CODES = 0x0010,
    LE_FIELD = 0x0040,
    LE_PREFILL = 0x0080,
    LE_QUITEMPTY = 0x0100,
    LE_KEEPLINE = 0x0200,
};

// Reads one line of at most max characters (max at most 81) into buffer,
// which holds max + 1 bytes. Returns the line's length, or 0 when
// LE_QUITEMPTY ends it.
int16_t lineedit(char *buffer, int16_t max, uint16_t mode);
// Rewrites text from the start of the field; the cursor stands at pos.
void lineredraw(const char *text, uint8_t pos, int16_t len, uint16_t flags);
// Removes invalid Ctrl-A codes in place; returns the Ctrl-A bytes met.
uint8_t stripcodes(char *text);
