// The hot-key table: a typed character and the dialog it opens.
//
// The kit fills it at start-up with Ctrl-U (the node list) and Ctrl-P and
// Ctrl-^ (the node message dialog); a door may add, replace or remove keys.
// The key poll asks hotkeyrun for every typed key before it looks at Ctrl-C
// and breakflag; the dialog runs inside the hot-key frame (hotkeyframe.cpp).
#include "kit/term/hotkeys.h"

#include <wendlow/session.h>

namespace wendlow {

namespace {

struct HotKey {
    uint8_t key;  // 0: a free entry
    uint8_t flags;
    HotKeyFn dialog;
};

HotKey table[HOTKEYMAX];

HotKey *entryof(uint8_t key)
{
    for (HotKey &e : table)
        if (e.key == key && key != 0)
            return &e;
    return nullptr;
}

}  // namespace

bool hotkeyset(uint8_t key, HotKeyFn dialog, uint8_t flags)
{
    if (key == 0)
        return false;
    HotKey *e = entryof(key);
    if (!dialog) {
        if (e)
            *e = HotKey{};
        return true;
    }
    if (!e) {
        for (HotKey &f : table)
            if (f.key == 0) {
                e = &f;
                break;
            }
    }
    if (!e)
        return false;
    *e = HotKey{key, flags, dialog};
    return true;
}

void hotkeyclear(void)
{
    for (HotKey &e : table)
        e = HotKey{};
}

HotKeyFn hotkeyfind(uint8_t key)
{
    const HotKey *e = entryof(key);
    return e ? e->dialog : nullptr;
}

bool hotkeyrun(uint8_t key)
{
    const HotKey *e = entryof(key);
    if (!e)
        return false;
    // Copied: the dialog may change the table.
    HotKey hk = *e;
    if (!(hk.flags & HKF_ALONE)) {
        hotkeyframe(hk.dialog);
        return true;
    }
    if (session.inhotkey)
        return true;
    session.inhotkey = 1;
    hotkeyframe(hk.dialog);
    session.inhotkey = 0;
    return true;
}

}  // namespace wendlow
