// The caller's screen size for a door that asks: the drop file's rows
// first, then the window the connection knows, else 80 by 24; a change of
// the window seen after a key read; the page pause at the rows it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>

#include "kit/term/lineview.h"
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct ScreenSizeTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

TEST_F(ScreenSizeTest, FromEachSourceInItsOrder)
{
    struct Case {
        const char *name;
        uint8_t droprows;
        uint16_t dropcols, wincols, winrows;
        int rows, cols;
    } cases[] = {
        {"the drop file's rows, the window's columns", 30, 0, 132, 50, 30, 132},
        {"the drop file's rows and columns", 30, 40, 132, 50, 30, 40},
        {"no rows in the drop file: the window's", 0, 0, 132, 50, 50, 132},
        {"no window known: 80 by 24", 0, 0, 0, 0, 24, 80},
        {"the window's columns only", 0, 0, 40, 0, 24, 40},
        {"rows past 255 are 255", 0, 0, 80, 300, 255, 80},
    };
    for (const auto &c : cases) {
        fakeinstall();
        session.screenrows = c.droprows;
        session.dropgiven = c.droprows ? DG_ROWS : 0;
        session.screencols = c.dropcols;
        fake.windowcols = c.wincols;
        fake.windowrows = c.winrows;
        termscreensize();
        EXPECT_EQ(session.screenrows, c.rows) << c.name;
        EXPECT_EQ(session.screencols, c.cols) << c.name;
        EXPECT_FALSE(termscreenchanged()) << c.name;
    }
}

// A drop file that gives no rows (DOOR32.SYS has none) leaves its reader's
// 24 in the session: that is no size of the caller's, and the window's rows
// come first; where the file gave them (DORINFO has none either, CHAIN.TXT
// does) they stay.
TEST_F(ScreenSizeTest, ARowsDefaultIsNoDropFileRows)
{
    for (bool given : {false, true}) {
        fakeinstall();
        session.dropformat = DF_DOOR32;
        session.screenrows = 24;
        session.dropgiven = given ? DG_ROWS : 0;
        fake.windowcols = 100;
        fake.windowrows = 40;
        termscreensize();
        EXPECT_EQ(session.screenrows, given ? 24 : 40) << given;
        EXPECT_EQ(session.screencols, 100) << given;
    }
}

// The size probe: only on an ANSI terminal, only where neither the drop
// file nor the window gives the size, with the set's probe in the same wait
// for termcharsetandsize; its answer comes before 80 by 24.
TEST_F(ScreenSizeTest, ProbeWhereNothingElseGivesTheSize)
{
    struct Case {
        const char *name;
        bool ansi, withcharset;
        uint8_t droprows;
        uint16_t wincols, winrows, probecols, proberows;
        int rows, cols;
        std::vector<int32_t> screenprobes, charprobes;
        uint8_t cs;
    } cases[] = {
        {"no window: the terminal's answer", true, false, 0, 0, 0, 100, 40, 40, 100, {1000}, {}, CS_CP437},
        {"no answer: 80 by 24", true, false, 0, 0, 0, 0, 0, 24, 80, {1000}, {}, CS_CP437},
        {"the drop file's rows, the answer's columns", true, false, 30, 0, 0, 100, 40, 30, 100, {1000}, {}, CS_CP437},
        {"a window: no probe", true, false, 0, 132, 50, 100, 40, 50, 132, {}, {}, CS_CP437},
        {"no ANSI: no probe", false, false, 0, 0, 0, 100, 40, 24, 80, {}, {}, CS_CP437},
        {"with the set: one wait for both", true, true, 0, 0, 0, 100, 40, 40, 100, {-1000}, {}, CS_UTF8},
        {"with the set and a window: the set's probe alone",
         true,
         true,
         0,
         132,
         50,
         100,
         40,
         50,
         132,
         {},
         {1000},
         CS_UTF8},
        {"with the set, no ANSI: the PC set, no probe", false, true, 0, 0, 0, 100, 40, 24, 80, {}, {}, CS_CP437},
    };
    for (const auto &c : cases) {
        fakeinstall();
        if (c.ansi)
            fakecaller();
        else
            fakelimits();
        fakeout();
        session.screenrows = c.droprows;
        session.dropgiven = c.droprows ? DG_ROWS : 0;
        fake.windowcols = c.wincols;
        fake.windowrows = c.winrows;
        fake.probecols = c.probecols;
        fake.proberows = c.proberows;
        fake.probeanswer = CS_UTF8;
        if (c.withcharset)
            EXPECT_EQ(termcharsetandsize(), c.cs) << c.name;
        else
            termscreensize();
        EXPECT_EQ(session.screenrows, c.rows) << c.name;
        EXPECT_EQ(session.screencols, c.cols) << c.name;
        EXPECT_EQ(fake.screenprobes, c.screenprobes) << c.name;
        EXPECT_EQ(fake.charprobes, c.charprobes) << c.name;
        EXPECT_EQ(session.charset, c.cs) << c.name;
        EXPECT_EQ(fakeout(), "") << c.name;
    }
}

// The line the probes leave the cursor on is the first that the caller's
// columns hold: on a 40-column screen the 41st character of it goes to a
// new screen line, which the line view no longer follows.
TEST_F(ScreenSizeTest, TheProbesLineHasTheCallersColumns)
{
    for (uint16_t wincols : {uint16_t(0), uint16_t(40)}) {
        fakeinstall();
        fakecaller();
        fakeout();
        session.screenrows = 0;
        fake.windowcols = wincols;
        fake.windowrows = wincols ? 20 : 0;
        fake.probecols = 40;
        fake.proberows = 20;
        termcharsetandsize();
        ASSERT_EQ(session.screencols, 40) << wincols;
        termputsraw(std::string(40, 'x').c_str());
        EXPECT_EQ(lineviewcolumn(&termstate.lineview), 40) << wincols;
        termputsraw("y");
        EXPECT_EQ(lineviewcolumn(&termstate.lineview), -1) << wincols;
    }
}

// A door that never asks keeps the drop file's rows and learns of no change.
TEST_F(ScreenSizeTest, ADoorThatDoesNotAskKeepsTheDropFilesRows)
{
    session.screenrows = 6;
    fake.windowcols = 132;
    fake.windowrows = 50;
    fake.windowchanges = 3;
    EXPECT_FALSE(termscreenchanged());
    EXPECT_EQ(session.screenrows, 6);
    EXPECT_EQ(session.screencols, 0);
}

// The window changes while the door waits for a key: the next look after
// the key read finds it once, and the pause counts to the new rows.
TEST_F(ScreenSizeTest, ChangeWhileTheDoorWaits)
{
    fakelimits();
    session.screenrows = 0;
    fake.windowcols = 80;
    fake.windowrows = 24;
    termscreensize();
    fakekeys("x ");
    keywait(0);
    EXPECT_FALSE(termscreenchanged());
    fake.windowcols = 100;
    fake.windowrows = 4;
    fake.windowchanges++;
    keywait(0);
    EXPECT_TRUE(termscreenchanged());
    EXPECT_FALSE(termscreenchanged());
    EXPECT_EQ(session.screenrows, 4);
    EXPECT_EQ(session.screencols, 100);
    fakeout();  // what went before
    fakekeys("k");
    termputsraw("1\n2\n3\n4\n");
    EXPECT_EQ(fakeout(),
              "1\r\n2\r\n3\r\n[Hit a key] \b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b4\r\n");
}

}  // namespace
