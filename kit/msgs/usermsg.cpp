// User short messages.
#include "kit/msgs/usermsg.h"

// PLACEHOLDER
void usermsgsend(uint16_t, const char *) {}
