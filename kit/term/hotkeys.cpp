// The hot-key table and the hot-key frame.
//
// The table maps a typed character to the dialog it opens. The kit fills it
// at start-up with Ctrl-U (the node list) and Ctrl-P and Ctrl-^ (the node
// message dialog); a door may add, replace or remove keys. The key poll asks
// hotkeyrun for every typed key before it looks at Ctrl-C and breakflag.
//
// Hot-key frame: before a hot key's dialog the interrupted output line
// (linebuf, with the attribute it began in) is pushed on the savedlines stack,
// and after the dialog it is written again on a new line. The stack holds
// four lines. A hot key pressed while four are held does nothing: the nesting
// (Ctrl-U at the automatic pause of a listing shown by Ctrl-U, and so on)
// stays bounded, no slot is written past, and every frame restores exactly the
// line it saved.
//
// The line is redrawn from the attribute it began in, and its own escape
// sequences then bring the terminal back to the attribute in force when the
// hot key came; curattr is set to that, so that the next change of attribute
// is sent in full.
#include "kit/term/hotkeys.h"

#include <cstring>

#include "kit/session/session.h"
#include "kit/term/codes.h"
#include "kit/term/output.h"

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

void hotkeyframe(HotKeyFn dialog)
{
    Session &s = session;
    if (s.savedcount >= SAVEDSLOTS)
        return;
    // The attribute in force at the end of the interrupted line: redrawing
    // the line replays its escape sequences, which leave the terminal there.
    uint8_t endattr = s.curattr;
    int slot = s.savedcount++;
    s.savedattrs[slot] = s.lineattr;
    int len = s.linelen < 0 ? 0 : s.linelen > LINEBUFSIZE ? LINEBUFSIZE : s.linelen;
    memcpy(s.savedlines[slot], s.linebuf, static_cast<size_t>(len));
    s.savedlines[slot][len] = '\0';
    termputc('\n');
    dialog();
    termputc('\n');
    s.savedcount--;
    termattr(s.savedattrs[s.savedcount]);
    termputs(s.savedlines[s.savedcount]);
    if (!s.breakflag && (s.termflags & TERM_ANSI))
        s.curattr = endattr;
    s.linecount = 0;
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
