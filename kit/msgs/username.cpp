// User names.
#include "kit/msgs/username.h"

// PLACEHOLDER
const char *username(uint16_t)
{
    return "UNKNOWN USER";
}
