// The key decoder: the byte stream of a caller's terminal turned into the key
// values of a PC keyboard (scan code << 8 | character).
//
// A PC hands over an extended key as one value with character 0; a terminal
// sends the same key as a byte sequence that begins with Escape. The decoder
// takes the bytes one at a time with the time each arrived and gives keys:
//
// - an ordinary byte is one key, the byte as its character and scan code 0
//   (0x0061 for "a", 0x001B for a lone Escape, 0x007F for DEL);
// - a key sequence gives the PC value of the key it names (table below);
// - every other control sequence, terminal reply, paste marker and mouse
//   report gives no key at all (it is swallowed whole);
// - Escape followed by a byte that cannot continue a sequence is the Escape
//   key, and that byte is taken as if it came on its own: Escape then x is
//   Escape and x, Escape Escape [ A is Escape and Up.
//
// Sequences (ECMA-48): CSI is Escape [ followed by parameter bytes 0x30-0x3F,
// intermediate bytes 0x20-0x2F and one final byte 0x40-0x7E; SS3 is Escape O
// followed by one final byte (parameter bytes before it are taken as a
// modifier, as some terminals send them); a string begins with Escape P, ],
// X, ^ or _ and runs up to ST (Escape \) or a bell. A byte that cannot stand
// where it comes (a control character, DEL, or 0x80 and above) breaks the
// sequence: what came before it is swallowed, and the byte is taken as if it
// came on its own. A parameter byte after an intermediate byte makes the
// sequence malformed; it is swallowed up to its final byte. The 8-bit forms
// of CSI and SS3 (0x9B, 0x8F) are not recognised: from a caller those bytes
// are characters of the PC character set.
//
// Special forms: Escape [ [ and one byte (the Linux console's F1 to F5);
// Escape [ M and three bytes of any value from 0x20 (a mouse report).
//
// Timing: a sequence that waits for its next byte is given up when no byte
// has come for KD_WAITMS: its bytes then come out as ordinary keys, one each,
// so a lone Escape is the Escape key. The same happens at the end of input.
// Only the wait decides: a byte that is there when its owner looks continues
// the sequence, however late the owner feeds it (a door busy with output
// reads the rest of a key from the system's buffer long after it came, and
// it is still the same key).
// A sequence longer than KD_SEQMAX bytes is no key: its bytes are dropped
// as they come and the rest of it is swallowed up to its end; given up early
// (time, end of input) it gives no key either.
//
// Keys (PC scan codes, character 0; Shift alone changes nothing for these
// keys on a PC, and Alt, or Meta, comes before Ctrl where both are held):
//
//   key          plain  Ctrl   Alt     sequences
//   Up           0x48   0x8D   0x98    CSI A, SS3 A
//   Down         0x50   0x91   0xA0    CSI B, SS3 B
//   Right        0x4D   0x74   0x9D    CSI C, SS3 C
//   Left         0x4B   0x73   0x9B    CSI D, SS3 D
//   Home         0x47   0x77   0x97    CSI H, SS3 H, CSI 1 ~, CSI 7 ~
//   End          0x4F   0x75   0x9F    CSI F, SS3 F, CSI 4 ~, CSI 8 ~, CSI K
//   Page Up      0x49   0x84   0x99    CSI 5 ~, CSI V, CSI I
//   Page Down    0x51   0x76   0xA1    CSI 6 ~, CSI U, CSI G
//   Insert       0x52   0x92   0xA2    CSI 2 ~, CSI @, CSI L
//   Delete       0x53   0x93   0xA3    CSI 3 ~
//   keypad 5     0x4C   0x8F   -       CSI E, SS3 E
//
//   key          plain  Shift  Ctrl   Alt   sequences
//   F1 - F10     0x3B+  0x54+  0x5E+  0x68+ SS3 P-S (F1-F4), CSI 11 ~ - 15 ~
//                                           (F1-F5), CSI 17 ~ - 21 ~ (F6-F10),
//                                           CSI [ A - E (F1-F5)
//   F11          0x85   0x87   0x89   0x8B  CSI 23 ~
//   F12          0x86   0x88   0x8A   0x8C  CSI 24 ~
//   Back-Tab     0x0F (Shift-Tab; whatever else is held)   CSI Z
//
// Modifiers: CSI 1 ; m X (X one of the letters above), CSI n ; m ~ and
// SS3 m X, where m - 1 holds the bits Shift 1, Alt 2, Ctrl 4, Meta 8 (higher
// bits are ignored). The rxvt forms are taken too: CSI a-d are the shifted
// arrows, SS3 a-d the Ctrl arrows, CSI n ^ is key n with Ctrl and CSI n @
// with Ctrl and Shift. A key that exists on a PC but not with the modifiers
// held (Alt with keypad 5), and the terminal's keys F13 to F20 (CSI 25 ~ -
// CSI 34 ~), give KD_OTHERKEY, an extended key that no PC keyboard sends.
//
// The keypad in application mode (SS3 j-y, M, X) gives its characters with
// the PC keypad's scan codes: SS3 p-y are 0 to 9, SS3 M is Enter (0x1C0D).
//
// Swallowed: every other CSI, SS3 and string; among them the replies a
// terminal sends unasked or to a query (device attributes CSI ? ... c and
// CSI > ... c, cursor reports CSI r ; c R, focus out CSI O), the bracketed
// paste markers CSI 200 ~ and CSI 201 ~ (the text between them stays text),
// and mouse reports (CSI M and three bytes, CSI < ... M or m). CSI I is Page
// Up for the terminals that send it for that key; a focus-in report that
// arrives as the same bytes gives Page Up, which the key poll ignores as well.
// CSI 1 ; m R with m from 2 to 16 is F3 with modifiers, not a cursor report
// at row 1, unless a report is awaited (kdawaitreport): then the next
// CSI r ; c R is that report, whatever its row and column, and gives no key.
// While one is awaited, pending bytes that can begin a report (Escape,
// Escape [, then digits, one ; and digits) wait for their next byte up to
// KD_REPORTMS after the first of them, or KD_WAITMS after the last where
// that is later: a terminal's report that comes in pieces with long gaps is
// still swallowed whole. The price is that an Escape key typed while a
// report is awaited is the Escape key only that much later.
//
// The forms CSI K, CSI @, CSI L, CSI V, CSI U, CSI I and CSI G are those of
// ANSI-BBS terminals; they are taken only without parameters.
//
// Use: the decoder is a plain struct that its owner keeps; there are no
// globals, no allocation and no system calls. Feed every byte with the time
// it arrived (a monotonic clock in milliseconds); take the keys it gives
// with kdtake; while kddeadline gives a time, a sequence waits for its next
// byte until then: when that time has come and no byte is there, call
// kdexpire; at the
// end of input call kdend. A call gives at most KD_SEQMAX keys (a feed at
// most two), and the queue holds more, so a caller that takes every key
// before the next call never loses one; keys that would not fit are dropped.
//
// The keyboard service thus: feeds the bytes it has read one at a time while
// no key is queued, each with the time of the read that brought it; hands out
// queued keys (kdready, kdtake) as its key-waiting test and key; when it has
// no byte left and the read finds none, calls kdexpire with the time; at the
// end of input calls kdend; and ends its sleep at kddeadline.
#pragma once

#include <cstdint>

namespace wendlow {

constexpr int KD_SEQMAX = 64;  // bytes of one sequence, Escape included
constexpr int KD_KEYMAX = KD_SEQMAX + 2;
constexpr int64_t KD_WAITMS = 250;     // wait for a sequence's next byte
constexpr int64_t KD_REPORTMS = 1000;  // for an awaited report's, from its first
constexpr int64_t KD_NODEADLINE = -1;
constexpr uint16_t KD_OTHERKEY = 0xFF00;

struct KeyDecoder {
    uint8_t state;  // what the pending bytes are (keydecode.cpp)
    uint8_t len;    // pending bytes held in seq
    uint8_t flags;  // what the pending sequence has met
    uint8_t count;  // mouse report: bytes still to come
    int64_t first;  // arrival of the first pending byte
    int64_t last;   // arrival of the last pending byte
    uint8_t seq[KD_SEQMAX];
    uint16_t keys[KD_KEYMAX];  // ring of keys not yet taken
    uint8_t keyhead;
    uint8_t keycount;
    uint8_t reports;  // cursor reports awaited
};

// Nothing pending, no key queued.
void kdreset(KeyDecoder *d);
// One byte that arrived at ms. It always goes on from what is pending; the
// deadline then lies KD_WAITMS after ms if a sequence is still pending (or
// later for a report that is awaited, as above).
void kdfeed(KeyDecoder *d, uint8_t byte, int64_t ms);
// The time at which the pending bytes are given up although no byte came;
// KD_NODEADLINE when nothing is pending.
int64_t kddeadline(const KeyDecoder *d);
// No byte came up to ms: gives the pending bytes up if ms has reached the
// deadline.
void kdexpire(KeyDecoder *d, int64_t ms);
// End of input: the pending bytes are given up whatever the time.
void kdend(KeyDecoder *d);
// Takes the next key into *key; false when none is queued.
bool kdtake(KeyDecoder *d, uint16_t *key);
// Whether a key is queued.
bool kdready(const KeyDecoder *d);
// One more cursor report is awaited (the answer to a query that the owner
// sent): the next CSI r ; c R is taken as it, never as a key.
void kdawaitreport(KeyDecoder *d);

}  // namespace wendlow
