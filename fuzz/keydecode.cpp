// The key decoder over arbitrary bytes, cut into reads at arbitrary places
// with arbitrary gaps between them.
//
// Input: a series of reads. Each read is a header byte and up to 15 bytes:
// the low four bits give the number of bytes (fewer when the input ends),
// the high four the gap before the read, from the table below (the wait of
// 250 ms and the values around it among them). The decoder is driven as the
// keyboard service drives it: before a read it is given up at its deadline
// if that has passed, every byte of the read is fed with the read's time,
// keys are taken after every call, and at the end comes the end of input.
//
// What must hold: the queue never fills (every call gives at most what it
// holds, since it is emptied before each); no pending sequence is longer
// than KD_SEQMAX; and the keys are exactly those of the same bytes decoded
// in pieces, cut wherever a byte comes the wait or more after the one before
// it, each piece fed at once and ended: so every sequence gives the same key
// however it is cut, as long as each of its bytes comes within the wait of
// the one before.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzkit.h"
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
void decodepiece(const std::vector<uint8_t> &piece, std::vector<uint16_t> &out)
{
    KeyDecoder d;
    kdreset(&d);
    for (uint8_t b : piece) {
        kdfeed(&d, b, 0);
        takeall(&d, out);
    }
    kdend(&d);
    takeall(&d, out);
    fuzzcheck(kddeadline(&d) == KD_NODEADLINE, "nothing pending after the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KeyDecoder d;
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
        int64_t due = kddeadline(&d);
        fuzzcheck(due == KD_NODEADLINE || due == lastbyte + KD_WAITMS, "the deadline is the wait after the last byte");
        if (due != KD_NODEADLINE && due <= now) {
            kdexpire(&d, due);
            takeall(&d, keys);
            fuzzcheck(kddeadline(&d) == KD_NODEADLINE, "given up at the deadline");
        }
        if (n > 0 && i < size && now - lastbyte >= KD_WAITMS) {
            decodepiece(piece, expected);
            piece.clear();
        }
        for (size_t k = 0; k < n && i < size; k++, i++) {
            kdfeed(&d, data[i], now);
            takeall(&d, keys);
            piece.push_back(data[i]);
            lastbyte = now;
        }
    }
    kdend(&d);
    takeall(&d, keys);
    decodepiece(piece, expected);
    fuzzcheck(keys == expected, "the same keys however the bytes are cut");
    return 0;
}
