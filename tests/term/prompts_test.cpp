// The pause prompt, the automatic page pause and the key-choice prompt, on the
// fake platform. Terminal bytes are compared whole (LF reaches the terminal as
// CR LF).
#include <gtest/gtest.h>

#include <string>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

std::string erase12()
{
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}

const std::string PLAINPAUSE = "[Hit a key] " + erase12();

struct PromptsTest : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { fakeremove(); }
    static void reset()
    {
        fakeinstall();
        fakelimits();
        session.seclevel = 50;
    }
};

struct ChoiceCase {
    const char *name;
    const char *set;
    int16_t max;
    const char *keys;
    int result;       // -1: still waiting when the keys ran out
    const char *out;  // on a colour ANSI terminal, from high-intensity yellow
};

// "\x1b[0m" is attribute 7 being made current before the closing line feed.
const ChoiceCase choicecases[] = {
    {"max 12: 1, 5 ignored, 2", "QA", 12, "152", 0x800C, "12\x1b[0m\r\n"},
    {"max 12: 1 then Enter", "QA", 12, "1\r", 0x8001, "1\x1b[0m\r\n"},
    {"max 12: 1 waits for more", "QA", 12, "1", -1, "1"},
    {"max 5: 3 at once", "QA", 5, "3", 0x8003, "3\x1b[0m\r\n"},
    {"Enter before any digit", "QA", 12, "\r", 0, "\x1b[0m\r\n"},
    {"leading 0 ignored", "QA", 12, "01\r", 0x8001, "1\x1b[0m\r\n"},
    {"0 then Enter", "QA", 12, "0\r", 0, "\x1b[0m\r\n"},
    {"q is Q", "QA", 12, "q", 'Q', "Q\x1b[0m\r\n"},
    {"Q after a digit ignored", "QA", 12, "1Q\r", 0x8001, "1\x1b[0m\r\n"},
    {"Q after the digit is erased", "QA", 12, "1\bq", 'Q', "1\b \bQ\x1b[0m\r\n"},
    {"backspace without a digit", "QA", 12, "\b2\r", 0x8002, "2\x1b[0m\r\n"},
    {"erased digit replaced", "QA", 99, "9\b12", 0x800C, "9\b \b12\x1b[0m\r\n"},
    // DEL, the Backspace key of most terminals, erases as Backspace does: 1,
    // DEL, 2 chooses node 2, not 12.
    {"DEL erases the digit", "QA", 12,
     "1\x7f"
     "2",
     0x8002, "1\b \b2\x1b[0m\r\n"},
    {"DEL erases both digits", "QA", 255,
     "12\x7f\x7f"
     "7\r",
     0x8007, "12\b \b\b \b7\x1b[0m\r\n"},
    {"DEL without a digit", "QA", 12,
     "\x7f"
     "3",
     0x8003, "3\x1b[0m\r\n"},
    {"Q after the digit is erased by DEL", "QA", 12, "1\x7fq", 'Q', "1\b \bQ\x1b[0m\r\n"},
    {"max 0: DEL ignored", "QA", 0,
     "\x7f"
     "a",
     'A', "A\x1b[0m\r\n"},
    {"max 255: 256 stops at 25", "QA", 255, "256\r", 0x8019, "25\x1b[0m\r\n"},
    {"max 255: 30 fills it", "QA", 255, "30", 0x801E, "30\x1b[0m\r\n"},
    {"max 0: Enter, backspace, digits ignored", "QA", 0, "\r\b5a", 'A', "A\x1b[0m\r\n"},
    {"max 0: digit in the set", "Q1", 0, "1", '1', "1\x1b[0m\r\n"},
    {"max 5: 0xE1 ignored though in the set", "Q\xE1", 5, "\xE1q", 'Q', "Q\x1b[0m\r\n"},
    {"max 5: 0x80 ignored", "QA", 5,
     "\x80"
     "2",
     0x8002, "2\x1b[0m\r\n"},
    {"max 0: 0xE1 in the set", "Q\xE1", 0, "\xE1", 0xE1, "\xE1\x1b[0m\r\n"},
    {"max 0: 0xE1 not in the set", "QA", 0,
     "\xE1"
     "a",
     'A', "A\x1b[0m\r\n"},
    {"lower-case set", "qa", 3, "a", 'A', "A\x1b[0m\r\n"},
    {"key not in the set", "QA", 12,
     "x?\x1b"
     "a",
     'A', "A\x1b[0m\r\n"},
    {"max below 0: no digit, Enter gives 0", "QA", -3, "5\r", 0, "\x1b[0m\r\n"},
    {"max below 0: 0xE1 ignored though in the set", "Q\xE1", -1, "\xE1q", 'Q', "Q\x1b[0m\r\n"},
    {"empty set, max 5", "", 5, "q4", 0x8004, "4\x1b[0m\r\n"},
    {"null set, max 5", nullptr, 5, "q4", 0x8004, "4\x1b[0m\r\n"},
};

TEST_F(PromptsTest, KeyChoiceCases)
{
    for (const auto &c : choicecases) {
        reset();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 0x0E;
        session.hangupsecs = 5;  // the keys ran out: the wait ends the test
        fakekeys(c.keys);
        int result = -1;
        int code = catchexit([&] { result = keychoice(c.set, c.max); });
        std::string out = fakeout();
        if (c.result < 0) {
            EXPECT_EQ(code, 0) << c.name;
            EXPECT_EQ(out.substr(0, strlen(c.out)), c.out) << c.name;
        } else {
            EXPECT_EQ(code, -1) << c.name;
            EXPECT_EQ(result, c.result) << c.name;
            EXPECT_EQ(out, c.out) << c.name;
            EXPECT_EQ(termstate.curattr, 7) << c.name;
        }
    }
}

// The set is only read. A string literal will do: upper-casing it in place
// ended the door with a fault in read-only memory, before the prompt that
// was buffered had gone out; here the prompt goes out with the echo. A
// writable set comes back as it was, and a set of any length is taken whole.
TEST_F(PromptsTest, KeyChoiceOnlyReadsTheSet)
{
    termputs("Sure? ");
    fakekeys("y");
    EXPECT_EQ(keychoice("yn", 0), 'Y');
    EXPECT_EQ(fakeout(), "Sure? Y\r\n");

    char set[] = "qa1z\xe1";
    fakekeys("z");
    EXPECT_EQ(keychoice(set, 0), 'Z');
    EXPECT_STREQ(set, "qa1z\xe1");

    const std::string longset = std::string(300, '.') + "k";
    fakekeys("k");
    EXPECT_EQ(keychoice(longset.c_str(), 0), 'K');
    EXPECT_EQ(fakeout(), "Z\r\nK\r\n");
}

TEST_F(PromptsTest, PauseRestoresTheAttributeAndErasesTwelveColumns)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 0x1E;
    fakekeys("x");
    termpause();
    EXPECT_EQ(fakeout(), "\x1b[0m\x1b[31m\x1b[1m[Hit a key] " + erase12() + "\x1b[33m\x1b[44m");
    EXPECT_EQ(termstate.curattr, 0x1E);
    EXPECT_TRUE(fake.keys.empty());

    // Without ANSI the prompt is the bare text.
    reset();
    fakekeys("\r");
    termpause();
    EXPECT_EQ(fakeout(), PLAINPAUSE);
}

TEST_F(PromptsTest, CtrlCAtThePauseLeavesThePromptAndStopsOutput)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 0x1E;
    fakekeys("\x03");
    termputs("\1PAfter");
    EXPECT_EQ(fakeout(), "\x1b[0m\x1b[31m\x1b[1m[Hit a key] ");
    EXPECT_EQ(termstate.curattr, 0x1E);
    EXPECT_EQ(session.breakflag, 1);
}

std::string lines(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "L" + std::to_string(i) + "\n";
    return s;
}

std::string crlf(const std::string &s)
{
    std::string r;
    for (char c : s) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

TEST_F(PromptsTest, AutomaticPauseAfterScreenrowsMinusOneLineFeeds)
{
    // 24 rows: after the 23rd line feed, and the next page is full again.
    fakekeys("ab");
    std::string text = lines(50);
    termputs(text.c_str());
    std::string expected = crlf(lines(23)) + PLAINPAUSE;
    for (int i = 24; i <= 46; i++)
        expected += "L" + std::to_string(i) + "\r\n";
    expected += PLAINPAUSE;
    for (int i = 47; i <= 50; i++)
        expected += "L" + std::to_string(i) + "\r\n";
    EXPECT_EQ(fakeout(), expected);
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(PromptsTest, ScreenrowsZeroPausesAfter255LineFeeds)
{
    session.screenrows = 0;
    fakekeys("a");
    std::string text(300, '\n');
    termputs(text.c_str());
    std::string expected;
    for (int i = 0; i < 255; i++)
        expected += "\r\n";
    expected += PLAINPAUSE;
    for (int i = 0; i < 45; i++)
        expected += "\r\n";
    EXPECT_EQ(fakeout(), expected);
}

TEST_F(PromptsTest, ScreenrowsOneNeverPausesByItself)
{
    session.screenrows = 1;
    session.hangupsecs = 5;  // a pause would end the test with exit code 0
    EXPECT_EQ(catchexit([] { termputs("a\nb\nc\n"); }), -1);
    EXPECT_EQ(fakeout(), "a\r\nb\r\nc\r\n");
    // Code P still pauses, once.
    fakekeys("x");
    EXPECT_EQ(catchexit([] { termputs("d\1Pe\n"); }), -1);
    EXPECT_EQ(fakeout(), "d" + PLAINPAUSE + "e\r\n");
}

}  // namespace
