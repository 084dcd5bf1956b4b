// The hot-key frame, for the key poll alone. The table that feeds it is in
// <wendlow/keys.h>.
#pragma once

#include <cstdint>

#include <wendlow/keys.h>

namespace wendlow {

// Runs the hot key's dialog if key is one, inside the frame, and gives true;
// false for any other key. Called by the key poll for every typed key.
bool hotkeyrun(uint8_t key);

}  // namespace wendlow
