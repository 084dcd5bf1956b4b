// Node messages and the dialog that sends them.
#pragma once

#include <cstdint>

// Appends text to <datadir>MSGS\Nnnn.MSG and marks the node when it is in use.
void nodemsgsend(uint16_t node, const char *text);
// The Ctrl-P dialog: asks for a node (or all) and a line, and sends it.
void nodemsgprompt(void);
