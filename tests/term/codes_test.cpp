// Ctrl-A codes and ANSI attributes, as the terminal receives them.
#include <gtest/gtest.h>

#include "kit/session/session.h"
#include "kit/term/codes.h"
#include "kit/term/output.h"
#include "tests/support/fake.h"

namespace {

struct CodesTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

struct AttrCase {
    const char *name;
    uint8_t termflags;
    uint8_t from;
    const char *text;  // sent with termputs
    const char *bytes;
    uint8_t after;
};

const AttrCase attrcases[] = {
    {"red then high", TERM_ANSI | TERM_COLOR, 7, "\1r\1h", "\x1b[31m\x1b[1m", 0x0C},
    {"normal from bright red", TERM_ANSI | TERM_COLOR, 0x0C, "\1N", "\x1b[0m", 7},
    {"green from bright red", TERM_ANSI | TERM_COLOR, 0x0C, "\1G", "\x1b[32m", 0x0A},
    {"dash from 0x1E", TERM_ANSI | TERM_COLOR, 0x1E, "\1-", "\x1b[0m", 7},
    {"underscore from 0x1E", TERM_ANSI | TERM_COLOR, 0x1E, "\1_", "\x1b[0m", 7},
    {"dash from 0x0E", TERM_ANSI | TERM_COLOR, 0x0E, "\1-", "\x1b[0m", 7},
    {"underscore from 0x0E", TERM_ANSI | TERM_COLOR, 0x0E, "\1_", "", 0x0E},
    {"mono blue background", TERM_ANSI, 7, "\0014", "\x1b[30m\x1b[47m", 0x70},
    {"no ansi", 0, 0, "\1r\1h\1-\1_x", "x", 0},
    {"cursor right 6", TERM_ANSI | TERM_COLOR, 7, "\1\x85", "\x1b[6C", 7},
    {"cursor right 6 no ansi", 0, 0, "\1\x85", "      ", 0},
    {"cursor right 0", TERM_ANSI | TERM_COLOR, 7, "\1\x7f", "\x1b[0C", 7},
    {"cursor right 0 no ansi", 0, 0, "\1\x7f", "", 0},
    {"unknown codes", TERM_ANSI | TERM_COLOR, 7, "\1E\1O\1A\0018\0019", "", 7},
};

TEST_F(CodesTest, AttributeSequences)
{
    for (const auto &c : attrcases) {
        fakeinstall();
        session.termflags = c.termflags;
        session.curattr = c.from;
        termputs(c.text);
        EXPECT_EQ(fakeout(), c.bytes) << c.name;
        EXPECT_EQ(session.curattr, c.after) << c.name;
    }
}

}  // namespace
