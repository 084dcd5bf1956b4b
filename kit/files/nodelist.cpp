// The node status line and the active-node listing.
#include "kit/files/nodelist.h"

// PLACEHOLDER
void nodeshow(uint8_t, NodeRecord) {}
uint16_t nodelist(uint8_t)
{
    return 0;
}
