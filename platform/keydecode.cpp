// The key decoder (the table of sequences and keys is in keydecode.h).
//
// States, by what the pending bytes in seq are:
//   GROUND  nothing pending
//   ESC     Escape
//   CSI     Escape [ and parameter or intermediate bytes
//   LINUXF  Escape [ [, waiting for its letter
//   MOUSE   Escape [ M and fewer than three bytes of the report
//   SS3     Escape O and parameter bytes
//   STRING  Escape P, ], X, ^ or _ and the string so far
//   STRESC  a string and an Escape that may begin its ST
// A byte that completes a sequence gives its key (or none) and goes back to
// GROUND; a byte that breaks one drops the pending bytes and is taken again
// in GROUND, where it is a key or begins the next sequence.
#include "platform/keydecode.h"

namespace wendlow {

namespace {

enum : uint8_t { GROUND, ESC, CSI, LINUXF, MOUSE, SS3, STRING, STRESC };

enum : uint8_t {
    F_OVERLONG = 0x01,   // bytes beyond KD_SEQMAX were dropped
    F_INTER = 0x02,      // an intermediate byte came
    F_MALFORMED = 0x04,  // a parameter byte came after an intermediate
};

constexpr uint8_t ESCAPE = 0x1B;
constexpr uint8_t BELL = 0x07;

// The keys that sequences name, and their PC scan codes (0: none).
enum Key : uint8_t {
    K_UP,
    K_DOWN,
    K_RIGHT,
    K_LEFT,
    K_HOME,
    K_END,
    K_PGUP,
    K_PGDN,
    K_INS,
    K_DEL,
    K_BEGIN,
    K_F1,
    K_F2,
    K_F3,
    K_F4,
    K_F5,
    K_F6,
    K_F7,
    K_F8,
    K_F9,
    K_F10,
    K_F11,
    K_F12,
    K_BACKTAB,
    K_OTHER,
    K_NONE,
};

struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes scancodes[K_BACKTAB + 1] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x4C, 0x4C, 0x8F, 0x00},  // keypad 5
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x0F, 0x0F, 0x0F, 0x0F},  // Back-Tab
};

// Modifier bits, as terminals number them less one.
enum : unsigned { M_SHIFT = 1, M_ALT = 2, M_CTRL = 4, M_META = 8 };

uint16_t pcvalue(Key key, unsigned mods)
{
    if (key == K_NONE)
        return 0;
    if (key == K_OTHER)
        return KD_OTHERKEY;
    const ScanCodes &c = scancodes[key];
    uint8_t scan = c.plain;
    if (mods & (M_ALT | M_META))
        scan = c.alt;
    else if (mods & M_CTRL)
        scan = c.ctrl;
    else if (mods & M_SHIFT)
        scan = c.shift;
    return scan ? static_cast<uint16_t>(scan << 8) : KD_OTHERKEY;
}

// ---- The queue and the pending bytes -------------------------------------

void queue(KeyDecoder *d, uint16_t key)
{
    if (d->keycount >= KD_KEYMAX)
        return;
    d->keys[(d->keyhead + d->keycount) % KD_KEYMAX] = key;
    d->keycount++;
}

void toground(KeyDecoder *d)
{
    d->state = GROUND;
    d->len = 0;
    d->flags = 0;
    d->count = 0;
}

void hold(KeyDecoder *d, uint8_t byte, int64_t ms)
{
    if (d->len == 0)
        d->first = ms;
    if (d->len < KD_SEQMAX)
        d->seq[d->len++] = byte;
    else
        d->flags |= F_OVERLONG;
    d->last = ms;
}

// Time or input ran out: the pending bytes become keys of their own, unless
// the sequence outgrew the buffer and they are no longer all there.
void giveup(KeyDecoder *d)
{
    if (!(d->flags & F_OVERLONG)) {
        for (int i = 0; i < d->len; i++)
            queue(d, d->seq[i]);
    }
    toground(d);
}

// A byte from GROUND: a key, or the Escape that begins a sequence.
void fromground(KeyDecoder *d, uint8_t byte, int64_t ms)
{
    if (byte == ESCAPE) {
        d->state = ESC;
        hold(d, byte, ms);
    } else {
        queue(d, byte);
    }
}

// The pending sequence is swallowed; the byte that broke it is taken anew.
void broken(KeyDecoder *d, uint8_t byte, int64_t ms)
{
    toground(d);
    fromground(d, byte, ms);
}

// ---- Parameters and keys ------------------------------------------------

constexpr int PARAMMAX = 2;
constexpr int PARAMCAP = 10000;

// Numeric parameters of a sequence body: up to two, each absent (-1) or a
// number (capped). False for private markers, sub-parameters, intermediates
// or more than two parameters: nothing that a key sends.
struct Params {
    int n;
    int p[PARAMMAX];
};

bool parseparams(const uint8_t *body, int len, Params *out)
{
    out->n = 0;
    out->p[0] = out->p[1] = -1;
    if (len == 0)
        return true;
    out->n = 1;
    for (int i = 0; i < len; i++) {
        uint8_t c = body[i];
        if (c == ';') {
            if (out->n == PARAMMAX)
                return false;
            out->n++;
        } else if (c >= '0' && c <= '9') {
            int &v = out->p[out->n - 1];
            v = v < 0 ? 0 : v;
            if (v < PARAMCAP)
                v = v * 10 + (c - '0');
        } else {
            return false;
        }
    }
    return true;
}

// The modifier bits of parameter m (absent or 0: none).
unsigned modbits(int m)
{
    return m > 1 ? static_cast<unsigned>(m - 1) : 0;
}

// The first parameter of a letter key: absent or 1.
bool plainfirst(const Params &p)
{
    return p.n == 0 || p.p[0] < 0 || p.p[0] == 1;
}

Key tildekey(int n)
{
    switch (n) {
    case 1:
    case 7: return K_HOME;
    case 2: return K_INS;
    case 3: return K_DEL;
    case 4:
    case 8: return K_END;
    case 5: return K_PGUP;
    case 6: return K_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<Key>(K_F1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<Key>(K_F6 + n - 17);
    case 23: return K_F11;
    case 24: return K_F12;
    case 25:
    case 26:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34: return K_OTHER;
    default: return K_NONE;  // the paste markers 200 and 201 among them
    }
}

// The cursor and editing keys that CSI and SS3 share by their final letter.
Key letterkey(uint8_t final)
{
    switch (final) {
    case 'A': return K_UP;
    case 'B': return K_DOWN;
    case 'C': return K_RIGHT;
    case 'D': return K_LEFT;
    case 'H': return K_HOME;
    case 'F': return K_END;
    case 'E': return K_BEGIN;
    default: return K_NONE;
    }
}

Key functionkey(uint8_t final)
{
    return final >= 'P' && final <= 'S' ? static_cast<Key>(K_F1 + final - 'P') : K_NONE;
}

// The ANSI-BBS terminals' keys, sent as CSI and a letter without parameters.
Key bbskey(uint8_t final)
{
    switch (final) {
    case 'K': return K_END;
    case '@':
    case 'L': return K_INS;
    case 'V':
    case 'I': return K_PGUP;
    case 'U':
    case 'G': return K_PGDN;
    default: return K_NONE;
    }
}

// The key of a complete CSI sequence whose body (parameter bytes) is
// body[0..len), or 0 when it names none.
uint16_t csikey(const uint8_t *body, int len, uint8_t final)
{
    Params p;
    if (!parseparams(body, len, &p))
        return 0;
    if (final == '~') {
        if (p.n == 0 || p.p[0] < 0)
            return 0;
        return pcvalue(tildekey(p.p[0]), modbits(p.n == 2 ? p.p[1] : 1));
    }
    if (final == '^' && p.n == 1 && p.p[0] >= 0)
        return pcvalue(tildekey(p.p[0]), M_CTRL);
    if (final == '@' && p.n == 1 && p.p[0] >= 0)
        return pcvalue(tildekey(p.p[0]), M_CTRL | M_SHIFT);
    unsigned mods = modbits(p.n == 2 ? p.p[1] : 1);
    if (letterkey(final) != K_NONE)
        return plainfirst(p) ? pcvalue(letterkey(final), mods) : 0;
    if (final == 'Z')
        return plainfirst(p) ? pcvalue(K_BACKTAB, 0) : 0;
    if (p.n == 0) {
        if (final >= 'a' && final <= 'd')
            return pcvalue(letterkey(static_cast<uint8_t>(final - 'a' + 'A')), M_SHIFT);
        return pcvalue(bbskey(final), 0);
    }
    // F1 to F4 with modifiers. Cursor reports share the form CSI r ; c R:
    // only row 1 with a column that is a modifier (2 to 16) is taken as F3.
    if (functionkey(final) == K_NONE || p.n != 2 || p.p[0] != 1)
        return 0;
    if (final == 'R' && (p.p[1] < 2 || p.p[1] > 16))
        return 0;
    return pcvalue(functionkey(final), mods);
}

// The application keypad's characters under SS3, with the PC keypad's scan
// codes (0 when the final is no keypad key).
uint16_t keypadkey(uint8_t final)
{
    static const uint8_t digitscans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y')
        return static_cast<uint16_t>(digitscans[final - 'p'] << 8 | ('0' + final - 'p'));
    switch (final) {
    case 'M': return 0x1C0D;  // Enter
    case 'j': return 0x372A;  // *
    case 'k': return 0x4E2B;  // +
    case 'l': return 0x332C;  // ,
    case 'm': return 0x4A2D;  // -
    case 'n': return 0x532E;  // .
    case 'o': return 0x352F;  // /
    case 'X': return 0x0D3D;  // =
    default: return 0;
    }
}

uint16_t ss3key(const uint8_t *body, int len, uint8_t final)
{
    if (uint16_t k = keypadkey(final))
        return k;
    Params p;
    if (!parseparams(body, len, &p))
        return 0;
    // SS3 m X, or SS3 1 ; m X.
    unsigned mods = 0;
    if (p.n == 1) {
        mods = modbits(p.p[0]);
    } else if (p.n == 2) {
        if (!plainfirst(p))
            return 0;
        mods = modbits(p.p[1]);
    }
    if (letterkey(final) != K_NONE)
        return pcvalue(letterkey(final), mods);
    if (functionkey(final) != K_NONE)
        return pcvalue(functionkey(final), mods);
    if (final >= 'a' && final <= 'd')
        return pcvalue(letterkey(static_cast<uint8_t>(final - 'a' + 'A')), mods | M_CTRL);
    return 0;
}

// ---- The states ----------------------------------------------------------

bool finalbyte(uint8_t b)
{
    return b >= 0x40 && b <= 0x7E;
}

bool parambyte(uint8_t b)
{
    return b >= 0x30 && b <= 0x3F;
}

bool interbyte(uint8_t b)
{
    return b >= 0x20 && b <= 0x2F;
}

// Ends a sequence with its key, if it names one.
void complete(KeyDecoder *d, uint16_t key)
{
    if (key != 0)
        queue(d, key);
    toground(d);
}

void csifinal(KeyDecoder *d)
{
    if (d->flags & (F_OVERLONG | F_MALFORMED | F_INTER)) {
        toground(d);
        return;
    }
    const uint8_t *body = d->seq + 2;
    int len = d->len - 3;
    uint8_t final = d->seq[d->len - 1];
    if (len == 0 && final == '[') {
        d->state = LINUXF;
        return;
    }
    if (len == 0 && final == 'M') {
        d->state = MOUSE;
        d->count = 3;
        return;
    }
    Params p;
    if (final == 'R' && d->reports > 0 && parseparams(body, len, &p) && p.n == 2 && p.p[0] >= 0 && p.p[1] >= 0) {
        d->reports--;  // the awaited report, even where it looks like F3
        toground(d);
        return;
    }
    complete(d, csikey(body, len, final));
}

void step(KeyDecoder *d, uint8_t b, int64_t ms);

// Escape held: the byte after it opens a sequence, or the Escape is a key.
void escbyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (b == '[') {
        d->state = CSI;
    } else if (b == 'O') {
        d->state = SS3;
    } else if (b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_') {
        d->state = STRING;
    } else {
        toground(d);
        queue(d, ESCAPE);
        fromground(d, b, ms);
        return;
    }
    hold(d, b, ms);
}

void csibyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (parambyte(b)) {
        if (d->flags & F_INTER)
            d->flags |= F_MALFORMED;
        hold(d, b, ms);
    } else if (interbyte(b)) {
        d->flags |= F_INTER;
        hold(d, b, ms);
    } else if (finalbyte(b)) {
        hold(d, b, ms);
        csifinal(d);
    } else {
        broken(d, b, ms);
    }
}

void linuxfbyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (finalbyte(b))
        complete(d, b >= 'A' && b <= 'E' ? pcvalue(static_cast<Key>(K_F1 + b - 'A'), 0) : 0);
    else
        broken(d, b, ms);
}

void mousebyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (b < 0x20) {
        broken(d, b, ms);
        return;
    }
    hold(d, b, ms);
    if (--d->count == 0)
        toground(d);
}

void ss3byte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (parambyte(b)) {
        hold(d, b, ms);
    } else if (finalbyte(b)) {
        if (d->flags & F_OVERLONG)
            toground(d);
        else
            complete(d, ss3key(d->seq + 2, d->len - 2, b));
    } else {
        broken(d, b, ms);
    }
}

void stringbyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    if (b == ESCAPE) {
        d->state = STRESC;
        hold(d, b, ms);
    } else if (b == BELL) {
        toground(d);
    } else if ((b >= 0x08 && b <= 0x0D) || b >= 0x20) {
        hold(d, b, ms);
    } else {
        broken(d, b, ms);
    }
}

void strescbyte(KeyDecoder *d, uint8_t b, int64_t ms)
{
    toground(d);
    if (b == '\\')
        return;
    // Not ST: the string is swallowed, and its last Escape begins whatever
    // follows.
    d->state = ESC;
    hold(d, ESCAPE, ms);
    step(d, b, ms);
}

void step(KeyDecoder *d, uint8_t b, int64_t ms)
{
    switch (d->state) {
    case GROUND: fromground(d, b, ms); break;
    case ESC: escbyte(d, b, ms); break;
    case CSI: csibyte(d, b, ms); break;
    case LINUXF: linuxfbyte(d, b, ms); break;
    case MOUSE: mousebyte(d, b, ms); break;
    case SS3: ss3byte(d, b, ms); break;
    case STRING: stringbyte(d, b, ms); break;
    case STRESC: strescbyte(d, b, ms); break;
    default: toground(d); break;
    }
}

// Whether the pending bytes can be the beginning of a cursor report:
// Escape, Escape [, digits, and after one or more of them ; and digits.
bool reportbegins(const KeyDecoder *d)
{
    if (d->state == ESC)
        return true;
    if (d->state != CSI || d->flags != 0)
        return false;
    bool digits = false, semicolon = false;
    for (int i = 2; i < d->len; i++) {
        uint8_t c = d->seq[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == ';' && digits && !semicolon) {
            semicolon = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void kdreset(KeyDecoder *d)
{
    toground(d);
    d->first = d->last = 0;
    d->keyhead = 0;
    d->keycount = 0;
    d->reports = 0;
}

void kdfeed(KeyDecoder *d, uint8_t byte, int64_t ms)
{
    step(d, byte, ms);
}

int64_t kddeadline(const KeyDecoder *d)
{
    if (d->state == GROUND)
        return KD_NODEADLINE;
    int64_t at = d->last + KD_WAITMS;
    if (d->reports > 0 && reportbegins(d) && d->first + KD_REPORTMS > at)
        at = d->first + KD_REPORTMS;
    return at;
}

void kdexpire(KeyDecoder *d, int64_t ms)
{
    if (d->state != GROUND && ms >= kddeadline(d))
        giveup(d);
}

void kdend(KeyDecoder *d)
{
    if (d->state != GROUND)
        giveup(d);
}

bool kdtake(KeyDecoder *d, uint16_t *key)
{
    if (d->keycount == 0)
        return false;
    *key = d->keys[d->keyhead];
    d->keyhead = static_cast<uint8_t>((d->keyhead + 1) % KD_KEYMAX);
    d->keycount--;
    return true;
}

bool kdready(const KeyDecoder *d)
{
    return d->keycount > 0;
}

void kdawaitreport(KeyDecoder *d)
{
    if (d->reports < UINT8_MAX)
        d->reports++;
}

}  // namespace wendlow
