// termcharset on the fake platform: the session keeps the caller's character
// set and the platform is told it; CS_AUTO asks an ANSI terminal, after
// what the door wrote has gone out, and the output core starts the line
// that the probe erased anew.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct CharsetCallTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(CharsetCallTest, SetsTheSessionAndThePlatform)
{
    const struct {
        uint8_t cs;
        uint8_t result;  // and the set in force afterwards
        long calls;      // of the platform's entry, so far
    } steps[] = {
        {CS_UTF8, CS_UTF8, 1}, {3, CS_UTF8, 1},  // no set: nothing changes
        {0xFF, CS_UTF8, 1},    {CS_CP437, CS_CP437, 2}, {CS_UTF8, CS_UTF8, 3},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.cs);
        EXPECT_EQ(termcharset(s.cs), s.result);
        EXPECT_EQ(session.charset, s.result);
        EXPECT_EQ(fake.charset, s.result);
        EXPECT_EQ(fake.charsets, s.calls);
    }
    EXPECT_TRUE(fake.charprobes.empty());
}

// Without ANSI the terminal is not asked: the PC set.
TEST_F(CharsetCallTest, AutoWithoutAnsiIsThePcSet)
{
    session.termflags = 0;
    fake.probeanswer = CS_UTF8;
    termcharset(CS_UTF8);
    EXPECT_EQ(termcharset(CS_AUTO), CS_CP437);
    EXPECT_EQ(session.charset, CS_CP437);
    EXPECT_TRUE(fake.charprobes.empty());
}

std::string outatprobe;

uint8_t probe(int32_t ms)
{
    fake.charprobes.push_back(ms);
    outatprobe = fake.out;
    return fake.probeanswer;
}

void hello()
{
    termputs("hello");
}

// On an ANSI terminal: the text written before goes out first, the probe
// waits a second, and its answer is the set. The probe erased the line it
// stood on, so a hot key then redraws nothing of it.
TEST_F(CharsetCallTest, AutoAsksAnAnsiTerminalOnAFreshLine)
{
    for (uint8_t answer : {CS_UTF8, CS_CP437}) {
        SCOPED_TRACE(answer);
        fake.probeanswer = answer;
        fakeout();
        platform->charprobe = probe;
        termputs("\1h\1yabc");
        EXPECT_EQ(termcharset(CS_AUTO), answer);
        EXPECT_EQ(outatprobe, "\x1b[1m\x1b[33mabc");
        EXPECT_EQ(fake.charprobes.back(), 1000);
        EXPECT_EQ(session.charset, answer);
        EXPECT_EQ(fake.charset, answer);

        ASSERT_TRUE(hotkeyset(0x0B, hello, 0));
        fakeout();
        fakekeys("\x0b");
        EXPECT_EQ(keypoll(), 0);
        EXPECT_EQ(fakeout(), "\r\nhello\r\n");
        termattr(7);
    }
}

}  // namespace
