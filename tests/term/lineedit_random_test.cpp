// The line editor under long random key streams, in the modes the system
// uses and a few more, on every kind of terminal. Meant for the sanitizer
// build as much as for the normal one: the caller's buffer is exactly
// max + 1 bytes on the heap and starts without a NUL, carryover starts with
// random text, so any read or write past what the editor may touch is
// reported.
//
// What is checked after every call, from the outside only (a max of 0 or
// less reads no key, and is checked for that alone):
// - the result lies within 0 and max (max taken as at most 81): a centred
//   line with codes has its padding cut, so no line is ever longer;
// - the caller's buffer holds a NUL-terminated line no longer than the
//   result, unless LE_QUITEMPTY ended the call, which leaves it alone;
// - carryover holds at most 80 characters and its NUL;
// - every cursor move the editor sent is in range: "\x1b[nD" moves by 1 to
//   81 places (pos, len - pos and the like, all within the line), "\x1b[nC"
//   by 0 to 128 (a Ctrl-A cursor code that a redraw acts on goes up to 128).
//
// The streams hold every byte value but Ctrl-U, whose node listing would
// read the node file, and the PC's extended keys. The editor runs as it
// does inside the node message dialog, with inhotkey set, so Ctrl-P and
// Ctrl-^ only make an idle pass of keywait.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/screen.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct ModeCase {
    int16_t max;
    uint16_t mode;
};

// The node message dialog's call first, then the other bits alone and
// together, and the edges of max.
const ModeCase modecases[] = {
    {70, LE_FIELD},
    {70, 0},
    {81, LE_CODES},
    {70, LE_CODES | LE_FIELD},
    {20, LE_WORDWRAP},
    {79, LE_WORDWRAP},
    {81, LE_WORDWRAP},
    {40, LE_WORDWRAP | LE_CODES},
    {30, LE_WORDWRAP | LE_WORDCAPS | LE_KEEPLINE},
    {10, LE_PREFILL},
    {70, LE_PREFILL | LE_FIELD},
    {20, LE_PREFILL | LE_WORDWRAP | LE_CODES},
    {8, LE_QUITEMPTY},
    {70, LE_QUITEMPTY | LE_PREFILL | LE_CODES},
    {81, LE_KEEPLINE | LE_CODES},
    {25, KW_UPCASE | LE_WORDCAPS},
    {5, KW_DIGITS | LE_CODES},
    {12, KW_LETTERS | LE_WORDWRAP},
    {81, 0xFFFF},
    {3, LE_CODES | LE_WORDWRAP},
    {2, LE_WORDWRAP | LE_PREFILL},
    {1, LE_WORDWRAP | LE_CODES},
    {0, LE_WORDWRAP | LE_FIELD | LE_PREFILL},
    {-5, LE_CODES | LE_QUITEMPTY},
    {200, LE_CODES | LE_WORDWRAP | LE_PREFILL},
};

const uint8_t terminals[] = {0, TERM_ANSI, TERM_ANSI | TERM_COLOR};

// The editor's own keys and what makes lines and words, drawn more often
// than the rest of the byte values so that lines fill up, codes and insert
// mode come into play and escape sequences are completed.
const char editkeys[] = "\x01\x02\x04\x05\x06\x07\b\t\x0e\x12\x17\x18\x19\x1b\x1c\x1d\x1f\x7f[[CD;1";
const char wordkeys[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ   -._QRY0123456789";
const uint8_t scancodes[] = {0x47, 0x48, 0x4B, 0x4D, 0x4F, 0x52, 0x53, 0x3B, 0x49};

// Queues a stream of n keys ending in Enter.
void queuestream(std::mt19937 &rng, int n)
{
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < n; i++) {
        int p = pick(rng);
        if (p < 45) {
            fakekeys(std::string(1, wordkeys[byte(rng) % (sizeof wordkeys - 1)]));
        } else if (p < 75) {
            fakekeys(std::string(1, editkeys[byte(rng) % (sizeof editkeys - 1)]));
        } else if (p < 78) {
            fakescan(scancodes[byte(rng) % sizeof scancodes]);
        } else if (p < 79) {
            fakekeys("\r");
        } else if (p < 81) {
            static const char *const sequences[] = {"\x1b[C", "\x1b[D", "\x1b[A", "\x1b[2;5H", "\x16"};
            fakekeys(sequences[byte(rng) % 5]);
        } else {
            int b = byte(rng);
            if (b == HK_NODELIST)
                b = 'u';
            fakekeys(std::string(1, static_cast<char>(b)));
        }
    }
    fakekeys("\r");
}

// A text of up to len bytes, none of them NUL.
std::string randomtext(std::mt19937 &rng, int len)
{
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s;
    for (int i = 0; i < len; i++)
        s += static_cast<char>(byte(rng));
    return s;
}

// Checks every "\x1b[<number><letter>" in the output.
void checkmoves(const std::string &out, const std::string &where)
{
    for (size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
        size_t j = i + 2;
        if (j < out.size() && out[j] == '-') {
            ADD_FAILURE() << where << ": negative cursor move at " << i;
            return;
        }
        size_t k = j;
        while (k < out.size() && out[k] >= '0' && out[k] <= '9')
            k++;
        if (k == j || k >= out.size() || k - j > 4)
            continue;
        int n = std::stoi(out.substr(j, k - j));
        if (out[k] == 'D' && (n < 1 || n > 81))
            ADD_FAILURE() << where << ": cursor left by " << n;
        if (out[k] == 'C' && n > 128)
            ADD_FAILURE() << where << ": cursor right by " << n;
    }
}

void runstream(const ModeCase &mc, uint8_t termflags, uint32_t seed)
{
    fakeinstall();
    Session &s = session;
    s.termflags = termflags;
    termstate.curattr = (termflags & TERM_ANSI) ? 7 : 0;
    s.warnsecs = 180;
    s.hangupsecs = 300;
    s.starttime = static_cast<uint32_t>(fake.clock);
    s.timelimit = 60000;
    s.inhotkey = 1;

    std::mt19937 rng(seed);
    std::string start = randomtext(rng, static_cast<int>(rng() % 81));
    memcpy(s.carryover, start.data(), start.size());
    s.carryover[start.size()] = '\0';
    queuestream(rng, 6000);

    const int16_t limit = mc.max < 0 ? 0 : mc.max > 81 ? 81 : mc.max;
    const size_t size = static_cast<size_t>(mc.max < 0 ? 0 : mc.max) + 1;
    std::unique_ptr<char[]> buffer(new char[size]);
    const std::string where = "mode " + std::to_string(mc.mode) + " max " + std::to_string(mc.max) + " term " +
                              std::to_string(termflags) + " seed " + std::to_string(seed);

    // With no room for a character the call reads none of the stream: an
    // empty line at once, nothing shown, carryover kept for a call with room,
    // and the buffer's one byte a NUL for max 0, left alone below.
    if (mc.max <= 0) {
        buffer[0] = 'x';
        size_t queued = fake.keys.size();
        int16_t ret = -1;
        ASSERT_EQ(catchexit([&] { ret = lineedit(buffer.get(), mc.max, mc.mode); }), -1) << where;
        EXPECT_EQ(ret, 0) << where;
        EXPECT_EQ(fake.keys.size(), queued) << where;
        EXPECT_EQ(fakeout(), "") << where;
        EXPECT_EQ(buffer[0], mc.max == 0 ? '\0' : 'x') << where;
        EXPECT_EQ(std::string(s.carryover), start) << where;
        return;
    }

    int calls = 0;
    while (!fake.keys.empty() || termstate.keyin != termstate.keyout) {
        // The caller's text: a line within max, or bytes without any NUL.
        std::string fill = randomtext(rng, static_cast<int>(size));
        memcpy(buffer.get(), fill.data(), size);
        if (rng() % 2)
            buffer[rng() % size] = '\0';

        int16_t ret = -1;
        ASSERT_EQ(catchexit([&] { ret = lineedit(buffer.get(), mc.max, mc.mode); }), -1) << where;
        calls++;
        ASSERT_GE(ret, 0) << where;
        ASSERT_LE(ret, limit) << where;
        const char *nul = static_cast<const char *>(memchr(buffer.get(), '\0', size));
        if (nul == nullptr) {
            ASSERT_TRUE(mc.mode & LE_QUITEMPTY) << where << ": buffer not written";
            ASSERT_EQ(ret, 0) << where;
        } else if (!(mc.mode & LE_QUITEMPTY) || ret != 0) {
            ASSERT_LE(nul - buffer.get(), ret) << where;
        }
        ASSERT_NE(memchr(s.carryover, '\0', sizeof s.carryover), nullptr) << where;
        ASSERT_LE(strlen(s.carryover), static_cast<size_t>(CARRYMAX)) << where;
        checkmoves(fakeout(), where + " call " + std::to_string(calls));
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(calls, 0) << where;
}

TEST(LineEditRandomTest, StreamsInEveryMode)
{
    uint32_t seed = 1;
    for (const auto &mc : modecases) {
        for (uint8_t t : terminals) {
            runstream(mc, t, seed++);
            if (::testing::Test::HasFailure()) {
                fakeremove();
                return;
            }
        }
    }
    fakeremove();
}

// What the caller sees: after a random stream of typing and editing keys
// (the cursor keys, Home, End, Insert, Delete, Backspace, Ctrl-X, Ctrl-W),
// the row the editor drew on shows the line it returns, after its prompt,
// in a field or not. The screen model follows every move the editor makes;
// a row that showed other text than the line would be a line the caller
// could not see as it is.
TEST(LineEditRandomTest, TheRowShowsTheLine)
{
    const char keys[] = "abcdefghij klmnop \x1d\x1d\x06\x02\x05\b\b\x7f\x1f\x18\x17";
    const uint16_t modes[] = {0, LE_FIELD, LE_WORDCAPS};
    std::mt19937 rng(7);
    for (uint16_t mode : modes) {
        for (int round = 0; round < 300; round++) {
            fakeinstall();
            fakecaller();
            termputc('\n');
            fakeout();
            int n = static_cast<int>(rng() % 60);
            std::string typed;
            for (int i = 0; i < n; i++)
                typed += keys[rng() % (sizeof keys - 1)];
            fakekeys(typed + "\r");
            termputs("> ");
            char line[31] = "";
            ASSERT_EQ(catchexit([&] { lineedit(line, 30, mode); }), -1);
            Screen screen;
            screen.feed(fakeout());
            std::string shown = "> " + std::string(line);
            shown.erase(shown.find_last_not_of(' ') + 1);
            ASSERT_EQ(screen.text(1), shown) << "mode " << mode << ", keys " << ::testing::PrintToString(typed) << "\n"
                                             << screen.report();
            ASSERT_TRUE(screen.unknown.empty()) << screen.report();
        }
    }
    fakeremove();
}

}  // namespace
