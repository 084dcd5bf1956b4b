// User names from USER\NAME.DAT.
#pragma once

#include <cstdint>

// The name of user number user, in a static area that the next call
// overwrites; "UNKNOWN USER" or "DELETED USER" when there is none. Never null.
const char *username(uint16_t user);
