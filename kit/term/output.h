// The output core's own entries for the rest of kit/term.
#pragma once

#include <cstdint>

namespace wendlow {

// termputc without the automatic pause: the byte goes out with all of
// termputc's bookkeeping, but a line count that reaches the page is left for
// the next termputc to act on. For output that sets the line count itself
// afterwards (a cursor placement).
void termemit(uint8_t ch);
// The last row of the screen for cursorrow: screenrows, or 255 when the drop
// file gives 0.
int bottomrow(void);

}  // namespace wendlow
