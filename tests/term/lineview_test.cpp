// The line view that the output core keeps beside linebuf: what a terminal
// shows after each byte string, and when the view can no longer tell; and the
// filter that keeps only whole SGR sequences of a line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/lineview.h"
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The columns up to the last one written; '.' where nothing is.
std::string shown(const LineView &v)
{
    // The width comes from the view itself, so the helper serves 80 columns as well as the 40 to
    // 255 of the tests that ask for the screen size.
    int extent = lineviewwidth(&v);
    // A 0 marks a column nothing was written to. A written space is 0x20 and stops the trimming,
    // which is why the rub-out case expects "ab " with its space.
    while (extent > 0 && v.text[extent - 1] == 0)
        extent--;
    std::string s;
    // Gaps inside the line must stay visible, or a skipped column would look like text moved left:
    // "a", three columns right, "b" reads "a...b". A '.' that was really written looks the same as
    // a gap.
    for (int i = 0; i < extent; i++)
        s += v.text[i] ? static_cast<char>(v.text[i]) : '.';
    return s;
}

// One line's bytes and the view they must leave. The text is in the form shown() gives, and the
// cursor counts from 0, so 80 means a full line with the cursor waiting after it.
struct ViewCase {
    const char *name;
    std::string bytes;  // through termputsraw, after a line feed
    std::string text;
    int cursor;
    uint8_t flags;  // VIEW_ bits
};

// Kept apart from the text that follows because a hex escape takes in every hex digit after it:
// "\x1bcb" would be read as one number. As a std::string it also lets + join the literals. It must
// stand above the tables, which are built from it at start-up, in order of definition.
const std::string E = "\x1b";
const std::string FULL = std::string(80, 'x');

// Cursor moves count from where the text left off: after "abcdef" the cursor is at 6, four left
// makes 2, and an erase to the end leaves "ab". A full line's cursor waits at 80 but moves as if
// from 79, so one step left gives 78. Where a sequence is lost, the text and cursor before it stay
// as they were.
const ViewCase viewcases[] = {
    {"text", "abc", "abc", 3, 0},
    {"backspaces move back over what stays shown", "abc\b\b", "abc", 1, 0},
    {"rub-out", "abc\b \b", "ab ", 2, 0},
    {"backspace in the first column", "\b\ba", "a", 1, 0},
    {"carriage return, then overwriting", "abc\rX", "Xbc", 1, 0},
    {"bell takes no column", "a\a\ab", "ab", 2, 0},
    {"tab to the next multiple of 8", "ab\tc", "ab......c", 9, 0},
    {"tab stops in the last column", std::string(77, 'x') + "\t", std::string(77, 'x'), 79, 0},
    {"high bytes are characters", "\xb0\xe9", "\xb0\xe9", 2, 0},
    {"cursor right skips columns", "a" + E + "[3Cb", "a...b", 5, VIEW_ESC},
    {"cursor right without a count", "a" + E + "[Cb", "a.b", 3, VIEW_ESC},
    {"cursor right stops in the last column", E + "[200Cab", std::string(79, '.') + "a", 80, VIEW_ESC | VIEW_LOST},
    {"cursor left stops in the first", "abc" + E + "[9Dx", "xbc", 1, VIEW_ESC},
    {"cursor left by 0 is by 1", "abc" + E + "[0Dx", "abx", 3, VIEW_ESC},
    {"erase to the end", "abcdef" + E + "[4D" + E + "[K", "ab", 2, VIEW_ESC},
    {"erase from the start", "abcdef" + E + "[4D" + E + "[1K", "...def", 2, VIEW_ESC},
    {"erase the line", "abcdef" + E + "[2K", "", 6, VIEW_ESC},
    {"erase to the end of the screen", "abcdef" + E + "[4D" + E + "[J", "ab", 2, VIEW_ESC},
    {"erase to the end of the screen, by 0", "abcdef" + E + "[4D" + E + "[0Jx", "abx", 3, VIEW_ESC},
    {"erase to the start of the screen is lost", "abcdef" + E + "[1J", "abcdef", 6, VIEW_ESC | VIEW_LOST},
    {"save, move, restore", "ab" + E + "[s" + E + "[80CZ" + E + "[u", "ab" + std::string(77, '.') + "Z", 2, VIEW_ESC},
    {"clear screen goes home", "abc" + E + "[2Jx", "x", 1, VIEW_ESC | VIEW_CLEAR},
    {"clear screen, then home", "abc" + E + "[2J" + E + "[Hxy" + E + "[Hz", "zy", 1, VIEW_ESC | VIEW_CLEAR},
    {"home without a clear is lost", "abc" + E + "[H", "abc", 3, VIEW_ESC | VIEW_LOST},
    {"a full line leaves the cursor waiting", FULL, FULL, 80, 0},
    {"a move from there starts in the last column", FULL + E + "[D", FULL, 78, VIEW_ESC},
    {"backspace from there too", FULL + "\b", FULL, 78, 0},
    {"a character past the last column is lost", FULL + "y", FULL, 80, VIEW_LOST},
    {"cursor up is lost", "a" + E + "[2A", "a", 1, VIEW_ESC | VIEW_LOST},
    {"private mode is lost", "a" + E + "[?25l", "a", 1, VIEW_ESC | VIEW_LOST},
    {"two-byte escape is lost", "a" + E + "7", "a", 1, VIEW_ESC | VIEW_LOST},
    {"string is lost", "a" + E + "]0;t\a", "a", 1, VIEW_ESC | VIEW_LOST},
    {"two counts for a move are lost", "a" + E + "[1;2C", "a", 1, VIEW_ESC | VIEW_LOST},
    {"an unknown SGR is lost", "a" + E + "[38;5;1m", "a", 1, VIEW_ESC | VIEW_LOST},
    {"Ctrl-A is lost", "a\x01", "a", 1, VIEW_LOST},
    {"DEL is lost", "a\x7f", "a", 1, VIEW_LOST},
    {"a sequence broken by a control byte is lost", "a" + E + "[1\rb", "b", 1, VIEW_ESC | VIEW_LOST},
    {"backspace taking back a plain byte cuts nothing", "ab\bc", "ac", 2, 0},
    {"backspace after a sequence cuts it in linebuf", "ab" + E + "[D\bc", "cb", 1, VIEW_ESC | VIEW_CUT},
    {"a backspace inside a sequence is lost", "ab" + E + "[3\b1m", "ab", 2, VIEW_ESC | VIEW_LOST | VIEW_CUT},
};

struct LineViewTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        session.screenrows = 0;
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(LineViewTest, FollowsWhatTheTerminalShows)
{
    for (const auto &c : viewcases) {
        // All cases share one fixture, so the line feed is what gives each an empty view; without
        // it the text, cursor and flags of the case before would carry over.
        termputc('\n');
        termputsraw(c.bytes.c_str());
        const LineView &v = termstate.lineview;
        EXPECT_EQ(shown(v), c.text) << c.name;
        EXPECT_EQ(v.cursor, c.cursor) << c.name;
        // The flags are compared whole, so a bit too many fails a case just as a missing one does.
        EXPECT_EQ(v.flags, c.flags) << c.name;
    }
}

// The columns followed: 80 for a door that never asked for the caller's
// screen size, whatever the window; the caller's columns, up to 255, for one
// that asked, from the next line on. A full line leaves the cursor waiting
// after it, and one more character is past the view; a cursor move right
// stops in the last column.
TEST_F(LineViewTest, FollowsTheCallersColumnsForADoorThatAsked)
{
    struct Case {
        const char *name;
        bool asked;
        uint16_t wincols;
        int width;
    } cases[] = {
        {"not asked", false, 132, 80},
        {"asked: 132", true, 132, 132},
        {"asked: 40", true, 40, 40},
        {"asked: past the limit", true, 300, 255},
    };
    for (const auto &c : cases) {
        // SetUp runs once for the whole loop, so each case installs the fake again and repeats the
        // settings.
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        session.screenrows = 0;
        fake.windowcols = c.wincols;
        fake.windowrows = 50;
        if (c.asked)
            termscreensize();
        // The view takes its width at a line feed, so this one has to come after the screen size
        // was asked for.
        termputc('\n');
        const std::string full(static_cast<size_t>(c.width), 'x');
        termputsraw(full.c_str());
        const LineView &v = termstate.lineview;
        EXPECT_EQ(lineviewwidth(&v), c.width) << c.name;
        EXPECT_EQ(lineviewcolumn(&v), c.width) << c.name;
        termputsraw("y");
        // One character past the last column and the view can no longer tell where the cursor is,
        // which the column reports as -1.
        EXPECT_EQ(lineviewcolumn(&v), -1) << c.name;
        termputc('\n');
        // 300 is more than the widest view, so the move stops in the last column in every case. At
        // 40 columns, z lands in column 39 after 39 blanks.
        termputsraw((E + "[300Cz").c_str());
        EXPECT_EQ(shown(v), std::string(static_cast<size_t>(c.width) - 1, '.') + "z") << c.name;
    }
}

// The attribute of each character comes from the SGR sequences that went out
// before it, starting from curattr when the line's first byte went out.
TEST_F(LineViewTest, AttributesFollowTheSgrSequences)
{
    termstate.curattr = 0x1E;
    termputsraw(
        ("A" + E + "[0mB" + E + "[1;33;44mC" + E + "[5;31mD" + E + "[22;25;39;49mE" + E + "[mF" + E + "[47;30mG")
            .c_str());
    const LineView &v = termstate.lineview;
    // The low three bits are the foreground, 0x08 is bright, the next three bits the background
    // and 0x80 blink. Red and blue swap places against the SGR numbers: 1;33;44 gives 0x1E, and
    // 5;31 on top of that keeps the blue background and the brightness, giving 0x9C.
    const uint8_t expected[] = {0x1E, 0x07, 0x1E, 0x9C, 0x07, 0x07, 0x70};
    // An assertion that stops the test, since attributes compared column by column mean nothing if
    // the text is not where it should be.
    ASSERT_EQ(shown(v), "ABCDEFG");
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(v.attrs[i], expected[i]) << i;
    // The pen holds what the last sequence set, ready for a character that has not come yet.
    EXPECT_EQ(v.pen, 0x70);
    // A new line starts from curattr again; the columns are blank.
    termstate.curattr = 0x0C;
    termputc('\n');
    termputc('x');
    EXPECT_EQ(shown(v), "x");
    // The pen's 0x70 from the line before must not carry over.
    EXPECT_EQ(v.attrs[0], 0x0C);
    EXPECT_EQ(v.flags, 0);
}

TEST_F(LineViewTest, UnfinishedSequenceCounts)
{
    termputsraw("ab");
    EXPECT_FALSE(lineviewcut(&termstate.lineview));
    // The sequence stays open across calls. The C sent later completes a move of 3, taking the
    // cursor from 2 to 5.
    termputsraw("\x1b[3");
    EXPECT_TRUE(lineviewcut(&termstate.lineview));
    termputc('C');
    EXPECT_FALSE(lineviewcut(&termstate.lineview));
    EXPECT_EQ(termstate.lineview.cursor, 5);
    // A form feed empties the view and also clears the flag that the finished sequence had set.
    termputc('\f');
    EXPECT_EQ(shown(termstate.lineview), "");
    EXPECT_EQ(termstate.lineview.flags, 0);
}

// The bytes of a line after 512 start over in linebuf; the view goes on.
TEST_F(LineViewTest, LongLineOfCursorMovesKeepsTheText)
{
    termputsraw("Name: abc");
    // Left and right alternate, so the cursor goes from 9 to 8 and back and ends where it began.
    // At 3 bytes each, the moves add 600 bytes to the 9 of the text, and 609 - 512 leaves 97 in
    // linebuf.
    for (int i = 0; i < 200; i++)
        termputsraw(i % 2 ? "\x1b[C" : "\x1b[D");
    EXPECT_EQ(termstate.linelen, 9 + 600 - 512);
    EXPECT_EQ(shown(termstate.lineview), "Name: abc");
    EXPECT_EQ(termstate.lineview.cursor, 9);
    // Starting over in linebuf must set neither VIEW_LOST nor VIEW_CUT.
    EXPECT_EQ(termstate.lineview.flags, VIEW_ESC);
}

struct FilterCase {
    const char *name;
    std::string in;
    std::string out;
};

// What breaks a sequence is not swallowed with it: a carriage return stays, and an Escape starts a
// sequence judged on its own. In the last case both clears drop the text before them, yet the
// colour set earlier is kept because it still applies to "d".
const FilterCase filtercases[] = {
    {"plain text", "abc", "abc"},
    {"SGR kept", "a" + E + "[1;31mb" + E + "[mc", "a" + E + "[1;31mb" + E + "[mc"},
    {"cursor move taken out", "a" + E + "[2Ab" + E + "[3Dc", "abc"},
    {"device attribute request taken out", "a" + E + "[cb", "ab"},
    {"private SGR-like taken out", "a" + E + "[?1mb", "ab"},
    {"SGR with an intermediate taken out", "a" + E + "[1 mb", "ab"},
    {"reset taken out", "a" + E + "cb", "ab"},
    {"charset taken out", "a" + E + "(Bb", "ab"},
    {"string up to a bell", "a" + E + "]0;title\ab", "ab"},
    {"string up to ST", "a" + E + "P1;2" + E + "\\b", "ab"},
    {"string broken by Escape", "a" + E + "]0;t" + E + "[31mb", "a" + E + "[31mb"},
    {"broken by a control byte, which stays", "a" + E + "[1\rb", "a\rb"},
    {"Escape and a control byte", "a" + E + "\rb", "a\rb"},
    {"unfinished CSI at the end", "a" + E + "[31", "a"},
    {"lone Escape at the end", "a" + E, "a"},
    {"unfinished string at the end", "a" + E + "]0;tit", "a"},
    {"Escape Escape", "a" + E + E + "[1mb", "a" + E + "[1mb"},
    {"a clear screen takes out the text it wiped", "a" + E + "[31mb" + E + "[2J" + E + "[Hc" + E + "[2Jd", E + "[31md"},
};

TEST(KeepAttrSequences, KeepsOnlyWholeSgrSequences)
{
    for (const auto &c : filtercases) {
        char line[LINEBUFSIZE + 1];
        // The filter works in place, so each case is copied into a writable buffer with room for a
        // full linebuf and its terminator.
        snprintf(line, sizeof line, "%s", c.in.c_str());
        keepattrsequences(line);
        EXPECT_EQ(std::string(line), c.out) << c.name;
    }
}

}  // namespace
