// The node status line and the active-node listing.
#pragma once

#include <cstdint>

#include "kit/files/noderec.h"

// One line telling what happens on a node, as the current user may see it.
void nodeshow(uint8_t node, NodeRecord rec);
// Lists the other nodes with a user on line (and this node's own line with
// includeself); returns how many other nodes were listed. Sets lastnode to the
// first node listed while it is 0.
uint16_t nodelist(uint8_t includeself);
