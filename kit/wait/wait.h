// The waits that give the processor away while nothing can be done.
#pragma once

#include <cstdint>

// Waits ms milliseconds (at most 30000), measured in 55 ms ticks, giving the
// time slices away. A break ends it early.
void waitms(uint16_t ms);
// Gives the rest of the time slice away; in a key wait, until a key arrives
// or the next tick.
void giveslice(void);
