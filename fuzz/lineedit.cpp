// The line editor over arbitrary key streams and modes.
//
// Input: bytes 0-1 the mode word (little-endian), byte 2 max (taken modulo
// 82), byte 3 the terminal (bit 0 ANSI, bit 1 colour) and bit 2 for a second
// call; then the prefilled text and the carried-over text, each ended by a NUL
// byte; the rest is the key stream (a 0 byte makes the next one a scan code).
// The caller's buffer is exactly max + 1 bytes of its own allocation, so that
// AddressSanitizer sees any write past it. The hot keys run their dialogs on
// the scratch tree (four nodes, two of them on line).
//
// What must hold: the line returned is NUL-terminated inside the buffer, the
// length returned is at most max, and carryover stays within its 80
// characters. When neither starting text holds an Escape, every escape
// sequence that reaches the terminal is whole and one of the kit's own (the
// editor echoes no Escape, so they all come from the kit): a hot key's redraw
// of the field never sends a cut one.
#include <cstdlib>
#include <cstring>
#include <string>

#include <wendlow/files.h>
#include <wendlow/lineedit.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "fuzz/fuzzkit.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

std::vector<NodeRecord> nodes()
{
    std::vector<NodeRecord> recs;
    for (int n = 1; n <= 4; n++) {
        NodeRecord r = {};
        r.status = n % 2 == 0 ? NS_ONLINE : NS_WAITCALL;
        r.user = static_cast<uint16_t>(n);
        r.flags = n == 4 ? NF_DONTBUG : 0;
        recs.push_back(r);
    }
    return recs;
}

// Takes bytes up to the next NUL (or the end) from *p.
std::string upto0(const uint8_t *&p, const uint8_t *end)
{
    std::string t;
    while (p < end && *p != 0)
        t += static_cast<char>(*p++);
    if (p < end)
        p++;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    BbsTree &tree = fuzzbbs();
    static bool laidout = false;
    if (!laidout) {
        tree.writenames({"Ada", "Bob", "Cy", "Dee"});
        laidout = true;
    }
    fuzzsession();
    tree.writenodes(nodes());
    emptydir(tree.data + "MSGS");
    fuzztree(4, 1);
    Session &s = session;
    strcpy(s.uname, "Fuzz Caller");

    uint16_t mode = static_cast<uint16_t>(data[0] | data[1] << 8);
    int16_t max = static_cast<int16_t>(data[2] % 82);
    s.termflags = static_cast<uint8_t>(data[3] & 3);
    bool twice = data[3] & 4;
    s.screenrows = 24;
    const uint8_t *p = data + 4, *end = data + size;
    std::string prefill = upto0(p, end);
    std::string carry = upto0(p, end);
    if (carry.size() > CARRYMAX)
        carry.resize(CARRYMAX);
    memcpy(s.carryover, carry.c_str(), carry.size() + 1);
    fuzzkeys(p, static_cast<size_t>(end - p));

    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(max) + 1));
    if (prefill.size() > static_cast<size_t>(max))
        prefill.resize(static_cast<size_t>(max));
    memcpy(buffer, prefill.c_str(), prefill.size() + 1);

    catchexit([&] {
        for (int call = 0; call < (twice ? 2 : 1); call++) {
            int16_t len = lineedit(buffer, max, mode);
            fuzzcheck(len >= 0, "a length, never negative");
            if (!(mode & LE_QUITEMPTY) || len != 0) {
                fuzzcheck(memchr(buffer, '\0', static_cast<size_t>(max) + 1) != nullptr,
                          "the line ends inside the buffer");
                fuzzcheck(len <= max, "the length fits the buffer");
            }
            fuzzcheck(strlen(s.carryover) <= CARRYMAX, "carryover within its area");
        }
    });
    fakenodeclose();
    free(buffer);
    std::string out = fakeout();
    if (prefill.find('\x1b') == std::string::npos && carry.find('\x1b') == std::string::npos)
        fuzzcheck(kitsequences(out), "only whole sequences of the kit's own");
    return 0;
}
