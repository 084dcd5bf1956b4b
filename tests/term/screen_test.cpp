// Cursor placement and erasures: the bytes on ANSI and other terminals, the
// automatic pause counted from the row the cursor was put on, and the hot-key
// redraw of a line that began at a placement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

const std::string E = "\x1b";

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

struct ScreenTest : ::testing::Test {
    // A caller on a colour ANSI terminal, after the start-up's attribute
    // reset, which each test takes as given.
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        ASSERT_EQ(fakeout(), E + "[0m");
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(ScreenTest, AnsiSequences)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        std::string out;
    } cases[] = {
        {"the top left corner", [] { termgoto(1, 1); }, E + "[1;1H"},
        {"row, then column", [] { termgoto(5, 20); }, E + "[5;20H"},
        {"the bottom right of 24 x 80", [] { termgoto(24, 80); }, E + "[24;80H"},
        {"below 1 counts as 1", [] { termgoto(0, -7); }, E + "[1;1H"},
        {"above 255 counts as 255", [] { termgoto(1000, 256); }, E + "[255;255H"},
        {"clear to the end of the line", [] { termcleareol(); }, E + "[K"},
        {"clear to the end of the screen", [] { termcleareos(); }, E + "[J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_TRUE(kitsequences(c.out));
        // A Ctrl-C stops text, not the cursor: the same bytes go out.
        session.breakflag = 1;
        c.call();
        EXPECT_EQ(fakeout(), c.out);
        session.breakflag = 0;
    }
}

// Without ANSI the cursor goes down with line ends and right with blanks;
// a place it cannot reach starts a new line that is taken for the row asked
// for. Each case runs on a 24-row screen without ANSI, the steps in turn:
// a clear screen (a form feed: the cursor on row 1), text through
// termputs, a key for a pause, or a placement followed by both erasures,
// which send nothing there.
struct Step {
    char what;  // 'c' clear, 't' text, 'k' a key, 'g' goto
    std::string text;
    int row, col;
};
Step clear()
{
    return {'c', "", 0, 0};
}
Step text(const std::string &s)
{
    return {'t', s, 0, 0};
}
Step key()
{
    return {'k', " ", 0, 0};
}
Step go(int row, int col)
{
    return {'g', "", row, col};
}

TEST_F(ScreenTest, WithoutAnsiOnlyDownAndRight)
{
    const std::string pause = "[Hit a key] " + repeat("\b \b", 12);
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string out;
    } cases[] = {
        {"home after a clear is where the cursor is", {clear(), go(1, 1), text("a")}, "\fa"},
        {"a later row by line ends, then blanks", {clear(), go(3, 5), text("x")}, "\f\r\n\r\n    x"},
        {"right on the same row by blanks", {clear(), text("ab"), go(1, 10), text("c")}, "\fab       c"},
        {"the column the cursor is in: nothing", {clear(), text("ab"), go(1, 3), text("c")}, "\fabc"},
        {"an earlier column starts a new line, taken as the row",
         {clear(), text("abc"), go(1, 2), text("x"), go(2, 1), text("y")},
         "\fabc\r\n x\r\ny"},
        {"an earlier row from the start of an empty line stays",
         {clear(), go(5, 1), go(2, 3), text("x"), go(3, 1)},
         "\f" + repeat("\r\n", 4) + "  x\r\n"},
        {"an unknown row starts a new line", {text("abc"), go(10, 4), text("x")}, "abc\r\n   x"},
        {"an unknown row at the start of a line", {go(10, 3), text("x"), go(11, 1)}, "  x\r\n"},
        {"rows stop at the last one", {clear(), go(30, 1), text("x")}, "\f" + repeat("\r\n", 23) + "x"},
        {"a line feed on the last row pauses, and the row stays the last",
         {clear(), go(24, 1), key(), text("a\n"), go(24, 2)},
         "\f" + repeat("\r\n", 23) + "a\r\n" + pause + " "},
        {"columns stop at the 80th", {clear(), go(1, 200), text("x")}, "\f" + std::string(79, ' ') + "x"},
        {"a full line leaves no column to its right",
         {clear(), text(std::string(80, '=')), go(1, 80)},
         "\f" + std::string(80, '=') + "\r\n" + std::string(79, ' ')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fakelimits();
        for (const Step &s : c.steps) {
            if (s.what == 'c') {
                termclear();
            } else if (s.what == 't') {
                termputs(s.text.c_str());
            } else if (s.what == 'k') {
                fakekeys(s.text);
            } else {
                termgoto(s.row, s.col);
                termcleareol();
                termcleareos();
            }
        }
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_TRUE(fake.keys.empty());
    }
}

// Line feeds written one at a time after the placement until the pause
// prompt shows; 0 when 300 went out without it.
int linefeedstopause(const std::function<void()> &place)
{
    fakeinstall();
    fakecaller();
    fakekeys(" ");
    place();
    fakeout();
    for (int n = 1; n <= 300; n++) {
        termputs("\1cline\n");
        if (fakeout().find("[Hit a key]") != std::string::npos)
            return n;
    }
    return 0;
}

// The pause comes when line feeds bring the cursor to the last row, as
// after a clear screen; from the last row (or beyond) with the first line
// feed; never from a placement alone; and an erasure changes nothing.
TEST_F(ScreenTest, PausesWhenTheLastRowIsReached)
{
    struct Case {
        const char *name;
        bool ansi;
        int rows;
        std::function<void()> place;
        int linefeeds;
    } cases[] = {
        {"row 1", true, 24, [] { termgoto(1, 1); }, 23},
        {"row 20", true, 24, [] { termgoto(20, 10); }, 4},
        {"row 23", true, 24, [] { termgoto(23, 1); }, 1},
        {"the last row", true, 24, [] { termgoto(24, 1); }, 1},
        {"past the last row", true, 24, [] { termgoto(200, 1); }, 1},
        {"after a full page: the count starts at the row", true, 24,
         [] {
             termputs(repeat("\n", 20).c_str());
             termgoto(5, 1);
         },
         19},
        {"a clear to the end of the screen keeps the count", true, 24,
         [] {
             termgoto(20, 1);
             termcleareos();
         },
         4},
        {"and so does a clear to the end of the line", true, 24,
         [] {
             termputs(repeat("\n", 10).c_str());
             termcleareol();
         },
         13},
        {"a clear to the end of the screen is no clear screen", true, 24,
         [] {
             termputs(repeat("\n", 10).c_str());
             termgoto(11, 1);
             termcleareos();
         },
         13},
        {"two rows", true, 2, [] { termgoto(2, 1); }, 1},
        {"200 rows, from row 150", true, 200, [] { termgoto(150, 1); }, 50},
        {"200 rows, from row 230", true, 200, [] { termgoto(230, 1); }, 1},
        {"a screen of one row has no pause", true, 1, [] { termgoto(5, 1); }, 0},
        {"a screen of 0 rows keeps its count of 255", true, 0,
         [] {
             termputs(repeat("\n", 5).c_str());
             termgoto(100, 1);
         },
         250},
        {"without ANSI, from a clear screen", false, 24,
         [] {
             termclear();
             termgoto(20, 1);
         },
         4},
        {"without ANSI, the last row", false, 24,
         [] {
             termclear();
             termgoto(24, 1);
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int n = linefeedstopause([&] {
            session.screenrows = static_cast<uint8_t>(c.rows);
            if (!c.ansi) {
                session.termflags = 0;
                termstate.curattr = 0;
            }
            c.place();
        });
        EXPECT_EQ(n, c.linefeeds);
    }
}

// No prompt in the way of a status line written at the bottom; the pause
// comes with the line feed there, and its bytes are the usual ones.
TEST_F(ScreenTest, StatusLineOnTheLastRow)
{
    fakekeys(" ");
    termgoto(24, 1);
    termputs("status");
    termcleareol();
    EXPECT_EQ(fakeout(), E + "[24;1Hstatus" + E + "[K");
    EXPECT_EQ(fake.keys.size(), 1u);
    termputs("\n");
    EXPECT_EQ(fakeout(), "\r\n" + E + "[31m" + E + "[1m[Hit a key] " + repeat("\b \b", 12) + E + "[0m");
    EXPECT_TRUE(fake.keys.empty());
}

// What the caller sees of a screen laid out with placements and erasures:
// text where it was put, a row cut at a column, the screen cleared below a
// place, a bar erased to the row's end in its background, and the cursor
// at the end of the status line.
TEST_F(ScreenTest, PlacedScreenAsTheCallerSeesIt)
{
    termgoto(1, 1);
    termputs("\1h\1wTitle\1n");
    termgoto(3, 5);
    termputs("\1h\1yName:\1n Ann");
    termgoto(4, 5);
    termputs("Line four is long");
    termgoto(4, 10);
    termcleareol();
    termgoto(6, 1);
    termputs("six");
    termgoto(7, 1);
    termputs("seven");
    termgoto(6, 2);
    termcleareos();
    termgoto(10, 1);
    termputs("\1w\0014Bar");
    termcleareol();
    termputs("\1n");
    termgoto(24, 70);
    termputs("status");
    Screen s;
    s.feed(fakeout());
    EXPECT_TRUE(s.unknown.empty()) << s.report();
    const std::string rows[24] = {"Title", "", "    Name: Ann", "    Line", "", "s", "", "", "", "Bar"};
    for (int r = 1; r <= 23; r++)
        EXPECT_EQ(s.text(r), rows[r - 1]) << "row " << r << "\n" << s.report();
    EXPECT_EQ(s.text(24), std::string(69, ' ') + "status");
    EXPECT_EQ(s.colours(1), "{0F}Title");
    EXPECT_EQ(s.colours(3), "{0E}    Name: {07}Ann");
    EXPECT_EQ(s.colours(10), "{17}Bar" + std::string(77, ' '));
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.col, 76);
}

// A door's own hot key (Ctrl-K) writes "hello" as its dialog; after it the
// interrupted line stands again on a new line, from the column it began in.
struct PlacedRedrawTest : ScreenTest {
    static void hello() { termputs("hello"); }
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(hotkeyset(0x0B, hello, 0));
    }
    static std::string hotkey()
    {
        fakeout();
        fakekeys("\x0b");
        EXPECT_EQ(keypoll(), 0);
        return fakeout();
    }
};

TEST_F(PlacedRedrawTest, PromptAfterAPlacementIsRedrawnInItsColumn)
{
    termgoto(5, 20);
    termputs("\1y\1hMove: ");
    EXPECT_EQ(fakeout(), E + "[5;20H" + E + "[33m" + E + "[1mMove: ");
    // From the line's first attribute (7) to the prompt's, which stays.
    EXPECT_EQ(hotkey(), "\r\nhello\r\n" + E + "[0m" + E + "[19C" + E + "[1m" + E + "[33mMove: ");
    EXPECT_EQ(termstate.curattr, 0x0E);
    // The redrawn line is the current one: a second hot key draws it again.
    EXPECT_EQ(hotkey(), "\r\nhello\r\n" + E + "[0m" + E + "[19C" + E + "[1m" + E + "[33mMove: ");
}

TEST_F(PlacedRedrawTest, OtherPlacements)
{
    struct Case {
        const char *name;
        std::function<void()> before;
        std::string redraw;  // after the frame's "\r\nhello\r\n"
    } cases[] = {
        {"the first column: the line is replayed",
         [] {
             termgoto(3, 1);
             termputs("Move: ");
         },
         "Move: "},
        {"nothing written yet: the cursor goes back to its column", [] { termgoto(3, 42); }, E + "[41C"},
        {"what came before the placement is not drawn again",
         [] {
             termputs("Old prompt");
             termgoto(7, 4);
             termputs("New");
         },
         E + "[3CNew"},
        {"the line begins in the attribute in force at the placement",
         [] {
             termputs("Old\1r");
             termgoto(7, 4);
         },
         E + "[3C"},
        {"an erasure after the text",
         [] {
             termgoto(2, 6);
             termputs("ab");
             termcleareol();
         },
         E + "[5Cab"},
        {"a placement past the 80th column: the text is replayed",
         [] {
             termgoto(1, 90);
             termputs("far");
         },
         "far"},
        {"without ANSI the blanks are part of the line",
         [] {
             session.termflags = 0;
             termclear();
             termgoto(2, 4);
             termputs("x");
         },
         "   x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fakecaller();
        ASSERT_TRUE(hotkeyset(0x0B, hello, 0));
        c.before();
        EXPECT_EQ(hotkey(), "\r\nhello\r\n" + c.redraw);
        EXPECT_TRUE(kitsequences(c.redraw));
    }
}

// The line editor's field after a placement: the hot key's redraw draws the
// field where it stood, text and blanks in the field's colours, with the
// cursor back after the text.
TEST_F(PlacedRedrawTest, FieldAfterAPlacement)
{
    termgoto(3, 10);
    fakekeys(
        "ab\x0b"
        "c\r");
    char buffer[6] = {};
    EXPECT_EQ(catchexit([&] { lineedit(buffer, 5, LE_FIELD); }), -1);
    EXPECT_STREQ(buffer, "abc");
    const std::string field = E + "[3;10H" + E + "[1m" + E + "[44m     " + E + "[5D";
    const std::string redraw = E + "[0m" + E + "[9C" + E + "[1m" + E + "[44mab   " + E + "[3D";
    EXPECT_EQ(fakeout(), field + "ab\r\nhello\r\n" + redraw + "c" + E + "[0m\r\r\n");
}

}  // namespace
