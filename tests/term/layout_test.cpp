// Layout: boxes and filled areas in PC box characters, text in a
// field, the status line that leaves the cursor and the kit's bookkeeping
// where they were; on an ANSI terminal and on one without.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/screen.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct LayoutTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        fakeout();
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(LayoutTest, BoxesAndAreas)
{
    struct Case {
        const char *name;
        void (*draw)();
        std::string out;
    } cases[] = {
        {"a single box", [] { termbox(2, 3, 3, 4, BOX_SINGLE); },
         "\x1b[2;3H\xda\xc4\xc4\xbf\x1b[3;3H\xb3\x1b[3;6H\xb3\x1b[4;3H\xc0\xc4\xc4\xd9"},
        {"a double box", [] { termbox(1, 1, 2, 3, BOX_DOUBLE); }, "\x1b[1;1H\xc9\xcd\xbb\x1b[2;1H\xc8\xcd\xbc"},
        {"cut at the 80th column", [] { termbox(1, 78, 2, 10, BOX_SINGLE); },
         "\x1b[1;78H\xda\xc4\xbf\x1b[2;78H\xc0\xc4\xd9"},
        {"too small to be a box",
         [] {
             termbox(1, 1, 1, 5, BOX_SINGLE);
             termbox(1, 1, 5, 1, BOX_SINGLE);
         },
         ""},
        {"a filled area", [] { termfill(5, 10, 2, 3, '*'); }, "\x1b[5;10H***\x1b[6;10H***"},
        {"an area of nothing", [] { termfill(5, 10, 0, 3, '*'); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.draw();
        EXPECT_EQ(fakeout(), c.out);
    }
}

// Without ANSI the box is drawn downwards and rightwards, blanks inside.
TEST_F(LayoutTest, BoxWithoutAnsi)
{
    session.termflags = 0;
    termclear();
    termbox(2, 3, 3, 4, BOX_SINGLE);
    EXPECT_EQ(fakeout(), "\f\r\n  \xda\xc4\xc4\xbf\r\n  \xb3  \xb3\r\n  \xc0\xc4\xc4\xd9");
}

TEST_F(LayoutTest, Fields)
{
    struct Case {
        const char *text;
        int width;
        uint8_t align;
        std::string out;
    } cases[] = {
        {"abc", 7, FIELD_LEFT, "abc    "},
        {"abc", 7, FIELD_RIGHT, "    abc"},
        {"abc", 7, FIELD_CENTRE, "  abc  "},
        {"ab", 7, FIELD_CENTRE, "  ab   "},
        {"abcdefgh", 5, FIELD_LEFT, "abcde"},
        {"abcdefgh", 5, FIELD_RIGHT, "abcde"},
        {"abcdefgh", 5, FIELD_CENTRE, "abcde"},
        {"\1rab\1n", 4, FIELD_RIGHT, "  \x1b[31mab\x1b[0m"},
        {"\1rabc\1n", 2, FIELD_LEFT, "\x1b[31mab"},
        {"abc", 0, FIELD_LEFT, ""},
        {"", 3, FIELD_CENTRE, "   "},
    };
    for (const auto &c : cases) {
        for (int brk : {0, 1}) {
            // A Ctrl-C cuts no field short, nor its colours, and stays.
            SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width) + (brk ? " after a Ctrl-C" : ""));
            session.breakflag = 0;
            termattr(7);
            fakeout();
            session.breakflag = brk;
            termfield(c.text, c.width, c.align);
            EXPECT_EQ(fakeout(), c.out);
            EXPECT_EQ(session.breakflag, brk);
        }
    }
}

// The status line on the last row: the cursor, the attribute and the line
// being written go back to where they were, so that what follows lands
// after it and a hot key's redraw still shows that line.
TEST_F(LayoutTest, StatusLineLeavesTheCursor)
{
    termgoto(3, 5);
    termputs("\1gab");
    termstatus("\1hTime: 5");
    termputs("c");
    std::string out = fakeout();
    EXPECT_EQ(out, "\x1b[3;5H\x1b[32mab\x1b[s\x1b[24;1H\x1b[1mTime: 5" + std::string(72, ' ') +
                       "\x1b[0m\x1b[32m\x1b[u" + "c");
    EXPECT_EQ(std::string(termstate.linebuf, termstate.linelen),
              "\x1b[32m"
              "abc");
    EXPECT_EQ(termstate.cursorrow, 3);
    Screen s;
    s.feed(out);
    EXPECT_EQ(s.text(3), "    abc");
    EXPECT_EQ(s.text(24), "Time: 5");
    EXPECT_EQ(s.row, 3);
    EXPECT_EQ(s.col, 8);
    EXPECT_TRUE(s.unknown.empty()) << s.report();
}

TEST_F(LayoutTest, StatusLineWithoutAnsi)
{
    session.termflags = 0;
    termputs("ab");
    termstatus("Time: 5");
    termstatus(std::string(100, 'x').c_str());
    EXPECT_EQ(fakeout(), "ab\r\nTime: 5\r\n" + std::string(79, 'x') + "\r\n");
}

// The screen's width is the caller's once the kit knows it (a door asked
// for the size, or the drop file gave the columns): a field past the right
// edge of a 40-column screen is cut at its 40th column, the status line at
// its 39th.
TEST_F(LayoutTest, TheCallersWidthOnceKnown)
{
    session.screencols = 40;
    termgoto(2, 36);
    termfill(2, 36, 1, 10, '#');
    termstatus("status");
    EXPECT_EQ(fakeout(), "\x1b[2;36H\x1b[2;36H#####\x1b[s\x1b[24;1Hstatus" + std::string(33, ' ') + "\x1b[u");
}

}  // namespace
