// The PC character set and UTF-8 (what each direction does is in charset.h).
//
// UTF-8, as the decoder takes it (RFC 3629):
//   lead byte   bytes  second byte   code points
//   00-7F       1                    U+0000-U+007F
//   C2-DF       2      80-BF         U+0080-U+07FF
//   E0          3      A0-BF         U+0800-U+0FFF
//   E1-EC       3      80-BF         U+1000-U+CFFF
//   ED          3      80-9F         U+D000-U+D7FF (no surrogates)
//   EE-EF       3      80-BF         U+E000-U+FFFF
//   F0          4      90-BF         U+10000-U+3FFFF
//   F1-F3       4      80-BF         U+40000-U+FFFFF
//   F4          4      80-8F         U+100000-U+10FFFF
// Every byte after the second is 80-BF. 80-C1 and F5-FF begin nothing.
#include "platform/charset.h"

namespace wendlow {

const uint16_t cp437high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■ and NBSP
};

size_t pctoutf8(uint8_t ch, char *out)
{
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    uint16_t cp = cp437high[ch - 0x80];
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

uint8_t unicodetopc(uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<uint8_t>(cp);
    for (int i = 0; i < 128; i++)
        if (cp437high[i] == cp)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

namespace {

// The bytes a character has in all, by its lead byte; 0 when the byte
// begins none (and 1 for ASCII).
uint8_t lengthof(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether b may stand as the second byte after lead.
bool secondfits(uint8_t lead, uint8_t b)
{
    switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
    }
}

uint32_t codepoint(const uint8_t *seq, int len)
{
    static const uint8_t leadmask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = seq[0] & leadmask[len];
    for (int i = 1; i < len; i++)
        cp = cp << 6 | (seq[i] & 0x3Fu);
    return cp;
}

// The held bytes go on as PC characters of their own, with the time they
// came.
void giveup(Utf8Decoder *u, KeyDecoder *d)
{
    for (int i = 0; i < u->len; i++)
        kdfeed(d, u->seq[i], u->last);
    u->len = 0;
}

}  // namespace

void u8reset(Utf8Decoder *u, bool utf8)
{
    u->on = utf8;
    u->len = 0;
    u->need = 0;
    u->last = 0;
}

void u8set(Utf8Decoder *u, KeyDecoder *d, bool utf8)
{
    giveup(u, d);
    u->on = utf8;
}

void u8feed(Utf8Decoder *u, KeyDecoder *d, uint8_t byte, int64_t ms)
{
    if (!u->on) {
        kdfeed(d, byte, ms);
        return;
    }
    if (u->len > 0) {
        bool fits = u->len == 1 ? secondfits(u->seq[0], byte) : byte >= 0x80 && byte <= 0xBF;
        if (fits) {
            u->seq[u->len++] = byte;
            u->last = ms;
            if (u->len == u->need) {
                kdfeed(d, unicodetopc(codepoint(u->seq, u->len)), ms);
                u->len = 0;
            }
            return;
        }
        // Cut short: what it held is PC characters, and this byte begins
        // afresh.
        giveup(u, d);
    }
    uint8_t need = lengthof(byte);
    if (need <= 1) {
        kdfeed(d, byte, ms);  // ASCII, or a byte that begins nothing
        return;
    }
    u->seq[0] = byte;
    u->len = 1;
    u->need = need;
    u->last = ms;
}

int64_t u8deadline(const Utf8Decoder *u, const KeyDecoder *d)
{
    return u->len > 0 ? u->last + KD_WAITMS : kddeadline(d);
}

void u8expire(Utf8Decoder *u, KeyDecoder *d, int64_t ms)
{
    if (u->len > 0) {
        if (ms < u->last + KD_WAITMS)
            return;
        giveup(u, d);
    }
    kdexpire(d, ms);
}

void u8end(Utf8Decoder *u, KeyDecoder *d)
{
    giveup(u, d);
    kdend(d);
}

}  // namespace wendlow
