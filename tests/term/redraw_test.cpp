// The hot-key frame's redraw of lines that hold escape sequences: what the
// caller saw comes back, and no cut sequence reaches the terminal. A door's
// own hot key (Ctrl-K) prints "hello" as its dialog, so that the bytes of the
// frame stand out; the terminal is a colour ANSI one in attribute 7.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
const std::string HOTKEY = "\x0b";
const std::string FRAME = "\r\nhello\r\n";  // the frame's line feeds around the dialog

void hello()
{
    termputs("hello");
}

void breakoff()
{
    termputs("hello");
    session.breakflag = 1;
}

struct RedrawTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        // Each test draws a line of its own: a fresh one after the line
        // the start-up's attribute reset went out on.
        termputc('\n');
        fakeout();
        shown.clear();
        ASSERT_TRUE(hotkeyset(HOTKEY[0], hello, 0));
    }
    void TearDown() override { fakeremove(); }

    // Everything the test's line and the frame sent, for the screen, and
    // the screen as it stood when the hot key came.
    static std::string shown;
    static Screen before;
    static std::string take()
    {
        std::string out = fakeout();
        shown += out;
        return out;
    }
    // Presses the hot key at a key poll; gives what went out for it (what
    // went out before is dropped).
    static std::string hotkey()
    {
        take();
        before = Screen();
        before.feed(shown);
        fakekeys(HOTKEY);
        EXPECT_EQ(keypoll(), 0);
        return take();
    }
    // What the caller sees: the row the frame redrew, two below the one
    // the hot key interrupted (after the frame's line feeds and the
    // dialog's line), shows that row again in the same colours; after
    // hotkey(), with the cursor in the same column and the same attribute
    // in force (edit() ends the line, so only the row is compared there).
    static void seenagain(bool athotkey)
    {
        Screen after;
        after.feed(shown);
        int row = athotkey ? before.row : 1;
        EXPECT_EQ(after.colours(row + 2), after.colours(row)) << after.report();
        EXPECT_TRUE(after.unknown.empty()) << after.report();
        if (!athotkey)
            return;
        EXPECT_EQ(after.row, row + 2);
        EXPECT_EQ(after.col, before.col);
        EXPECT_EQ(after.attr, before.attr);
    }
    // Backspace and a c, after a line that ends in a sequence: linebuf
    // holds the sequence cut and joined to the c.
    static void backspacec()
    {
        termputc('\b');
        termputc('c');
    }
    // Edits a line of at most max characters with the keys; gives the
    // terminal output and the line.
    static std::string edit(const std::string &keys, int16_t max, uint16_t mode, std::string *line)
    {
        fakekeys(keys);
        char buffer[128] = {};
        EXPECT_EQ(catchexit([&] { lineedit(buffer, max, mode); }), -1);
        EXPECT_TRUE(fake.keys.empty());
        *line = buffer;
        return take();
    }
};

std::string RedrawTest::shown;
Screen RedrawTest::before;

// Left, then Backspace: the backspace byte took the D of "Esc [ D" out of
// linebuf, and the next byte made "Esc [ c" of it there, which asks the
// terminal for its identity. The redraw shows "ac " with the cursor on the c.
TEST_F(RedrawTest, BackspaceAfterACursorMoveIsNoCutSequence)
{
    std::string line;
    std::string out = edit("abc\x1d\b" + HOTKEY + "\r", 10, 0, &line);
    EXPECT_EQ(out, "abc" + E + "[D\bc " + E + "[2D" + FRAME + "ac " + E + "[2D\r\r\n");
    EXPECT_EQ(line, "ac");
    seenagain(false);
}

// Home and End, 70 times each: 560 bytes of cursor moves after the prompt,
// so linebuf started over and holds moves only. The redraw draws the prompt
// and the text in their attributes, from the attribute the line began in.
TEST_F(RedrawTest, LineOverTheBufferIsDrawnAsSeen)
{
    termputs("\1c\1hName: ");
    std::string moves;
    std::string keys = "abcdef";
    for (int i = 0; i < 70; i++) {
        keys += "\x02\x05";
        moves += E + "[6D" + E + "[6C";
    }
    std::string line;
    std::string out = edit(keys + HOTKEY + "\r", 20, 0, &line);
    EXPECT_GT(6 + 6 + moves.size(), static_cast<size_t>(LINEBUFSIZE));
    EXPECT_EQ(out, E + "[36m" + E + "[1mName: abcdef" + moves + FRAME + E + "[0m" + E + "[1m" + E + "[36mName: abcdef" +
                       "\r\r\n");
    EXPECT_EQ(line, "abcdef");
    seenagain(false);
}

// The field's blanks in their own attribute, text typed over them, the rest
// of the line erased, and a Backspace inside the text. The redraw begins in
// the line's first attribute, draws "To: " in 0x0E and the text in the
// field's 0x1F, erases the rest of the line in 0x1F as the terminal erased
// it (in the background in force: the field's blanks stay blue), and puts
// the cursor back.
TEST_F(RedrawTest, FieldWithTextAndCursorInsideIt)
{
    termputs("\1y\1hTo: ");
    std::string line;
    std::string out = edit("abcdef\x1d\x1d\x1d\x19\x1d\b" + HOTKEY + "\r", 8, LE_FIELD, &line);
    const std::string field = E + "[37m" + E + "[44m" + "        " + E + "[8D";
    const std::string before = E + "[33m" + E + "[1mTo: " + field + "abcdef" + E + "[D" + E + "[D" + E + "[D" + E +
                               "[s" + E + "[K" + E + "[u" + E + "[D" + "\bc " + E + "[2D";
    const std::string redraw = E + "[0m" + E + "[1m" + E + "[33mTo: " + E + "[37m" + E + "[44mac " + E + "[K" + E +
                               "[2D";
    EXPECT_EQ(out, before + FRAME + redraw + E + "[0m\r\r\n");
    EXPECT_EQ(line, "ac");
    seenagain(false);
}

// Columns erased in blue between characters come back as blue blanks, a gap
// never written is skipped, and after the last character each background
// the rest of the line was erased in is erased again from where it begins.
TEST_F(RedrawTest, ErasedColumnsComeBackInTheirBackground)
{
    termputsraw("abcdef\x1b[44m\x1b[3D\x1b[1K\x1b[0m\x1b[5Cx\x1b[44m\x1b[K\x1b[0m\x1b[20C\x1b[K\x1b[D");
    backspacec();
    EXPECT_EQ(hotkey(), FRAME + E + "[44m    " + E + "[0mef" + E + "[2Cx" + E + "[44m" + std::string(18, ' ') + E +
                            "[0mc" + E + "[44m" + E + "[K" + E + "[1C" + E + "[0m" + E + "[K" + E + "[1D");
    seenagain(true);
}

// A line whose bytes replay to what was seen is replayed as it stands, with
// its sequences: here a cursor move that the rub-out of the last character
// did not touch.
TEST_F(RedrawTest, WholeSequencesAreReplayedAsTheyStand)
{
    std::string line;
    std::string out = edit("abc\x1d\x06x\b" + HOTKEY + "\r", 10, 0, &line);
    std::string typed = "abc" + E + "[D" + E + "[Cx\b \b";
    EXPECT_EQ(out, typed + FRAME + "abc" + E + "[D" + E + "[C" + "\r\r\n");
    EXPECT_EQ(line, "abc");
    seenagain(false);
}

// Overwriting after a move and rubbing the character out: the bytes left in
// linebuf would show the old character again, the view shows the blank.
TEST_F(RedrawTest, ReplayThatWouldShowAnErasedCharacterIsDrawn)
{
    std::string line;
    std::string out = edit("ab\x1dX\b" + HOTKEY + "\r", 10, 0, &line);
    EXPECT_EQ(out, "ab" + E + "[DX\b \b" + FRAME + "a " + E + "[1D\r\r\n");
    EXPECT_EQ(line, "a");
    seenagain(false);
}

// The line ends in another attribute than its last character: after the
// drawn line (from the line's first attribute, which the dialog left) that
// attribute is in force again, on the terminal and in curattr, so what the
// caller types next shows as it would have.
TEST_F(RedrawTest, DrawnLineLeavesTheAttributeItEndedIn)
{
    termputs("ab");
    termattr(0x04);
    termputsraw("\x1b[D");
    backspacec();
    EXPECT_EQ(hotkey(), FRAME + E + "[0m" + E + "[31mc" + E + "[0mb" + E + "[1D" + E + "[31m");
    EXPECT_EQ(termstate.curattr, 0x04);
    seenagain(true);
}

// A line the view does not follow (a cursor-up it does not model) is
// replayed as it stands while its sequences are whole; once a backspace cut
// one, only its text and whole SGR sequences come back, and the attribute is
// sent anew.
TEST_F(RedrawTest, LineTheViewLostIsReplayedWithoutCutSequences)
{
    termputsraw("Go\x1b[2A\x1b[31mred");
    EXPECT_EQ(hotkey(), FRAME + "Go\x1b[2A\x1b[31mred");

    termputc('\n');
    termputsraw("Go\x1b[2A\x1b[31mred\x1b[D");
    backspacec();
    EXPECT_EQ(hotkey(), FRAME + "Go\x1b[31mred" + E + "[0m");
    EXPECT_EQ(termstate.curattr, 7);
}

// A line that ends in the middle of a sequence: the redraw leaves it out.
TEST_F(RedrawTest, UnfinishedSequenceIsLeftOut)
{
    termputsraw("Go\x1b[3");
    EXPECT_EQ(hotkey(), FRAME + "Go");
}

// Plain text is replayed byte for byte, as the frame always did, also where
// what linebuf holds differs from what was seen.
TEST_F(RedrawTest, PlainLineIsReplayedByteForByte)
{
    termputs("ab\b\bX");
    EXPECT_EQ(hotkey(), FRAME + "X");
}

// With breakflag set by the dialog, a drawn line is not written, as a
// replayed one is not (termputs writes nothing then).
TEST_F(RedrawTest, BreakWritesNoDrawnLine)
{
    ASSERT_TRUE(hotkeyset(HOTKEY[0], breakoff, 0));
    termputsraw("ab\x1b[D");
    backspacec();
    EXPECT_EQ(hotkey(), FRAME);
}

// A hot key on a line with nothing on it yet, after a line that began in
// another attribute than the one in force at its end: the frame draws
// nothing after the dialog, and the terminal stays in the attribute in
// force, so the key typed next shows as it would have. (The line's
// attribute is taken at its first character, so on an empty line it was
// still the last line's, yellow here, which the frame sent.)
TEST_F(RedrawTest, EmptyLineLeavesTheAttributeInForce)
{
    termputs("\1yYellow\n\1nNormal\n");
    std::string before = fakeout();
    shown += before;
    EXPECT_EQ(hotkey(), FRAME);
    EXPECT_EQ(termstate.curattr, 7);
    seenagain(true);
    fakekeys("y");
    char keys[] = "YN";
    EXPECT_EQ(keychoice(keys, 0), 'Y');
    Screen s;
    s.feed(before + FRAME + fakeout());
    EXPECT_EQ(s.colours(5), "{07}Y");
    EXPECT_TRUE(s.unknown.empty()) << s.report();
}

// Without ANSI the view's gaps and moves become spaces and backspaces.
TEST_F(RedrawTest, DrawnLineWithoutAnsiUsesSpacesAndBackspaces)
{
    session.termflags = 0;
    termstate.curattr = 0;
    termputsraw("a\x1b[2Cb\x1b[3D");
    backspacec();
    EXPECT_EQ(hotkey(), FRAME + "c  b\b\b\b");
}

// A hot key on an empty line, right after a line feed, redraws nothing and
// leaves the terminal in the attribute in force. The redraw used to send
// the attribute that the line before began in (normal), while curattr went
// on to claim bright red, so later text came out in the wrong colour.
TEST_F(RedrawTest, EmptyLineKeepsTheAttributeInForce)
{
    termputs("\1r\1hred\n");
    EXPECT_EQ(hotkey(), FRAME);
    EXPECT_EQ(termstate.curattr, 0x0C);
    termputs("\1r\1hx");
    EXPECT_EQ(fakeout(), "x");
}

// A hot key on a line that cleared the screen (code L) must not clear it
// again: the dialog's output would be wiped the moment it appeared. The
// line's text after the clear is drawn after the dialog, in its colours: in
// the foreground it was written in, on the background the clear erased the
// screen in, and for a line the view lost, from linebuf without the clear and
// the text that it wiped.
TEST_F(RedrawTest, LineThatClearedTheScreenIsDrawnWithoutTheClear)
{
    const struct {
        const char *name;
        std::string text;  // through termputs
        std::string raw;   // then through termputsraw
        std::string redraw;
    } cases[] = {
        {"text after the clear", "\1h\1yTitle\1L\1cName: ", "", E + "[0m" + E + "[1m" + E + "[36mName: "},
        {"cleared in a background colour", "\0014\1Lx", "", E + "[0m" + E + "[44mx" + E + "[K"},
        {"a line the view lost", "\1cTitle\1L\1hName", E + "[?25l",
         E + "[0m" + E + "[36m" + E + "[1mName" + E + "[0m" + E + "[1m" + E + "[36m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeremove();
        SetUp();
        termputs(c.text.c_str());
        termputsraw(c.raw.c_str());
        EXPECT_EQ(hotkey(), FRAME + c.redraw);
    }
}

// What the caller sees of it, on a terminal that leaves the cursor where it
// was on ESC [ 2 J alone (as VT terminals do): the text after the clear on
// the top row, the dialog's output below it, and the line drawn again under
// that in its colours, the cursor at its end.
TEST_F(RedrawTest, ScreenAfterAHotKeyOnALineThatClearedIt)
{
    termputs("first\nsecond\n\1h\1yTitle\1L\1cName: ");
    fakekeys(HOTKEY);
    EXPECT_EQ(keypoll(), 0);
    Screen screen;
    screen.feed(fakeout());
    EXPECT_EQ(screen.text(1), "Name:") << screen.report();
    EXPECT_EQ(screen.text(2), "hello") << screen.report();
    EXPECT_EQ(screen.colours(3), "{0B}Name:") << screen.report();
    EXPECT_EQ(screen.text(4), "") << screen.report();
    EXPECT_EQ(screen.row, 3);
    EXPECT_EQ(screen.col, 7);
    EXPECT_TRUE(screen.unknown.empty()) << screen.report();
}

}  // namespace
