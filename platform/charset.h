// The caller's terminal's character set, between the PC character set
// (code page 437) that the host's files and the whole kit speak and UTF-8,
// which most terminals speak.
//
// Output: a byte below 0x80 goes out as it is (text, controls and escape
// sequences); each byte 0x80-0xFF goes out as the UTF-8 form of its PC
// character (0x99 Ö as C3 96, 0xC9 ╔ as E2 95 94). Code page 437 gives the
// bytes below 0x80 glyphs of their own as well (0x01 ☺), but they stay the
// controls they are.
//
// Input: typed UTF-8 becomes PC characters before the key decoder
// (keydecode.h) sees it, so that everything above the keyboard sees one PC
// character for each character typed:
// - a byte below 0x80 is itself;
// - a whole UTF-8 character that the PC set has gives its byte (é, C3 A9,
//   gives 0x82); one the PC set lacks gives '?'. Only the 128 characters of
//   the bytes 0x80-0xFF count: ☺ (U+263A) is '?', never the control 0x01,
//   and ⌂ (U+2302) is '?', never DEL;
// - a byte that begins no valid UTF-8 character is the PC character it is:
//   a byte 0x80-0xBF with no lead byte before it, the bytes C0, C1 and
//   F5-FF, a lead byte whose next byte cannot continue it (overlong forms,
//   UTF-16 surrogates and code points above U+10FFFF among them), and each
//   byte of a character cut short; the byte that cut it short is then taken
//   anew. So a PC-set terminal mistaken for a UTF-8 one still types its own
//   characters, one byte each (0x82 alone is é);
// - a character split across reads is still one character: like a key
//   sequence (keydecode.h), its bytes wait up to KD_WAITMS for the next one,
//   and only then, or at the end of input, are they given up, one PC
//   character each.
// The held bytes of a character come after everything the key decoder
// holds, so the decoder waits as long as they do, and when they are given up
// they reach the decoder first: the bytes come out as the same keys however
// the reads cut them, as long as each byte comes within the wait of the one
// before.
//
// Use, as for the key decoder: a plain struct that its owner keeps, with no
// globals, no allocation and no system calls. Every byte read goes in
// through u8feed (which passes it, or the PC characters it completes, to the
// key decoder); u8deadline is the time at which the pending bytes of both
// are given up, u8expire gives them up when no byte came by then, u8end at
// the end of input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keydecode.h"

namespace wendlow {

// The Unicode character of each PC byte 0x80-0xFF.
extern const uint16_t cp437high[128];

// The UTF-8 form of PC byte ch into out (room for 3 bytes); its length.
// Bytes below 0x80 are themselves (length 1).
size_t pctoutf8(uint8_t ch, char *out);
// The PC byte of Unicode code point cp: itself below 0x80, the byte whose
// character it is, or '?' when the PC set lacks it.
uint8_t unicodetopc(uint32_t cp);

struct Utf8Decoder {
    bool on;       // the terminal speaks UTF-8; else bytes pass as they are
    uint8_t len;   // bytes held in seq: a lead byte and its continuations
    uint8_t need;  // bytes the held character has in all (2 to 4)
    uint8_t seq[4];
    int64_t last;  // arrival of the last held byte
};

// Nothing held; bytes are decoded as UTF-8 when utf8 is set.
void u8reset(Utf8Decoder *u, bool utf8);
// Switches decoding on or off; held bytes are given up to d first.
void u8set(Utf8Decoder *u, KeyDecoder *d, bool utf8);
// One byte that arrived at ms; what it completes goes on to d.
void u8feed(Utf8Decoder *u, KeyDecoder *d, uint8_t byte, int64_t ms);
// When the pending bytes of u and d are given up although no byte came:
// KD_WAITMS after the last byte u holds, else d's deadline.
int64_t u8deadline(const Utf8Decoder *u, const KeyDecoder *d);
// No byte came up to ms: gives up what u holds, if its wait is over, to d,
// then d's pending bytes, if theirs is.
void u8expire(Utf8Decoder *u, KeyDecoder *d, int64_t ms);
// End of input: everything held is given up, u's bytes first.
void u8end(Utf8Decoder *u, KeyDecoder *d);

}  // namespace wendlow
