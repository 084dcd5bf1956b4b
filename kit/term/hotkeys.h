// The hot keys of every key wait, and the frame they run in.
#pragma once

#include <cstdint>

// The default hot keys, typed as characters.
enum : uint8_t {
    HK_NODEMSG = 0x10,  // Ctrl-P
    HK_NODEMSG2 = 0x1E, // Ctrl-^ (the Up key gives 0x1E too, but never acts)
    HK_NODELIST = 0x15, // Ctrl-U
};

// Flags of a hot key.
enum : uint8_t {
    // The dialog does not nest within itself or within another such dialog:
    // while one runs (inhotkey set), the key does nothing. Ctrl-P and Ctrl-^
    // are such keys; Ctrl-U is not, so the node list can be called up at a
    // key wait inside the node message dialog.
    HKF_ALONE = 0x01,
};

using HotKeyFn = void (*)(void);

constexpr int HOTKEYMAX = 16;

// Makes key (a typed character, never 0) run dialog in the hot-key frame at
// every key wait, replacing what the key did before; a null dialog removes
// the key. False when the key is 0 or the table is full.
bool hotkeyset(uint8_t key, HotKeyFn dialog, uint8_t flags);
// Removes every hot key.
void hotkeyclear(void);
// The dialog of key, or null when it is no hot key.
HotKeyFn hotkeyfind(uint8_t key);

// Runs the hot key's dialog if key is one, inside the frame, and gives true;
// false for any other key. Called by the key poll for every typed key.
bool hotkeyrun(uint8_t key);
