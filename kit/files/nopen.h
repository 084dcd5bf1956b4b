// The shared-file open with retries, and the waits that give time away.
#pragma once

#include <cstdint>

// Opens a file that other nodes share. mode is OF_READ, or an access with at
// most OF_CREATE and OF_APPEND (OF_WRITE | OF_CREATE | OF_APPEND for the
// message files); nopen adds the share mode (deny-write for read only,
// deny-all otherwise) and binary. Returns a handle, or -1.
int16_t nopen(const char *path, uint16_t mode);
// Waits ms milliseconds (at most 30000), measured in 55 ms ticks, giving the
// time slices away. A break ends it early.
void waitms(uint16_t ms);
// Gives the rest of the time slice away; in a key wait, until a key arrives
// or the next tick.
void giveslice(void);
