// The line editor.
#include "kit/term/lineedit.h"

// PLACEHOLDER
int16_t lineedit(char *buffer, int16_t, uint16_t)
{
    buffer[0] = '\0';
    return 0;
}
void lineredraw(const char *, uint8_t, int16_t, uint16_t) {}
uint8_t stripcodes(char *)
{
    return 0;
}
