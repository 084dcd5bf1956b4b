// On a screen of two or three rows the message that ends a session at a key wait paused inside itself, and the pause's
// own wait ended the session again inside it, without end (stack overflow, or a door that never ends).
#include <gtest/gtest.h>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct LastWordsTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

struct EndCase {
    const char *name;
    uint8_t rows;
    uint16_t timelimit;  // seconds; the clock passes it after a few idle polls
    const char *bytes;
};

const EndCase endcases[] = {
    {"inactive, 2 rows", 2, 3600, "\a\a\a\a\a\r\r\nInactive too long.\r\r\n"},
    {"inactive, 3 rows", 3, 3600, "\a\a\a\a\a\r\r\nInactive too long.\r\r\n"},
    {"time's up, 2 rows", 2, 2, "\r\nTime's up.\r\n"},
    {"time's up, 3 rows", 3, 2, "\r\nTime's up.\r\n"},
};

TEST_F(LastWordsTest, EndsWithoutPausing)
{
    for (const auto &c : endcases) {
        fakeinstall();
        session.screenrows = c.rows;
        session.timelimit = c.timelimit;
        session.starttime = static_cast<uint32_t>(fake.clock);
        session.warnsecs = 5;
        session.hangupsecs = 10;
        EXPECT_EQ(catchexit([] { keywait(0); }), 0) << c.name;
        EXPECT_EQ(fakeout(), c.bytes) << c.name;
    }
}

}  // namespace
