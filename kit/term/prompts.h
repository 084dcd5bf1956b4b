// The pause prompt and the key-choice prompt.
#pragma once

#include <cstdint>

constexpr uint16_t KC_NUMBER = 0x8000;  // keychoice result holds a typed number

// Shows "[Hit a key] ", waits for any key and erases the prompt again.
void termpause(void);
// A key of set (upper-cased in place), a number from 1 to max typed digit by
// digit (KC_NUMBER | n), or 0 for Enter before any digit. max 0: no numbers.
uint16_t keychoice(char *set, int16_t max);
