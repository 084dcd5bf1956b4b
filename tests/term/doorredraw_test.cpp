// Hot keys over a door's full screen: with a redraw registered the dialogs
// clear each line they write, the door draws its screen again after the
// outermost one, the interrupted line comes back in its place, and a timed
// key read does not count the dialog's time.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/screen.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

int redraws;
std::string duringdialog;  // what the caller saw when the dialog ended
int innerwaits;

// The door's screen: a title, a prompt, and below it rows full to column
// 60, where the dialogs come.
void drawscreen()
{
    termclear();
    termputs("\1h\1wTitle of the door\1n");
    for (int r = 3; r <= 7; r++) {
        termgoto(r, 1);
        termputs("\1c############################################################\1n");
    }
    termgoto(2, 1);
    termputs("Choice: ");
}

void redraw()
{
    redraws++;
    drawscreen();
}

// A dialog shorter than the door's rows, as the node list is.
void shortdialog()
{
    termputs("Node  1: here\r\n");
    termputs("Node  2: there\r\n");
    conflush();
    duringdialog = fake.out;
}

// One that waits for a key, inside which another hot key comes.
void waitingdialog()
{
    termputs("Send to: ");
    keywait(0);
    innerwaits++;
}

struct DoorRedrawTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        fakeout();
        redraws = 0;
        innerwaits = 0;
        duringdialog.clear();
        session.screenrows = 24;
        ASSERT_TRUE(hotkeyset(0x19, shortdialog, 0));    // Ctrl-Y
        ASSERT_TRUE(hotkeyset(0x0B, waitingdialog, 0));  // Ctrl-K
        drawscreen();
    }
    void TearDown() override { fakeremove(); }
};

// What the door's screen shows, row by row, with the prompt's row as given
// and the cursor where given.
void expectwhole(const Screen &s, const std::string &prompt = "Choice:", int row = 2, int col = 9)
{
    EXPECT_EQ(s.text(1), "Title of the door");
    EXPECT_EQ(s.text(2), prompt);
    for (int r = 3; r <= 7; r++)
        EXPECT_EQ(s.text(r), std::string(60, '#')) << r;
    EXPECT_EQ(s.text(8), "");
    EXPECT_EQ(s.row, row);
    EXPECT_EQ(s.col, col);
    EXPECT_TRUE(s.unknown.empty()) << s.report();
}

// At every kind of key wait: the dialog's rows show nothing of the door's,
// the door's screen is whole afterwards, with what was typed at the prompt
// before the hot key, and the wait goes on from there.
TEST_F(DoorRedrawTest, ScreenWholeAfterADialog)
{
    struct Case {
        const char *name;
        std::string keys;
        void (*wait)();
        std::string prompt;  // row 2 at the end
        int row, col;        // the cursor at the end
    } cases[] = {
        {"keywait", "\x19x", [] { EXPECT_EQ(keywait(0), 'x'); }, "Choice:", 2, 9},
        {"keyreadms", "\x19x", [] { EXPECT_EQ(keyreadms(5000), 'x'); }, "Choice:", 2, 9},
        {"keyread", "\x19x", [] { EXPECT_EQ(keyread(), 'x'); }, "Choice:", 2, 9},
        {"keychoice", "\x19q", [] { EXPECT_EQ(keychoice("QA", 0), 'Q'); }, "Choice: Q", 3, 1},
        {"lineedit, with what was typed",
         "ab\x19"
         "c\r",
         [] {
             char line[20] = "";
             EXPECT_EQ(lineedit(line, 10, 0), 3);
             EXPECT_STREQ(line, "abc");
         },
         "Choice: abc", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fakecaller();
        ASSERT_TRUE(hotkeyset(0x19, shortdialog, 0));
        redraws = 0;
        drawscreen();
        redrawset(redraw);
        fakekeys(c.keys);
        c.wait();
        EXPECT_EQ(redraws, 1);

        Screen during;
        during.feed(duringdialog);
        EXPECT_EQ(during.text(3), "Node  1: here");
        EXPECT_EQ(during.text(4), "Node  2: there");
        EXPECT_EQ(during.text(5), "");

        Screen after;
        after.feed(fakeout());
        expectwhole(after, c.prompt, c.row, c.col);
    }
}

// Where the kit does not know the row of the interrupted line (the door
// never placed the cursor), the line is written again where the door's
// redraw left the cursor; a line with nothing written since the door placed
// the cursor leaves it where the redraw put it.
TEST_F(DoorRedrawTest, WhereTheLineComesBack)
{
    struct Case {
        const char *name;
        void (*before)();  // what the door wrote before the wait
        void (*draw)();    // its redraw
        std::string row2;
        int row, col;  // the cursor at the end
    } cases[] = {
        {"the row not known", [] { termputs("Pick: "); },
         [] {
             termclear();
             termputs("Door\r\n");
         },
         "Pick:", 2, 7},
        {"nothing written since the placement",
         [] {
             termclear();
             termgoto(2, 9);
         },
         [] {
             termclear();
             termputs("Door");
             termgoto(4, 3);
         },
         "", 4, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fakecaller();
        ASSERT_TRUE(hotkeyset(0x19, shortdialog, 0));
        c.before();
        static void (*draw)();
        draw = c.draw;
        redrawset([] { draw(); });
        fakekeys("\x19x");
        EXPECT_EQ(keywait(0), 'x');
        Screen after;
        after.feed(fakeout());
        EXPECT_EQ(after.text(1), "Door");
        EXPECT_EQ(after.text(2), c.row2);
        EXPECT_EQ(after.text(3), "");
        EXPECT_EQ(after.row, c.row);
        EXPECT_EQ(after.col, c.col);
        EXPECT_TRUE(after.unknown.empty()) << after.report();
    }
}

// The pause: Ctrl-Y at "[Hit a key]" in the middle of the door's screen,
// then any key; the prompt is erased and the screen is whole.
TEST_F(DoorRedrawTest, AtThePause)
{
    redrawset(redraw);
    fakekeys("\x19 ");
    termpause();
    EXPECT_EQ(redraws, 1);
    Screen after;
    after.feed(fakeout());
    expectwhole(after);
}

// A dialog called up inside another: only the outer one ends with the door's
// redraw; the inner one puts the outer one's prompt back.
TEST_F(DoorRedrawTest, NestedDialogRedrawsOnce)
{
    redrawset(redraw);
    fakekeys("\x0b\x19yx");
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(innerwaits, 1);
    EXPECT_EQ(redraws, 1);
    Screen after;
    after.feed(fakeout());
    expectwhole(after);
}

// Without a redraw the dialog writes over the door's rows and leaves their
// rest standing, as the door wendlow has it.
TEST_F(DoorRedrawTest, WithoutARedrawLinesAreNotCleared)
{
    fakekeys("\x19x");
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(redraws, 0);
    Screen during;
    during.feed(duringdialog);
    EXPECT_EQ(during.text(3), "Node  1: here" + std::string(60 - 13, '#'));
    EXPECT_EQ(fakeout().find("\x1b[K"), std::string::npos);
}

// keyreadms: the dialog's ten seconds are not taken from its timeout, which
// runs on for its three seconds after the dialog.
TEST_F(DoorRedrawTest, TimedReadDoesNotCountTheDialog)
{
    ASSERT_TRUE(hotkeyset(
        0x19, [] { fake.clock += 10; }, 0));
    fake.idlestep = 0;
    fake.sleeptowake = true;
    session.multitasker = 1;  // the idle passes sleep, moving the clock
    fakekeys("\x19");
    int64_t start = platform->msclock();
    EXPECT_EQ(keyreadms(3000), 0);
    EXPECT_EQ(platform->msclock() - start, 13000);
}

}  // namespace
