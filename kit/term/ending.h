// The end of the session at a limit, for the key routines (ending.cpp).
#pragma once

#include <cstdint>

namespace wendlow {

// Ends the program at a limit, why one of the END_ reasons of
// <wendlow/keys.h>: the door's end handler first, once, then the limit's
// message without the automatic pause, and exit code 0. Inside the handler
// it ends the run at once (endafterhandler).
[[noreturn]] void endsession(uint8_t why);
// Ends the run after the door's end handler: the limit's text on a line of
// its own and, on an ANSI terminal, the colours reset. A key wait inside the
// handler calls it as well.
[[noreturn]] void endafterhandler(void);

}  // namespace wendlow
