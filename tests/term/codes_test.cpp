// Ctrl-A codes and ANSI attributes, as the terminal receives them.
#include <gtest/gtest.h>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// SetUp leaves out fakecaller, which would put the start-up's reset into the output; a test that
// wants it calls it itself.
struct CodesTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

// One row for a string of codes. In the attribute byte the low three bits are the foreground, 0x08
// intensity, 0x70 the background and 0x80 blink. Colour numbers differ from ANSI's: background
// digit 1 (red) sends 41 yet is stored as 4, so 7 becomes 0x47.
struct AttrCase {
    const char *name;
    // Both flags give colour, TERM_ANSI alone the monochrome folding, and 0 a terminal that gets
    // no sequences.
    uint8_t termflags;
    uint8_t from;
    const char *text;  // sent with termputs
    // Compared whole, so an empty string demands that nothing was sent.
    const char *bytes;
    // The attribute as folded, not as asked: in monochrome a blue background on 7 ends as 0x70,
    // where colour gives 0x17.
    uint8_t after;
};

// Digit codes are written "\0014" because an octal escape takes at most three digits; "\14" would
// be one character. Cursor codes move by the byte less 0x7F: 0x85 - 0x7F is 6. Dash resets when
// intensity, blink or a background is on, underscore only for blink or a background, so 0x0E is
// reset by the first and kept by the second.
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

    // Every foreground letter, in either case, from normal and from bright
    // blue on cyan (background and intensity stay).
    {"K", TERM_ANSI | TERM_COLOR, 7, "\1K", "\x1b[30m", 0x00},
    {"b", TERM_ANSI | TERM_COLOR, 7, "\1b", "\x1b[34m", 0x01},
    {"G", TERM_ANSI | TERM_COLOR, 7, "\1G", "\x1b[32m", 0x02},
    {"c", TERM_ANSI | TERM_COLOR, 7, "\1c", "\x1b[36m", 0x03},
    {"R", TERM_ANSI | TERM_COLOR, 7, "\1R", "\x1b[31m", 0x04},
    {"m", TERM_ANSI | TERM_COLOR, 7, "\1m", "\x1b[35m", 0x05},
    {"Y", TERM_ANSI | TERM_COLOR, 7, "\1Y", "\x1b[33m", 0x06},
    {"w", TERM_ANSI | TERM_COLOR, 7, "\1w", "", 0x07},
    {"W from 0x39", TERM_ANSI | TERM_COLOR, 0x39, "\1W", "\x1b[37m", 0x3F},
    {"k from 0x39", TERM_ANSI | TERM_COLOR, 0x39, "\1k", "\x1b[30m", 0x38},
    // Background digits in ANSI order.
    {"0 from 0x4C", TERM_ANSI | TERM_COLOR, 0x4C, "\0010", "\x1b[40m", 0x0C},
    {"0 from 0x47 is a reset", TERM_ANSI | TERM_COLOR, 0x47, "\0010", "\x1b[0m", 0x07},
    {"1", TERM_ANSI | TERM_COLOR, 7, "\0011", "\x1b[41m", 0x47},
    {"2", TERM_ANSI | TERM_COLOR, 7, "\0012", "\x1b[42m", 0x27},
    {"3", TERM_ANSI | TERM_COLOR, 7, "\0013", "\x1b[43m", 0x67},
    {"4", TERM_ANSI | TERM_COLOR, 7, "\0014", "\x1b[44m", 0x17},
    {"5", TERM_ANSI | TERM_COLOR, 7, "\0015", "\x1b[45m", 0x57},
    {"6", TERM_ANSI | TERM_COLOR, 7, "\0016", "\x1b[46m", 0x37},
    {"7", TERM_ANSI | TERM_COLOR, 7, "\0017", "\x1b[47m", 0x77},
    {"7 from 0x0C", TERM_ANSI | TERM_COLOR, 0x0C, "\0017", "\x1b[47m", 0x7C},
    // Intensity, blink, normal, and the two conditional resets.
    {"H", TERM_ANSI | TERM_COLOR, 7, "\1H", "\x1b[1m", 0x0F},
    {"H when bright", TERM_ANSI | TERM_COLOR, 0x0F, "\1h", "", 0x0F},
    {"I", TERM_ANSI | TERM_COLOR, 0x1E, "\1i", "\x1b[5m", 0x9E},
    {"N from normal", TERM_ANSI | TERM_COLOR, 7, "\1n", "", 7},
    {"N from blink", TERM_ANSI | TERM_COLOR, 0x87, "\1N", "\x1b[0m", 7},
    {"N from red on white", TERM_ANSI | TERM_COLOR, 0x74, "\1N", "\x1b[0m", 7},
    {"dash from 7", TERM_ANSI | TERM_COLOR, 7, "\1-", "", 7},
    {"dash from 0x04", TERM_ANSI | TERM_COLOR, 0x04, "\1-", "", 0x04},
    {"dash from 0x0F", TERM_ANSI | TERM_COLOR, 0x0F, "\1-", "\x1b[0m", 7},
    {"underscore from 0x0F", TERM_ANSI | TERM_COLOR, 0x0F, "\1_", "", 0x0F},
    {"underscore from 0x87", TERM_ANSI | TERM_COLOR, 0x87, "\1_", "\x1b[0m", 7},
    {"underscore from 0x10", TERM_ANSI | TERM_COLOR, 0x10, "\1_", "\x1b[0m", 7},
    {"codes mixed with text", TERM_ANSI | TERM_COLOR, 7, "a\1Yb\1Hc\1Nd", "a\x1b[33mb\x1b[1mc\x1b[0md", 7},
    {"cursor right 128", TERM_ANSI | TERM_COLOR, 7, "\1\xff", "\x1b[128C", 7},

    // Monochrome: every colour folds to white on black, black on white or
    // black on black.
    {"mono red", TERM_ANSI, 7, "\1R", "", 7},
    {"mono black", TERM_ANSI, 7, "\1K", "\x1b[30m", 0x00},
    {"mono black then white", TERM_ANSI, 0x00, "\1W", "\x1b[0m", 0x07},
    {"mono high", TERM_ANSI, 7, "\1Y\1H", "\x1b[1m", 0x0F},
    {"mono red background", TERM_ANSI, 7, "\0011", "\x1b[30m\x1b[47m", 0x70},
    {"mono black background", TERM_ANSI, 0x70, "\0010", "\x1b[40m", 0x00},
    {"mono normal from inverse", TERM_ANSI, 0x70, "\1N", "\x1b[0m", 7},
    {"mono blink", TERM_ANSI, 7, "\1I", "\x1b[5m", 0x87},

    // No ANSI: attributes never change, so - and _ never act; cursor moves
    // still send blanks.
    {"no ansi colours", 0, 0, "\1K\1b\1G\1c\1R\1m\1Y\1W\1H\1I\1N", "", 0},
    {"no ansi backgrounds", 0, 0, "\0010\0011\0012\0013\0014\0015\0016\0017", "", 0},
    {"no ansi from 0x1E", 0, 0x1E, "\1-\1_\1N", "", 0x1E},
    {"no ansi cursor right 2", 0, 0,
     "a\1\x81"
     "b",
     "a  b", 0},
};

TEST_F(CodesTest, AttributeSequences)
{
    for (const auto &c : attrcases) {
        fakeinstall();
        session.termflags = c.termflags;
        // Set directly, since termattr would add its own sequences to the output compared below,
        // and without ANSI would not take the value at all.
        termstate.curattr = c.from;
        termputs(c.text);
        // EXPECT lets the loop go on after a mismatch, and the name tells which row it was.
        EXPECT_EQ(fakeout(), c.bytes) << c.name;
        EXPECT_EQ(termstate.curattr, c.after) << c.name;
    }
}

// One row for termattr, which is given a whole attribute where a Ctrl-A code changes one part of
// it.
struct TermattrCase {
    const char *name;
    uint8_t termflags;
    // In monochrome attr is folded before it is compared with from: 0x03 folds to 7, so from 7
    // nothing is sent.
    uint8_t from, attr;
    const char *bytes;
    uint8_t after;
};

// Parts go out in the order reset, blink, intensity, foreground, background, and only those that
// differ. A reset comes first when blink or intensity must go off, and it makes the attribute 7,
// from which the rest is worked out. From 0x8C to 0x1E blink goes off, so after the reset
// intensity, yellow and blue are all sent, though intensity was on before. A change to exactly 7
// is the reset alone.
const TermattrCase termattrcases[] = {
    {"the current one", TERM_ANSI | TERM_COLOR, 0x1E, 0x1E, "", 0x1E},
    {"start-up from 0", TERM_ANSI | TERM_COLOR, 0, 7, "\x1b[0m", 7},
    {"intensity off needs a reset", TERM_ANSI | TERM_COLOR, 0x0C, 0x04, "\x1b[0m\x1b[31m", 0x04},
    {"blink off needs a reset", TERM_ANSI | TERM_COLOR, 0x87, 0x07 | 0x10, "\x1b[0m\x1b[44m", 0x17},
    {"after a reset all is sent again", TERM_ANSI | TERM_COLOR, 0x8C, 0x1E, "\x1b[0m\x1b[1m\x1b[33m\x1b[44m", 0x1E},
    {"blink and intensity on", TERM_ANSI | TERM_COLOR, 7, 0x8F, "\x1b[5m\x1b[1m", 0x8F},
    {"everything from 7", TERM_ANSI | TERM_COLOR, 7, 0xA9, "\x1b[5m\x1b[1m\x1b[34m\x1b[42m", 0xA9},
    {"colours only", TERM_ANSI | TERM_COLOR, 0x16, 0x63, "\x1b[36m\x1b[43m", 0x63},
    {"white on white", TERM_ANSI | TERM_COLOR, 7, 0x77, "\x1b[47m", 0x77},
    {"mono yellow on blue", TERM_ANSI, 7, 0x1E, "\x1b[1m\x1b[30m\x1b[47m", 0x78},
    {"mono folds to current", TERM_ANSI, 7, 0x03, "", 7},
    {"mono black on black", TERM_ANSI, 7, 0x80, "\x1b[5m\x1b[30m", 0x80},
    {"mono inverse to normal", TERM_ANSI, 0x70, 0x06, "\x1b[0m", 0x07},
    {"mono inverse to bright", TERM_ANSI, 0x70, 0x0E, "\x1b[1m\x1b[37m\x1b[40m", 0x0F},
    {"no ansi", 0, 0, 0x1E, "", 0},
    {"no ansi keeps any value", 0, 0x0C, 7, "", 0x0C},
};

TEST_F(CodesTest, Termattr)
{
    for (const auto &c : termattrcases) {
        fakeinstall();
        session.termflags = c.termflags;
        termstate.curattr = c.from;
        termattr(c.attr);
        EXPECT_EQ(fakeout(), c.bytes) << c.name;
        EXPECT_EQ(termstate.curattr, c.after) << c.name;
    }
}

// A door reads the current attribute to put it back after colours of its
// own; on a terminal without ANSI nothing is ever made current.
TEST_F(CodesTest, DoorPutsTheAttributeItReadBack)
{
    fakecaller();
    // This also takes the start-up's bytes out of the fake, so the comparison further down sees
    // only what came after them.
    EXPECT_EQ(fakeout(), "\x1b[0m");
    EXPECT_EQ(curattr(), 7);
    termputs("\1h\1y");
    uint8_t saved = curattr();
    EXPECT_EQ(saved, 0x0E);
    // Red over bright yellow gives 0x0C, and the blue background makes it 0x1C.
    termputs("\1r\0014x");
    // From 0x1C back to 0x0E neither intensity nor blink goes off, so no reset is needed: yellow
    // and the black background are enough.
    termattr(saved);
    EXPECT_EQ(fakeout(), "\x1b[1m\x1b[33m\x1b[31m\x1b[44mx\x1b[33m\x1b[40m");
    EXPECT_EQ(curattr(), 0x0E);

    fakeinstall();
    fakelimits();
    termputs("\1h\1y");
    // Such a door reads 0, not 7.
    EXPECT_EQ(curattr(), 0);
}

// While breakflag is set the sequences are not sent, yet the attribute is
// taken: the terminal and curattr part ways until the next reset.
TEST_F(CodesTest, TermattrUnderBreakflag)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    // Without the flag, the step from 7 to 0x0C would send the intensity and red sequences.
    session.breakflag = 1;
    termattr(0x0C);
    EXPECT_EQ(fakeout(), "");
    // A second termattr(0x0C) would now find nothing to change and send nothing, even with the
    // flag cleared.
    EXPECT_EQ(termstate.curattr, 0x0C);
}

// Code L clears the screen; code P pauses. Both act without ANSI too.
TEST_F(CodesTest, ClearAndPauseCodes)
{
    // The P rows hold the whole life of the prompt: it is written, then rubbed out by backspace,
    // blank, backspace, and the key itself is not echoed. With ANSI it stands in bright red,
    // colour before intensity as codes send them (termattr would send intensity first), and a
    // reset brings back 7.
    struct Case {
        const char *name;
        uint8_t termflags;
        const char *text, *bytes;
        bool pauses;
    } cases[] = {
        {"L", TERM_ANSI | TERM_COLOR, "a\1Lb", "a\x1b[2J\x1b[Hb", false},
        {"l without ansi", 0, "a\1lb", "a\fb", false},
        {"P", TERM_ANSI | TERM_COLOR, "a\1Pb",
         "a\x1b[31m\x1b[1m[Hit a key] \b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\x1b[0mb", true},
        {"p without ansi", 0, "a\1pb", "a[Hit a key] \b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \bb",
         true},
    };
    for (const auto &c : cases) {
        fakeinstall();
        session.termflags = c.termflags;
        // The values a start-up leaves: 7 with ANSI, 0 without. The reset after the prompt in the
        // P row depends on the 7.
        termstate.curattr = c.termflags ? 7 : 0;
        session.screenrows = 24;
        // Not 0, so that the check below proves that the code cleared the count.
        termstate.linecount = 5;
        // Every row has a key waiting: P needs one to go on, and L must leave it alone.
        fakekeys("k");
        termputs(c.text);
        EXPECT_EQ(fakeout(), c.bytes) << c.name;
        EXPECT_EQ(termstate.linecount, 0) << c.name;
        // An empty queue means that the key was taken, which only the pausing rows may do.
        EXPECT_EQ(fake.keys.empty(), c.pauses) << c.name;
    }
}

}  // namespace
