// <wendlow/keys.h>: keys, the limits of a key wait, hot keys and prompts.
//
// The key waits (keywait, and keyread and keyreadms below) are the only
// places where the limits of a session are enforced:
// - the user's time limit (session.timelimit seconds from starttime; never
//   for a sysop): "Time's up." and the end of the run with exit code 0;
// - the inactivity limit: five bells after warnsecs seconds without a key,
//   "Inactive too long." and exit code 0 after hangupsecs (the start sets
//   them to DEFAULTWARNSECS and DEFAULTHANGUPSECS below);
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

// The inactivity limits in seconds, session.warnsecs and session.hangupsecs,
// as the start sets them; a door may change them after.
constexpr uint16_t DEFAULTWARNSECS = 180;
constexpr uint16_t DEFAULTHANGUPSECS = 300;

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
// Puts a key at the end of the push-back ring, which holds 255 keys; true
// when it was queued. A key pushed while 255 wait is dropped (false), and
// the keys already in the ring are kept.
[[nodiscard]] bool keypush(uint8_t key);
// Waits for a key, never returning 0, while enforcing the time limit, the
// inactivity limit (bells at warnsecs, end at hangupsecs) and the carrier.
uint8_t keywait(uint16_t mode);

// ---- Every key, as its PC key value.
//
// keywait and keypoll give one byte a key, and map the cursor keys onto
// control codes (Down is Enter, Right is Ctrl-F) and every other extended key
// to nothing, as the line editor and the prompts want. A door that must tell
// every key apart (a game, a full-screen editor) reads keys with keyread or
// keyreadms, which give the whole PC key value: scan code << 8 | character.
// A typed character comes with scan code 0 (0x0061 for "a", 0x000D for
// Enter, 0x0006 for Ctrl-F, 0x001B for a lone Escape); an extended key has
// character 0 and the PC scan code of its key, the values below, also with
// Shift, Ctrl or Alt (Ctrl-Up 0x8D00, Shift-F1 0x5400, Alt-F1 0x6800, as
// the PC gives them). A key with a character may carry a scan code too: the
// keypad of a terminal in application mode gives its characters with the
// PC keypad's scan codes (its Enter is 0x1C0D), so a door looks at the low
// byte for the character whenever it is not 0. A terminal key that no PC
// keyboard has (F13 and above) gives 0xFF00.
//
// Both keep every rule of keywait with mode 0: the push-back ring comes
// first (its keys have scan code 0); a typed key of the hot-key table runs
// its dialog and the wait goes on; a line feed is never returned; the wait
// clears breakflag when it begins, a Ctrl-C (0x0003) sets it, and while it
// is set every other typed key, and a pass with no key, gives 0x0003 (an
// extended key still gives its own value); the time limit, the inactivity
// limit and the carrier end the run at their second, with keywait's
// messages and exit code 0; the line count of the automatic pause starts
// again. They sleep as keywait does, until a key, a signal, the end of the
// connection, the next second at which a limit has something to do, or (for
// keyreadms) the end of the timeout, and wake for nothing else.
enum : uint16_t {
    KEY_F1 = 0x3B00,
    KEY_F2 = 0x3C00,
    KEY_F3 = 0x3D00,
    KEY_F4 = 0x3E00,
    KEY_F5 = 0x3F00,
    KEY_F6 = 0x4000,
    KEY_F7 = 0x4100,
    KEY_F8 = 0x4200,
    KEY_F9 = 0x4300,
    KEY_F10 = 0x4400,
    KEY_F11 = 0x8500,
    KEY_F12 = 0x8600,
    KEY_HOME = 0x4700,
    KEY_UP = 0x4800,
    KEY_PGUP = 0x4900,
    KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00,
    KEY_END = 0x4F00,
    KEY_DOWN = 0x5000,
    KEY_PGDN = 0x5100,
    KEY_INS = 0x5200,
    KEY_DEL = 0x5300,
};

// Waits for a key and gives its PC key value, never 0. It does not return
// when a limit ends the run.
uint16_t keyread(void);
// The same, but gives 0 when no key came within ms milliseconds (0 or less:
// it looks once, and gives 0 at once when no key waits). A hot key's dialog
// that runs meanwhile does not count towards the ms (the wait goes on for
// the rest of them after it); it returns only after the dialog ends. The limits are
// looked at before it gives 0, so a door that calls it in a loop is ended at
// their second as keywait would be. The inactivity limit and its warning
// count from the first of a row of keyreadms calls that gave 0: a door
// that waits in short steps (a game that moves on every 100 ms) still ends a
// caller who typed nothing for hangupsecs, and rings the bells once. A key
// returned by any key wait or poll starts the count afresh, and so does
// every keywait and keyread, which count from their own start.
uint16_t keyreadms(int32_t ms);
// End the program (exit code 0) when the user's time is up / the carrier of a
// remote caller is gone.
void timecheck(void);
void carriercheck(void);

// ---- A door's own end of the session.
//
// Why the kit ends a session at a key wait.
enum : uint8_t {
    END_TIMEUP = 1,    // the time limit
    END_INACTIVE = 2,  // the inactivity limit
    END_CARRIER = 3,   // a remote caller's carrier lost (a hang-up among them)
};

using EndFn = void (*)(uint8_t why);

// Registers the handler that the kit calls when it ends the session at a
// limit (null removes it). It runs once, before the kit writes its own
// text, so that the door may save its state and draw its end screen; the
// cursor, the attribute and breakflag (cleared) are as the door left them
// at the wait, and there is no automatic pause while it runs. It may not
// wait for keys: a key wait inside it (keywait, a prompt, lineedit), and a
// limit met there, ends the run at once. Keep it short: after a hang-up
// some hosts send SIGTERM within seconds. After it the kit writes its text
// ("Time's up.", "Inactive too long.", nothing for a lost carrier) on a
// fresh line, then on an ANSI terminal ESC [ 0 m as its last output, and
// ends the run with exit code 0. Without a handler the kit ends as it
// always did: its text from where the cursor stands, no reset.
void sessionendset(EndFn fn);

// ---- The hot-key table.

// The default hot keys, typed as characters.
enum : uint8_t {
    HK_NODEMSG = 0x10,   // Ctrl-P
    HK_NODEMSG2 = 0x1E,  // Ctrl-^ (the Up key gives 0x1E too, but never acts)
    HK_NODELIST = 0x15,  // Ctrl-U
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
using RedrawFn = void (*)(void);

// Registers the redraw of a door that draws a full screen (null removes
// it). After a hot key's dialog (Ctrl-U, Ctrl-P, a door's own), at every
// key wait (keywait, keyread, keyreadms, lineedit, keychoice, the pause),
// the kit calls it before the wait goes on, so that the door draws its
// screen again at once; then, on an ANSI terminal where the kit knows the
// row of the line the wait interrupted (the door placed the cursor with
// termgoto or cleared the screen), it writes that line again in its place
// (a prompt, the line editor's field with what was typed) and leaves the
// cursor where it stood (a line with nothing written since the placement
// leaves the cursor where the redraw put it); elsewhere the line is written again where the
// redraw left the cursor. While a redraw is registered the dialogs clear
// each line they write to its end (ESC [ K on an ANSI terminal), so that
// nothing of the door's screen shows beside them. A dialog called up inside
// another (Ctrl-U at the Ctrl-P prompt) calls no redraw: the outer dialog's
// line comes back as always. The redraw may write anything but must not
// wait for keys. A Ctrl-C at a pause inside the dialog leaves breakflag set
// when the redraw runs (termputs then writes nothing): a redraw that draws
// a new screen takes the break back first, as after any pause.
void redrawset(RedrawFn fn);

constexpr int HOTKEYMAX = 16;

// Makes key (a typed character, never 0) run dialog in the hot-key frame at
// every key wait, replacing what the key did before; a null dialog removes
// the key. False when the key is 0 or the table is full.
[[nodiscard]] bool hotkeyset(uint8_t key, HotKeyFn dialog, uint8_t flags);
// Removes every hot key.
void hotkeyclear(void);
// The dialog of key, or null when it is no hot key.
HotKeyFn hotkeyfind(uint8_t key);

// ---- The pause prompt and the key-choice prompt.

constexpr uint16_t KC_NUMBER = 0x8000;  // keychoice result holds a typed number

// Shows "[Hit a key] ", waits for any key and erases the prompt again.
void termpause(void);
// A key of set (its letters taken in either case; set itself is only read,
// so a string literal will do, and null is the empty set), echoed and
// returned upper-cased; a number from 1 to max typed digit by digit
// (KC_NUMBER | n); or 0 for Enter before any digit. max 0: only the keys of
// set act. A max below 0 allows no number either, but Enter gives 0 and keys
// from 0x80 are ignored, as with a max above 0.
uint16_t keychoice(const char *set, int16_t max);

}  // namespace wendlow
