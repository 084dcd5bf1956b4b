// The shared-file open with retries.
#pragma once

#include <cstdint>

// Opens a file that other nodes share. mode is OF_READ, or an access with at
// most OF_CREATE and OF_APPEND (OF_WRITE | OF_CREATE | OF_APPEND for the
// message files); nopen adds the share mode (deny-write for read only,
// deny-all otherwise) and binary. Returns a handle, or -1.
int16_t nopen(const char *path, uint16_t mode);
