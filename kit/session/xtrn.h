// The loader of the drop file XTRN.DAT and its small text helpers.
#pragma once

#include <cstdint>

// Fills the session from <nodedir>XTRN.DAT. Ends the process with exit code 1
// when the file cannot be opened or memory for the program names runs out.
void xtrnload(void);

// Cuts a text at its first tab, then removes trailing characters of code 0x20
// or less. Leading blanks stay.
void trimline(char *s);

// Hexadecimal digits up to the first NUL or blank; no character is rejected
// (each adds its low four bits, plus 9 when bit 6 is set). Wraps in 32 bits.
uint32_t hextoul(const char *s);

// Decimal value in the C runtime's manner: leading white space, one optional
// sign, digits up to the first other character, 0 without a digit. Accumulated
// in 32 bits with wrap-around; the caller keeps the low bits it needs.
uint32_t decval(const char *s);
