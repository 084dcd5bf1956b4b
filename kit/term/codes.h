// Ctrl-A codes and ANSI attributes. The attribute is a PC text attribute byte:
// foreground colour in bits 0-2, high intensity bit 3, background bits 4-6,
// blink bit 7. Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 yellow, 7 white.
#pragma once

#include <cstdint>

// Acts on the character that followed a Ctrl-A.
void termcode(uint8_t code);
// Makes attr current, sending the SGR sequences an ANSI terminal needs.
void termattr(uint8_t attr);
// Clears the screen and starts a new page.
void termclear(void);
