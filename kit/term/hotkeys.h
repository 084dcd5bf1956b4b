// The hot keys inside the kit: the table's look-up for the key poll, and the
// frame that the table's dialogs run in. The table itself is in
// <wendlow/keys.h>.
#pragma once

#include <cstdint>

#include <wendlow/keys.h>

namespace wendlow {

// Runs the hot key's dialog if key is one, inside the frame, and gives true;
// false for any other key. Called by the key poll for every typed key.
bool hotkeyrun(uint8_t key);
// Runs dialog inside the hot-key frame: the interrupted output line saved,
// the dialog on a line of its own, the line drawn again after it (or the
// door's screen and then the line, for a door that registered a redraw).
// With every slot of the stack in use it does nothing.
void hotkeyframe(HotKeyFn dialog);

}  // namespace wendlow
