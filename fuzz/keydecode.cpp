// The keyboard's decoding over arbitrary bytes, cut into reads at arbitrary
// places with arbitrary gaps between them: the key decoder alone, as for a
// PC-set terminal, and behind the UTF-8 stage (charset.h), as for a UTF-8
// one, where characters and key sequences come mixed.
//
// Input: a series of reads. Each read is a header byte and up to 15 bytes:
// the low four bits give the number of bytes (fewer when the input ends),
// the high four the gap before the read, from the table below (the wait of
// 250 ms and the values around it among them). Both decodings are driven as
// the keyboard service drives them: before a read they are given up at
// their deadline if that has passed, every byte of the read is fed with the
// read's time, keys are taken after every call, and at the end comes the
// end of input.
//
// What must hold: the queue never fills (every call gives at most what it
// holds, since it is emptied before each); no pending sequence is longer
// than KD_SEQMAX; the deadline is always the wait after the last byte, or
// none; and the keys are exactly those of the same bytes decoded in pieces,
// cut wherever a byte comes the wait or more after the one before it, each
// piece fed at once and ended: so every sequence and every character gives
// the same key however it is cut, as long as each of its bytes comes within
// the wait of the one before.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzkit.h"
#include "platform/charset.h"
#include "platform/keydecode.h"

using namespace wendlow;

namespace {

constexpr int64_t gaps[16] = {0, 1, 2, 5, 10, 50, 100, 200, 249, 250, 251, 300, 500, 1000, 5000, 60000};

void takeall(KeyDecoder *d, std::vector<uint16_t> &out)
{
    fuzzcheck(d->keycount < KD_KEYMAX, "the queue never fills");
    fuzzcheck(d->len <= KD_SEQMAX, "a sequence within its bound");
    uint16_t k;
    while (kdtake(d, &k))
        out.push_back(k);
    fuzzcheck(!kdready(d), "the queue is empty once taken");
}

// A piece fed at once, then ended.
void decodepiece(const std::vector<uint8_t> &piece, bool utf8, std::vector<uint16_t> &out)
{
    Utf8Decoder u;
    KeyDecoder d;
    u8reset(&u, utf8);
    kdreset(&d);
    for (uint8_t b : piece) {
        u8feed(&u, &d, b, 0);
        takeall(&d, out);
    }
    u8end(&u, &d);
    takeall(&d, out);
    fuzzcheck(u8deadline(&u, &d) == KD_NODEADLINE, "nothing pending after the end");
}

void decodeall(const uint8_t *data, size_t size, bool utf8)
{
    Utf8Decoder u;
    KeyDecoder d;
    u8reset(&u, utf8);
    kdreset(&d);
    std::vector<uint16_t> keys, expected;
    std::vector<uint8_t> piece;
    int64_t now = 1000;
    int64_t lastbyte = now;
    size_t i = 0;
    while (i < size) {
        uint8_t h = data[i++];
        size_t n = h & 0x0F;
        now += gaps[h >> 4];
        int64_t due = u8deadline(&u, &d);
        fuzzcheck(due == KD_NODEADLINE || due == lastbyte + KD_WAITMS, "the deadline is the wait after the last byte");
        if (due != KD_NODEADLINE && due <= now) {
            u8expire(&u, &d, due);
            takeall(&d, keys);
            fuzzcheck(u8deadline(&u, &d) == KD_NODEADLINE, "given up at the deadline");
        }
        if (n > 0 && i < size && now - lastbyte >= KD_WAITMS) {
            decodepiece(piece, utf8, expected);
            piece.clear();
        }
        for (size_t k = 0; k < n && i < size; k++, i++) {
            u8feed(&u, &d, data[i], now);
            takeall(&d, keys);
            piece.push_back(data[i]);
            lastbyte = now;
        }
    }
    u8end(&u, &d);
    takeall(&d, keys);
    decodepiece(piece, utf8, expected);
    fuzzcheck(keys == expected, "the same keys however the bytes are cut");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decodeall(data, size, false);
    decodeall(data, size, true);
    return 0;
}
