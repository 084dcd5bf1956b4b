// The output core: bytes on standard output and the bookkeeping of the line,
// the page and the fresh screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Every test begins from the state fakeinstall sets up. The tests that loop over cases call it
// again for each case, because counts, attributes and pending keys would otherwise carry over from
// the case before.
struct OutputTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

std::string line()
{
    return std::string(termstate.linebuf, static_cast<size_t>(termstate.linelen));
}

TEST_F(OutputTest, LineFeedFormFeedAndBackspace)
{
    struct Case {
        const char *name, *text;
        int linecount, linelen, screenfresh;
        const char *line, *out;
    } cases[] = {
        {"line feed", "ab\ncd", 1, 2, 0, "cd", "ab\r\ncd"},
        {"form feed", "a\n\nb\fcd", 0, 2, 1, "cd", "a\r\n\r\nb\fcd"},
        {"line feed after form feed", "\fx\n", 1, 0, 0, "", "\fx\r\n"},
        {"backspace at the start", "\b", 0, 0, 0, "", "\b"},
        {"a, b, backspace", "ab\b", 0, 1, 0, "a", "ab\b"},
        {"backspace keeps the byte", "ab\b\bc", 0, 1, 0, "c", "ab\b\bc"},
        {"CR, bell, escape are text", "a\rb\a\x1b", 0, 5, 0, "a\rb\a\x1b", "a\rb\a\x1b"},
    };
    for (const auto &c : cases) {
        fakeinstall();
        session.screenrows = 24;
        termputsraw(c.text);
        EXPECT_EQ(fakeout(), c.out) << c.name;
        EXPECT_EQ(termstate.linecount, c.linecount) << c.name;
        EXPECT_EQ(termstate.linelen, c.linelen) << c.name;
        EXPECT_EQ(termstate.screenfresh, c.screenfresh) << c.name;
        EXPECT_EQ(line(), c.line) << c.name;
    }
}

TEST_F(OutputTest, LineAttributeIsTakenAtTheFirstCharacter)
{
    termstate.curattr = 0x1E;
    termputc('a');
    termstate.curattr = 0x0C;
    termputc('b');
    EXPECT_EQ(termstate.lineattr, 0x1E);
    termputc('\n');
    termputc('c');
    EXPECT_EQ(termstate.lineattr, 0x0C);
}

TEST_F(OutputTest, LongLineWrapsInTheBuffer)
{
    std::string text;
    for (int i = 0; i < 600; i++)
        text += static_cast<char>('A' + i % 26);
    termstate.curattr = 0x1E;
    termputc(static_cast<uint8_t>(text[0]));
    termstate.curattr = 0x0C;
    termputsraw(text.c_str() + 1);
    EXPECT_EQ(fakeout(), text);
    EXPECT_EQ(termstate.linelen, 88);
    EXPECT_EQ(line(), text.substr(512));
    EXPECT_EQ(std::string(termstate.linebuf + 88, 512 - 88), text.substr(88, 512 - 88));
    EXPECT_EQ(termstate.lineattr, 0x1E);
}

TEST_F(OutputTest, BreakflagStopsOnlyTheCodedStrings)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    session.breakflag = 1;
    termputs("coded\1r text\n");
    termprintf("printf %d\n", 1);
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(termstate.linelen, 0);
    termputsraw("raw\1r text\n");
    termprintfraw("printf %d", 2);
    termputc('!');
    EXPECT_EQ(fakeout(), "raw\1r text\r\nprintf 2!");
    EXPECT_EQ(termstate.linecount, 1);
    EXPECT_EQ(termstate.curattr, 7);

    // Once the flag is cleared, strings go out again.
    session.breakflag = 0;
    termputs("go on\n");
    EXPECT_EQ(fakeout(), "go on\r\n");
}

TEST_F(OutputTest, CtrlACodesInStrings)
{
    struct Case {
        const char *name, *text, *out;
        int linelen;
    } cases[] = {
        {"Ctrl-A then NUL", "ab\1", "ab", 2},
        {"two Ctrl-A in a row", "a\1\1b", "ab", 2},
        {"code consumed", "a\1Yb", "a\x1b[33mb", 7},
        {"lone Ctrl-A", "\1", "", 0},
    };
    for (const auto &c : cases) {
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        termputs(c.text);
        EXPECT_EQ(fakeout(), c.out) << c.name;
        EXPECT_EQ(termstate.linelen, c.linelen) << c.name;
    }
}

// Outside text: each control byte but Ctrl-A goes out as a caret and the
// character 64 away, never as itself; the Ctrl-A codes act as in termputs.
TEST_F(OutputTest, OutsideTextShowsItsControlBytes)
{
    struct Case {
        const char *name;
        std::string text, out;
    } cases[] = {
        {"window title", "\x1b]0;pwned\a", "^[]0;pwned^G"},
        {"CSI and clear screen", "a\x1b[2Jb", "a^[[2Jb"},
        {"every C0 byte but Ctrl-A", std::string("\x02\x03\x08\x09\x0a\x0c\x0d\x1a\x1f", 9), "^B^C^H^I^J^L^M^Z^_"},
        {"DEL", "x\x7fy", "x^?y"},
        {"Ctrl-A codes act", "\1rRed\1n \x1b", "\x1b[31mRed\x1b[0m ^["},
        {"a code on a control byte does nothing", "a\1\x1b[2Jb", "a[2Jb"},
        {"two Ctrl-A in a row", "a\1\1\x1b", "a^["},
        {"cursor right by 0 is a code", "a\1\x7f", "a\x1b[0C"},
        {"lone Ctrl-A at the end", "ab\1", "ab"},
        {"PC characters as they are", "\x80\xdb\xff", "\x80\xdb\xff"},
        {"caret is text", "^[", "^["},
    };
    for (const auto &c : cases) {
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        session.screenrows = 24;
        termputtext(c.text.c_str());
        EXPECT_EQ(fakeout(), c.out) << c.name;
        EXPECT_EQ(termstate.linecount, 0) << c.name;
    }

    // A break stops it as it stops termputs.
    fakeinstall();
    session.breakflag = 1;
    termputtext("\x1bgone");
    EXPECT_EQ(fakeout(), "");
}

// The copy for a format: through termprintf it shows what termputtext shows,
// and it is cut only between whole pieces.
TEST_F(OutputTest, SafeCopyOfOutsideText)
{
    struct Case {
        const char *name, *text;
        size_t size;
        const char *copy;
        bool whole;
    } cases[] = {
        {"window title", "\x1b]0;pwned\a", 64, "^[]0;pwned^G", true},
        {"codes kept", "\1r\1HRed\1n", 64, "\1r\1HRed\1n", true},
        {"a code on a control byte left out", "a\1\x1b\1\1b", 64, "ab", true},
        {"cursor right kept", "\1\x7f\1\x85", 64, "\1\x7f\1\x85", true},
        {"lone Ctrl-A at the end kept", "ab\1", 64, "ab\1", true},
        {"twice the length and one", "\x1b\x1b\x1b", 7, "^[^[^[", true},
        {"a stand-in is not split", "ab\x1b", 4, "ab", false},
        {"a code is not split", "ab\1r", 4, "ab", false},
        {"size one", "a", 1, "", false},
        {"empty", "", 1, "", true},
    };
    for (const auto &c : cases) {
        char out[64];
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(termsafetext(out, c.size, c.text), c.whole) << c.name;
        EXPECT_EQ(std::string(out), c.copy) << c.name;
        if (c.size < sizeof out) {
            EXPECT_EQ(out[c.size], 'Z') << c.name << ": written past its size";
        }
    }
    char none = 'Z';
    EXPECT_FALSE(termsafetext(&none, 0, "a"));
    EXPECT_EQ(none, 'Z');

    // In a format the copy gives the bytes termputtext gives.
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    char who[61];
    ASSERT_TRUE(termsafetext(who, sizeof who, "\1rEve\x1b]0;x\a"));
    termprintf("\1g%s!", who);
    EXPECT_EQ(fakeout(), "\x1b[32m\x1b[31mEve^[]0;x^G!");
    // A Ctrl-A last in the text takes the format's next character, as the
    // text itself would in the format.
    ASSERT_TRUE(termsafetext(who, sizeof who, "Eve\1"));
    termprintf("%s.\1g", who);
    EXPECT_EQ(fakeout(), "Eve\x1b[32m");
}

// Over texts of every control byte mixed with codes and plain characters:
// the copy through termprintf shows exactly what termputtext shows, and it
// holds no byte below 0x20 but Ctrl-A, whatever the copy is put beside.
TEST_F(OutputTest, SafeCopyShowsWhatTermputtextShows)
{
    std::string alphabet = "\x7f\x85\xdbRrhn^[ .";
    for (int c = 1; c < 0x20; c++)
        alphabet += static_cast<char>(c);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 2000; round++) {
        std::string text;
        for (unsigned n = next() % 24; n > 0; n--)
            text += alphabet[next() % alphabet.size()];
        SCOPED_TRACE(::testing::PrintToString(text));
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        termputtext(text.c_str());
        std::string shown = fakeout();
        uint8_t attr = termstate.curattr;

        char copy[2 * 24 + 1];
        ASSERT_TRUE(termsafetext(copy, sizeof copy, text.c_str()));
        for (const char *p = copy; *p != '\0'; p++)
            ASSERT_TRUE(static_cast<uint8_t>(*p) >= 0x20 || *p == 1);
        fakeinstall();
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = 7;
        termprintf("%s", copy);
        ASSERT_EQ(fakeout(), shown);
        ASSERT_EQ(termstate.curattr, attr);
    }
}

TEST_F(OutputTest, FormattedOutput)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    termprintf("%s|%u|%.*s|%-*.*s|\1r%d\n", "str", 42u, 2, "abc", 5, 3, "wxyz", -1);
    EXPECT_EQ(fakeout(), "str|42|ab|wxy  |\x1b[31m-1\r\n");
    termprintfraw("\1r%s", "x");
    EXPECT_EQ(fakeout(), "\1rx");
}

TEST(Visiblelen, Table)
{
    struct Case {
        const char *text;
        int len;
    } cases[] = {
        {"\1_\1r\1h[Hit a key] ", 12},
        {"", 0},
        {"abc", 3},
        {"abc\1", 3},
        {"\1\1x", 1},
        {"\1\x85"
         "ab",
         2},
        {"a\r\n", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visiblelen(c.text), c.len) << c.text;

    // More columns than the signed 16-bit result holds give its largest
    // value, never a negative one.
    const struct {
        std::string text;
        int16_t len;
    } longcases[] = {
        {std::string(32767, 'a'), 32767},
        {std::string(32768, 'a'), 32767},
        {std::string(70000, 'a'), 32767},
        {repeat("\1R", 20000) + std::string(32766, 'a'), 32766},
    };
    for (const auto &c : longcases)
        EXPECT_EQ(visiblelen(c.text.c_str()), c.len) << c.text.size() << " bytes";
}

const std::string prompt = "\x1b[31m\x1b[1m[Hit a key] ";
// One rub-out for each of the prompt's 12 columns, then the return to attribute 7, which holds
// only for tests that pause in that attribute.
const std::string unprompt = repeat("\b \b", 12) + "\x1b[0m";

TEST_F(OutputTest, AutomaticPauseAfterAFullScreen)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    session.screenrows = 24;
    fakekeys("xy");
    termputs(repeat("\n", 22).c_str());
    EXPECT_EQ(fake.keys.size(), 2u);
    termputc('\n');
    EXPECT_EQ(fakeout(), repeat("\r\n", 23) + prompt + unprompt);
    EXPECT_EQ(fake.keys.size(), 1u);
    EXPECT_EQ(termstate.linecount, 0);
    EXPECT_EQ(termstate.curattr, 7);

    // A form feed, or termclear, starts the count again.
    termputs(repeat("\n", 22).c_str());
    termputc('\f');
    termputs(repeat("\n", 22).c_str());
    termclear();
    termputs(repeat("\n", 22).c_str());
    EXPECT_EQ(fake.keys.size(), 1u);
    termputs("\n");
    EXPECT_EQ(fakeout(), repeat("\r\n", 22) + "\f" + repeat("\r\n", 22) + "\x1b[2J\x1b[H" + repeat("\r\n", 23) +
                             prompt + unprompt);
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(OutputTest, PauseRestoresTheAttributeAndWorksWithoutAnsi)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 0x9E;  // blinking yellow on blue
    session.screenrows = 3;
    fakekeys("x");
    termputs("\n\n");
    EXPECT_EQ(fakeout(), "\r\n\r\n\x1b[0m" + prompt + repeat("\b \b", 12) + "\x1b[5m\x1b[33m\x1b[44m");
    EXPECT_EQ(termstate.curattr, 0x9E);

    fakeinstall();
    session.screenrows = 3;
    fakekeys("x");
    termputs("\n\n");
    EXPECT_EQ(fakeout(), "\r\n\r\n[Hit a key] " + repeat("\b \b", 12));
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(OutputTest, ScreenRowsZeroAndOne)
{
    session.screenrows = 0;  // pauses after 255 line feeds: the count wraps to -1
    fakekeys("x");
    termputs(repeat("\n", 254).c_str());
    EXPECT_EQ(fake.keys.size(), 1u);
    termputc('\n');
    EXPECT_TRUE(fake.keys.empty());
    EXPECT_EQ(fakeout(), repeat("\r\n", 255) + "[Hit a key] " + repeat("\b \b", 12));

    // One row would be due again at every character of the prompt: no pause.
    fakeinstall();
    session.screenrows = 1;
    fakekeys("x");
    termputs(repeat("\n", 600).c_str());
    EXPECT_EQ(fake.keys.size(), 1u);
    EXPECT_EQ(fakeout(), repeat("\r\n", 600));
}

// Rows from 128 on are negative as signed bytes, and so is the line count
// past 127 line feeds; the pause still comes after rows - 1 of them. 128 rows
// once never paused: rows - 1 was -129, which the count never reaches.
TEST_F(OutputTest, ScreensOfMoreThan127Rows)
{
    // The counts at which these pause are 126, 127, 128 and 254; as signed bytes the last two are
    // -128 and -2.
    for (int rows : {127, 128, 129, 255}) {
        SCOPED_TRACE(rows);
        fakeinstall();
        session.screenrows = static_cast<uint8_t>(rows);
        fakekeys("x");
        termputs(repeat("\n", rows - 2).c_str());
        EXPECT_EQ(fake.keys.size(), 1u);
        termputc('\n');
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(fakeout(), repeat("\r\n", rows - 1) + "[Hit a key] " + repeat("\b \b", 12));
    }
}

TEST_F(OutputTest, Termclear)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    session.screenrows = 24;
    termputs("a\nb\nab");
    termclear();
    EXPECT_EQ(fakeout(), "a\r\nb\r\nab\x1b[2J\x1b[H");
    EXPECT_EQ(termstate.linecount, 0);
    EXPECT_EQ(termstate.screenfresh, 1);
    EXPECT_EQ(line(), "ab\x1b[2J\x1b[H");  // the sequences are text of the line
    EXPECT_EQ(fake.clears, 0);

    fakeinstall();
    session.screenrows = 24;
    termputs("a\nb\nab");
    termclear();
    EXPECT_EQ(fakeout(), "a\r\nb\r\nab\f");
    EXPECT_EQ(termstate.linecount, 0);
    EXPECT_EQ(termstate.screenfresh, 1);
    EXPECT_EQ(termstate.linelen, 0);
    EXPECT_EQ(fake.clears, 1);
}

}  // namespace
