// Node messages and the node message dialog.
#include "kit/msgs/nodemsg.h"

// PLACEHOLDER
void nodemsgsend(uint16_t, const char *) {}
void nodemsgprompt(void) {}
