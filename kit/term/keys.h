// Key polling, hot keys and the limits enforced while a key is awaited.
#pragma once

#include <cstdint>

#include "kit/term/hotkeys.h"

// keywait mode bits; they share one word with the line editor's LE_ bits.
enum : uint16_t {
    KW_UPCASE = 0x0001,   // return a to z upper-cased
    KW_DIGITS = 0x0004,   // ignore keys that are neither digits nor plain keys
    KW_LETTERS = 0x0400,  // ignore keys that are neither letters nor plain keys
};

// A key if one waits, else 0. Pushed-back keys come first; extended keys are
// mapped to control codes; hot keys run their dialogs and give 0; Ctrl-C sets
// breakflag, and while it is set every other result is 3.
uint8_t keypoll(void);
// Puts a key at the end of the push-back ring (no test for a full ring).
void keypush(uint8_t key);
// Waits for a key, never returning 0, while enforcing the time limit, the
// inactivity limit (bells at warnsecs, end at hangupsecs) and the carrier.
uint8_t keywait(uint16_t mode);
// End the program (exit code 0) when the user's time is up / the carrier of a
// remote caller is gone.
void timecheck(void);
void carriercheck(void);
