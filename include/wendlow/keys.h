// <wendlow/keys.h>: keys, the limits of a key wait, hot keys and prompts.
//
// keywait is the only place where the limits of a session are enforced:
// - the user's time limit (session.timelimit seconds from starttime; never
//   for a sysop): "Time's up." and the end of the run with exit code 0;
// - the inactivity limit: five bells after warnsecs (180) seconds without a
//   key, "Inactive too long." and exit code 0 after hangupsecs (300);
// - the carrier of a remote caller (comport not 0): its loss (the end of
//   input, a hang-up, an output that is gone) ends the run with exit code
//   0, without a word.
// Every prompt below waits through keywait, as do the automatic pause of the
// output core and the line editor, so the limits apply to all of them.
//
// Hot keys: at every key poll a typed key of the hot-key table runs its
// dialog inside the hot-key frame: the interrupted output line is saved, the
// dialog runs on a new line, and the line is written again on a new line
// afterwards, so the prompt the caller was at stands again (a line that
// cleared the screen without its clear, which would wipe the dialog's
// output). Keys are PC characters also from a caller whose terminal speaks
// UTF-8 (termcharset, <wendlow/term.h>). Frames nest up
// to four deep; a hot key pressed while four are open does nothing. The
// start-up fills the table with the kit's keys (hotkeydefaults,
// <wendlow/start.h>): Ctrl-U lists the nodes, Ctrl-P and Ctrl-^ send a node
// message. A door adds a key of its own, replaces one or removes one with
// hotkeyset after the start-up; a dialog may itself wait for keys and show
// output, and time spent in it counts towards the inactivity limit of the
// wait it interrupted.
#pragma once

#include <cstdint>

namespace wendlow {

// keywait mode bits; they share one word with the line editor's LE_ bits.
enum : uint16_t {
    KW_UPCASE = 0x0001,   // return a to z upper-cased
    KW_DIGITS = 0x0004,   // ignore keys that are neither digits nor plain keys
    KW_LETTERS = 0x0400,  // ignore keys that are neither letters nor plain keys
};

// A key if one waits, else 0. Pushed-back keys come first; extended keys are
// mapped to control codes; hot keys run their dialogs and give 0; Ctrl-C sets
// breakflag, and while it is set every other result is 3.
uint8_t keypoll(void);
// Puts a key at the end of the push-back ring, which holds 255 keys (no test
// for a full ring: a 256th makes it look empty).
void keypush(uint8_t key);
// Waits for a key, never returning 0, while enforcing the time limit, the
// inactivity limit (bells at warnsecs, end at hangupsecs) and the carrier.
uint8_t keywait(uint16_t mode);
// End the program (exit code 0) when the user's time is up / the carrier of a
// remote caller is gone.
void timecheck(void);
void carriercheck(void);

// ---- The hot-key table.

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

// ---- The pause prompt and the key-choice prompt.

constexpr uint16_t KC_NUMBER = 0x8000;  // keychoice result holds a typed number

// Shows "[Hit a key] ", waits for any key and erases the prompt again.
void termpause(void);
// A key of set (upper-cased in place), a number from 1 to max typed digit by
// digit (KC_NUMBER | n), or 0 for Enter before any digit. max 0: no numbers.
uint16_t keychoice(char *set, int16_t max);

}  // namespace wendlow
