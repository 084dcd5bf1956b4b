// The line editor, driven by key scripts on the fake platform. The expected
// bytes are what the terminal receives: the output stream sends every LF as
// CR LF, so termputc('\n') shows as "\r\n" and Enter's CR LF as "\r\r\n".
// Every ANSI case starts from attribute 7, as after the session start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

constexpr uint8_t ANSI = TERM_ANSI | TERM_COLOR;
const std::string INSMARK = "\x1b[5m\x1b[1m\xB0\x1b[0m\x1b[u";  // after "\x1b[s\x1b[%dC"
const std::string FIELDATTR = "\x1b[1m\x1b[44m";                // 0x1F from 7
const std::string CLEAREOL = "\x1b[s\x1b[K\x1b[u";

struct LineCase {
    const char *name;
    uint8_t termflags;
    int16_t max;
    uint16_t mode;
    std::string carry;    // carryover before the call
    std::string prefill;  // the caller's buffer before the call
    std::string keys;
    std::string out;  // the whole terminal output
    int16_t ret;
    std::string text;  // the caller's buffer after the call
    std::string carryafter;
};

struct LineEditTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

void setupsession(uint8_t termflags)
{
    fakeinstall();
    session.termflags = termflags;
    termstate.curattr = (termflags & TERM_ANSI) ? 7 : 0;
    session.warnsecs = 180;
    session.hangupsecs = 300;
    session.starttime = static_cast<uint32_t>(fake.clock);
    session.timelimit = 3600;
}

void runcase(const LineCase &c)
{
    setupsession(c.termflags);
    snprintf(session.carryover, sizeof session.carryover, "%s", c.carry.c_str());
    char buffer[256];
    memset(buffer, 0, sizeof buffer);
    memcpy(buffer, c.prefill.data(), c.prefill.size());
    fakekeys(c.keys);
    int16_t ret = -1;
    EXPECT_EQ(catchexit([&] { ret = lineedit(buffer, c.max, c.mode); }), -1) << c.name;
    EXPECT_EQ(fakeout(), c.out) << c.name;
    EXPECT_EQ(ret, c.ret) << c.name;
    EXPECT_EQ(std::string(buffer), c.text) << c.name;
    EXPECT_EQ(std::string(session.carryover), c.carryafter) << c.name;
    EXPECT_TRUE(fake.keys.empty()) << c.name << ": the script was not read to its end";
}

std::string rep(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// Typing, cursor moves and the ending, by terminal and mode.
const LineCase basiccases[] = {
    {"no ansi: cursor keys, Ctrl-Y, insert and Escape do nothing", 0, 10, LE_FIELD, "", "",
     "ab\x02\x05\x06\x0e\x19\x1c\x1d\x1f\x1b"
     "c\x1d\b\r",
     "abc\b \b\r\r\n", 2, "ab", ""},
    {"no ansi: Escape dropped, the bracket is typed", 0, 10, 0, "", "", "\x1b[Dx\r", "[Dx\r\r\n", 3, "[Dx", ""},
    {"no ansi: Ctrl-R pads to place 79", 0, 10, 0, "", "", "ab\x12\r",
     "ab\b\bab" + std::string(77, ' ') + std::string(77, '\b') + "\r\r\n", 2, "ab", ""},
    {"ansi: Ctrl-R", ANSI, 10, 0, "", "", "ab\x12\r", "ab\b\bab" + CLEAREOL + "\r\r\n", 2, "ab", ""},
    {"field on ansi", ANSI, 5, LE_FIELD, "", "", "ab\r", FIELDATTR + "     \x1b[5D" + "ab\x1b[0m\r\r\n", 2, "ab", ""},
    {"keepline prints no CR or LF", ANSI, 10, LE_KEEPLINE, "", "", "ab\r", "ab", 2, "ab", ""},
    {"codes: Enter prints CR alone, bell stored", ANSI, 10, LE_CODES, "", "", "a\ab\r", "a\ab\r", 3, "a\ab", ""},
    {"bell refused without codes", ANSI, 10, 0, "", "", "a\ab\r", "ab\r\r\n", 2, "ab", ""},
    {"word caps", 0, 30, LE_WORDCAPS, "", "", "jOHN o'neil-smith_x.y\r", "John O'neil-Smith_X.Y\r\r\n", 21,
     "John O'neil-Smith_X.Y", ""},
    {"keywait upper-cases", 0, 10, KW_UPCASE, "", "", "ab\r", "AB\r\r\n", 2, "AB", ""},
    {"keywait takes digits only", 0, 10, KW_DIGITS, "", "", "a1b2\r", "12\r\r\n", 2, "12", ""},
    {"Ctrl-C is ignored", 0, 10, 0, "", "",
     "a\x03"
     "b\r",
     "ab\r\r\n", 2, "ab", ""},
    {"prefill clears the rest of the screen line", ANSI, 10, LE_PREFILL, "", "hello", "\b\r",
     "hello" + CLEAREOL + "\b \b\r\r\n", 4, "hell", ""},
    {"prefill in a field", ANSI, 6, LE_PREFILL | LE_FIELD, "", "hi", "\r",
     FIELDATTR + "      \x1b[6D" + "hi\x1b[0m\r\r\n", 2, "hi", ""},
    {"prefill longer than max is cut", ANSI, 4, LE_PREFILL, "", "abcdefghij", "\r", "abcd" + CLEAREOL + "\r\r\n", 4,
     "abcd", ""},
    {"carryover then prefill, cut to max", ANSI, 4, LE_PREFILL, "xy", "abc", "\r", "xyab" + CLEAREOL + "\r\r\n", 4,
     "xyab", ""},
    {"carryover without prefill: buffer not read", 0, 10, 0, "xy", "zz", "\r", "xy\r\r\n", 2, "xy", ""},
    {"max above 81 is taken as 81", 0, 200, 0, "", "", std::string(85, 'a') + "\r", std::string(81, 'a') + "\r\r\n", 81,
     std::string(81, 'a'), ""},
    {"previous word twice, overwrite, End", ANSI, 10, 0, "", "", "one two\x1c\x1cX\x05\r",
     "one two\x1b[3D\x1b[4DX\x1b[6C\r\r\n", 7, "Xne two", ""},
    {"Home then next word twice", ANSI, 20, 0, "", "", "one two three\x02\x0e\x0e!\r",
     "one two three\x1b[13D\x1b[4C\x1b[4C!\r\r\n", 13, "one two !hree", ""},
    {"Right stops at the end", ANSI, 10, 0, "", "", "ab\x1d\x06\x06\r", "ab\x1b[D\x1b[C\r\r\n", 2, "ab", ""},
    {"Ctrl-Y", ANSI, 10, 0, "", "", "abcd\x1d\x1d\x19\r", "abcd\x1b[D\x1b[D" + CLEAREOL + "\r\r\n", 2, "ab", ""},
    {"Ctrl-X from inside the text", ANSI, 10, 0, "", "", "abc\x1d\x18z\r", "abc\x1b[D \b \b\b \b\b \bz\r\r\n", 1, "z",
     ""},
    {"Backspace inside the text", ANSI, 10, 0, "", "", "abcd\x1d\x1d\b\r", "abcd\x1b[D\x1b[D\bcd \x1b[3D\r\r\n", 3,
     "acd", ""},
    {"DEL at the start", ANSI, 10, 0, "", "", "abcd\x02\x7f\r", "abcd\x1b[4Dbcd \x1b[4D\r\r\n", 3, "bcd", ""},
    // DEL with nothing at the cursor deletes left, as Backspace: it is the
    // Backspace key of most terminals.
    {"DEL at the end deletes left", ANSI, 10, 0, "", "", "hello\x7f\x7f\r", "hello\b \b\b \b\r\r\n", 3, "hel", ""},
    {"DEL at the end without ansi", 0, 10, 0, "", "",
     "ab\x7f"
     "c\r",
     "ab\b \bc\r\r\n", 2, "ac", ""},
    {"DEL on an empty line does nothing", ANSI, 10, 0, "", "",
     "\x7f"
     "a\r",
     "a\r\r\n", 1, "a", ""},
    {"DEL on an empty line ends a quit-empty call", ANSI, 10, LE_QUITEMPTY, "", "keep", "\x7f", "", 0, "keep", ""},
    {"DEL empties a quit-empty line", ANSI, 10, LE_QUITEMPTY, "", "", "a\x7f", "a\b \b", 0, "", ""},
    {"DEL inside the text still deletes at the cursor", ANSI, 10, 0, "", "", "abc\x1d\x7f\x7f\r",
     "abc\x1b[D \x1b[1D\b \b\r\r\n", 1, "a", ""},
};

TEST_F(LineEditTest, Basics)
{
    for (const auto &c : basiccases)
        runcase(c);
}

// Insert mode: the mark, a line typed full, the switch back.
const LineCase insertcases[] = {
    // "abcd", Home, insert on, then XYZWV: each key shows the moved text and
    // steps back; the last character drops off a full line; V at place 4
    // (max - 1) switches insert mode off and blanks two places first; U at
    // max is ignored.
    {"a line typed full", ANSI, 5, 0, "", "", "abcd\x02\x1fXYZWVU\r",
     "abcd\x1b[4D\x1b[s\x1b[80C" + INSMARK + "aabcd\x1b[5DX" + "aabc\x1b[4DY" + "aab\x1b[3DZ" + "aa\x1b[2DW" +
         "a\x1b[1D  \b\bV" + "\r\r\n",
     5, "XYZWV", ""},
    {"switched off again: redraw clears the mark", ANSI, 10, 0, "", "", "abc\x1d\x1f\x1f\r",
     "abc\x1b[D\x1b[s\x1b[78C" + INSMARK + "\b\babc" + CLEAREOL + "\x1b[1D" + "\r\r\n", 3, "abc", ""},
    {"nothing at the end of the text", ANSI, 10, 0, "", "", "ab\x1f\r", "ab\r\r\n", 2, "ab", ""},
    // Enter with insert mode on redraws with codes acting (the mark goes).
    {"Enter in insert mode", ANSI, 10, 0, "", "", "ab\x1d\x1fX\r",
     "ab\x1b[D\x1b[s\x1b[79C" + INSMARK + "bb\x1b[2DX" + "\b\baXb" + CLEAREOL + "\x1b[1D" + "\r\r\n", 3, "aXb", ""},
    // After End in insert mode the new place at the end shows as a blank.
    {"insert at the end after End", ANSI, 10, 0, "", "",
     "ab\x1d\x1f\x05"
     "c\r",
     "ab\x1b[D\x1b[s\x1b[79C" + INSMARK + "\x1b[1C \x1b[1Dc" + "\b\b\babc" + CLEAREOL + "\r\r\n", 3, "abc", ""},
    {"Tab in insert mode redraws", ANSI, 10, 0, "", "", "abcd\x02\x1f\t\r",
     "abcd\x1b[4D\x1b[s\x1b[80C" + INSMARK + "    " + "\b\b\b\b    abcd" + CLEAREOL + "\x1b[4D" + "\b\b\b\b    abcd" +
         CLEAREOL + "\x1b[4D" + "\r\r\n",
     8, "    abcd", ""},
};

TEST_F(LineEditTest, InsertMode)
{
    for (const auto &c : insertcases)
        runcase(c);
}

// Ctrl-A codes: refused near max and without LE_CODES, and what stripcodes
// leaves of the line at the end.
const LineCase codecases[] = {
    // The first Ctrl-A stands at place 2 = max - 3, the second would stand
    // at 3 and is refused. The code R survives stripcodes and acts in the
    // redraw.
    {"refused at max - 2", ANSI, 5, LE_CODES, "", "", "ab\1\1Rc\r", "ab\1Rc\b\b\b\b\bab\x1b[31mc" + CLEAREOL + "\r", 5,
     "ab\1Rc", ""},
    {"refused without codes", ANSI, 10, 0, "", "", "a\1b\r", "ab\r\r\n", 2, "ab", ""},
    {"Ctrl-A Q removed, length kept", ANSI, 10, LE_CODES, "", "", "a\1Qb\r", "a\1Qb\b\b\b\bab  " + CLEAREOL + "\r", 4,
     "ab", ""},
    {"two in a row and one at the end", ANSI, 10, LE_CODES, "", "", "a\1\1b\1\r",
     "a\1\1b\1\b\b\b\b\bab   " + CLEAREOL + "\r", 5, "ab", ""},
};

TEST_F(LineEditTest, CtrlACodes)
{
    for (const auto &c : codecases)
        runcase(c);
}

const LineCase tabcases[] = {
    {"max 80 from 0", ANSI, 80, 0, "", "", "\t\r", "    \r\r\n", 4, "    ", ""},
    {"max 80 from 5", ANSI, 80, 0, "", "", "abcde\t\r", "abcde   \r\r\n", 8, "abcde   ", ""},
    {"max 6 from 4, then nothing at max", 0, 6, 0, "", "", "abcd\t\tx\r", "abcd  \r\r\n", 6, "abcd  ", ""},
};

TEST_F(LineEditTest, TabStops)
{
    for (const auto &c : tabcases)
        runcase(c);
}

const LineCase centrecases[] = {
    {"two characters, max 10", 0, 10, 0, "", "", "ab\x16", "ab\b\b    ab\r\n", 6, "    ab", ""},
    {"in a field", ANSI, 10, LE_FIELD, "", "", "ab\x16", FIELDATTR + "          \x1b[10D" + "ab\b\b    ab\x1b[0m\r\n",
     6, "    ab", ""},
    {"keepline still prints LF", 0, 10, LE_KEEPLINE, "", "", "ab\x16", "ab\b\b    ab\r\n", 6, "    ab", ""},
    // Codes count as nothing: v 2, four spaces, line of 8 redrawn with the
    // code acting and the cursor put back to place 4.
    {"with codes", ANSI, 10, LE_CODES, "", "", "a\1Rb\x16", "a\1Rb\b\b\b\b    a\x1b[31mb" + CLEAREOL + "\x1b[4D\r\n", 8,
     "    a\1Rb", ""},
    // Three codes and two letters: (10 - 2) / 2 = 4 spaces would make 12
    // characters; the padding is cut to the 2 places left.
    {"with codes, padding cut to max", ANSI, 10, LE_CODES, "", "", "\1R\1G\1Bab\x16",
     "\1R\1G\1Bab" + std::string(8, '\b') + "  \x1b[31m\x1b[32m\x1b[34mab" + CLEAREOL + "\x1b[2D\r\n", 10,
     "  \1R\1G\1Bab", ""},
    {"with codes on a full line: no padding", ANSI, 8, LE_CODES, "", "", "\1R\1G\1Bab\x16",
     "\1R\1G\1Bab" + std::string(8, '\b') + "\x1b[31m\x1b[32m\x1b[34mab" + CLEAREOL + "\r\n", 8, "\1R\1G\1Bab", ""},
};

TEST_F(LineEditTest, Centring)
{
    for (const auto &c : centrecases)
        runcase(c);
}

const LineCase quitcases[] = {
    {"Backspace on an empty line", ANSI, 10, LE_QUITEMPTY, "", "keep", "\b", "", 0, "keep", ""},
    {"line emptied by Backspace", ANSI, 10, LE_QUITEMPTY, "", "keep", "a\b", "a\b \b", 0, "keep", ""},
    {"Ctrl-X", 0, 10, LE_QUITEMPTY, "", "keep", "ab\x18", "ab\b \b\b \b", 0, "keep", ""},
    {"Enter on an empty line returns 0 too", 0, 10, LE_QUITEMPTY, "", "keep", "\r", "\r\r\n", 0, "", ""},
};

TEST_F(LineEditTest, QuitEmpty)
{
    for (const auto &c : quitcases)
        runcase(c);
}

const LineCase escapecases[] = {
    {"Escape then x", ANSI, 10, 0, "", "", "\x1bx\r", "x\r\r\n", 1, "x", ""},
    {"Escape [ A swallowed", ANSI, 10, 0, "", "", "ab\x1b[Ac\r", "abc\r\r\n", 3, "abc", ""},
    {"Escape [ D and [ C", ANSI, 10, 0, "", "", "ab\x1b[D\x1b[DX\x1b[C\r", "ab\x1b[D\x1b[DX\x1b[C\r\r\n", 2, "Xb", ""},
    {"Escape [ C at the end does nothing", ANSI, 10, 0, "", "", "ab\x1b[C\r", "ab\r\r\n", 2, "ab", ""},
    {"lower-case d is swallowed", ANSI, 10, 0, "", "", "ab\x1b[dc\r", "abc\r\r\n", 3, "abc", ""},
    {"longer sequence swallowed", ANSI, 10, 0, "", "", "a\x1b[1;5Hzb\r", "azb\r\r\n", 3, "azb", ""},
    {"bracket then Enter: Enter put back", ANSI, 10, 0, "", "", "a\x1b[\r", "a\r\r\n", 1, "a", ""},
};

TEST_F(LineEditTest, EscapeSequences)
{
    for (const auto &c : escapecases)
        runcase(c);
}

const LineCase deletecases[] = {
    // Cursor on "two": four steps (the word and its space) as spaces, back
    // 4, "three" lands, four blanks to the old end, back 13 - 4.
    {"Ctrl-D in the middle", ANSI, 20, 0, "", "", "one two three\x02\x0e\x04\r",
     "one two three\x1b[13D\x1b[4C    \x1b[4Dthree    \x1b[9D\r\r\n", 9, "one three", ""},
    {"Ctrl-D on the last word", ANSI, 20, 0, "", "", "one two\x1d\x1d\x1d\x04\r",
     "one two\x1b[D\x1b[D\x1b[D   \x1b[3D   \x1b[3D\r\r\n", 4, "one ", ""},
    {"Ctrl-D at the end does nothing", ANSI, 20, 0, "", "", "one\x04\r", "one\r\r\n", 3, "one", ""},
    // Cursor on "three": back over the space and "two", "three" lands on
    // place 4, four blanks, back 13 - 4.
    {"Ctrl-W in the middle", ANSI, 20, 0, "", "", "one two three\x02\x0e\x0e\x17\r",
     "one two three\x1b[13D\x1b[4C\x1b[4C\b\b\b\bthree    \x1b[9D\r\r\n", 9, "one three", ""},
    {"Ctrl-W at the end, trailing spaces", ANSI, 20, 0, "", "", "one two  \x17x\r",
     "one two  " + rep("\b \b", 5) + "x\r\r\n", 5, "one x", ""},
    {"Ctrl-W at the end, no ansi", 0, 20, 0, "", "", "one two\x17\x17\x17x\r", "one two" + rep("\b \b", 7) + "x\r\r\n",
     1, "x", ""},
    {"Ctrl-W at place 0 prints the text over itself", ANSI, 20, 0, "", "", "ab\x02\x17\r", "ab\x1b[2Dab\x1b[2D\r\r\n",
     2, "ab", ""},
    {"Ctrl-W on an empty line", ANSI, 20, 0, "", "", "\x17\r", "\r\r\n", 0, "", ""},
};

TEST_F(LineEditTest, Deletions)
{
    for (const auto &c : deletecases)
        runcase(c);
}

// Word wrap, and the next call that starts from carryover.
struct WrapCase {
    LineCase first;
    LineCase next;
};

const std::string LINE14 = "abcdefghijklmn opqrs";  // the last space at place 14
const std::string LINE3 = "abc defghijklmnopqrs";   // the last space at place 3

const WrapCase wrapcases[] = {
    {{"last word carried", 0, 20, LE_WORDWRAP, "", "", LINE14 + "t", LINE14 + rep("\b \b", 6) + "\r\n", 14,
      "abcdefghijklmn", "opqrst"},
     {"next call starts with it", 0, 20, LE_WORDWRAP, "opqrst", "", "u\r", "opqrstu\r\r\n", 7, "opqrstu", ""}},
    {{"space before max / 2: line kept whole", 0, 20, LE_WORDWRAP, "", "", LINE3 + "t", LINE3 + "\r\n", 20, LINE3, "t"},
     {"next call starts with the key", 0, 20, LE_WORDWRAP, "t", "", "\r", "t\r\r\n", 1, "t", ""}},
    {{"a space at max is dropped", 0, 20, LE_WORDWRAP, "", "", LINE14 + " ", LINE14 + "\r\n", 20, LINE14, ""},
     {"next call starts empty", 0, 20, LE_WORDWRAP, "", "", "x\r", "x\r\r\n", 1, "x", ""}},
    {{"keepline still prints LF", 0, 20, LE_WORDWRAP | LE_KEEPLINE, "", "", LINE14 + "t",
      LINE14 + rep("\b \b", 6) + "\r\n", 14, "abcdefghijklmn", "opqrst"},
     {"next call", 0, 20, LE_WORDWRAP | LE_KEEPLINE, "opqrst", "", "\r", "opqrst", 6, "opqrst", ""}},
    // The shortened line held a code that stripcodes removes: it is redrawn
    // from the cursor's place after the erasing, place 13, and padded to 13.
    {{"codes removed from the shortened line", ANSI, 20, LE_WORDWRAP | LE_CODES, "", "", "\1Qabcdefghijk lmnopqr",
      "\1Qabcdefghijk lmnopq" + rep("\b \b", 7) + std::string(13, '\b') + "abcdefghijk  " + CLEAREOL + "\r\n", 13,
      "abcdefghijk", "lmnopqr"},
     {"next call", ANSI, 20, LE_WORDWRAP | LE_CODES, "lmnopqr", "", "\r", "lmnopqr\r", 7, "lmnopqr", ""}},
    // One place: carrying the only word would lose it, so the line stays.
    {{"max 1", 0, 1, LE_WORDWRAP, "", "", "ab", "a\r\n", 1, "a", "b"},
     {"next call", 0, 1, LE_WORDWRAP, "b", "", "\r", "b\r\r\n", 1, "b", ""}},
};

TEST_F(LineEditTest, WordWrap)
{
    for (const auto &c : wrapcases) {
        runcase(c.first);
        // The next call runs on from the session the first one left.
        const LineCase &n = c.next;
        ASSERT_EQ(std::string(session.carryover), n.carry) << n.name;
        char buffer[256] = {};
        fakekeys(n.keys);
        int16_t ret = -1;
        EXPECT_EQ(catchexit([&] { ret = lineedit(buffer, n.max, n.mode); }), -1) << n.name;
        EXPECT_EQ(fakeout(), n.out) << n.name;
        EXPECT_EQ(ret, n.ret) << n.name;
        EXPECT_EQ(std::string(buffer), n.text) << n.name;
        EXPECT_EQ(std::string(session.carryover), n.carryafter) << n.name;
    }
}

struct StripCase {
    const char *text;
    const char *after;
    int count;
};

const StripCase stripcases[] = {
    {"plain", "plain", 0},
    {"a\1Qb", "ab", 1},
    {"\1\1", "", 1},
    {"ab\1", "ab", 1},
    {"a\1\1Rb", "aRb", 1},
    {"\1-\1_\0010\0017\1b\1y\1L\1P\1K\1w", "\1-\1_\0010\0017\1b\1y\1L\1P\1K\1w", 10},
    {"x\0018\1E\1\x7f\1\x85y", "xy", 4},
};

TEST_F(LineEditTest, StripCodes)
{
    for (const auto &c : stripcases) {
        char text[82];
        snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(stripcodes(text), c.count) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
    // 81 characters, all kept.
    std::string full = rep("\1R", 40) + "z";
    char text[82];
    memcpy(text, full.c_str(), full.size() + 1);
    EXPECT_EQ(stripcodes(text), 40);
    EXPECT_EQ(std::string(text), full);
}

// stripcodes works in place on a text of any length: nothing past the 81
// characters of a line is cut off, and the count stops at 255.
TEST_F(LineEditTest, StripCodesOnLongTexts)
{
    std::string text = rep("ab\1Qcd", 60) + "\1R!";  // 60 invalid codes, then a valid one
    EXPECT_EQ(stripcodes(&text[0]), 61);
    EXPECT_EQ(std::string(text.c_str()), rep("abcd", 60) + "\1R!");

    text = rep("\1Q", 300) + "end";
    EXPECT_EQ(stripcodes(&text[0]), 255);
    EXPECT_STREQ(text.c_str(), "end");

    EXPECT_EQ(stripcodes(nullptr), 0);
}

// With no room for a character, lineedit reads no key and shows nothing:
// the caller's keys stay queued and carryover waits. A buffer of max + 1
// bytes holds its NUL only with max 0, and below that is never written.
TEST_F(LineEditTest, NoRoomGivesAnEmptyLineAtOnce)
{
    const struct {
        int16_t max;
        uint16_t mode;
        bool nobuffer;
        std::string after;  // the buffer, which held "zz"
    } cases[] = {
        {0, 0, false, ""},        {0, LE_FIELD | LE_PREFILL | LE_WORDWRAP, false, ""},
        {-1, 0, false, "zz"},     {-32768, LE_FIELD | LE_CODES, false, "zz"},
        {10, LE_FIELD, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + (c.nobuffer ? " without a buffer" : ""));
        setupsession(ANSI);
        snprintf(session.carryover, sizeof session.carryover, "%s", "word");
        char buffer[4] = "zz";
        fakekeys("ab\r");
        int16_t ret = -1;
        EXPECT_EQ(catchexit([&] { ret = lineedit(c.nobuffer ? nullptr : buffer, c.max, c.mode); }), -1);
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(fake.keys.size(), 3u);
        if (!c.nobuffer) {
            EXPECT_EQ(std::string(buffer), c.after);
        }
        EXPECT_STREQ(session.carryover, "word");
    }
}

TEST_F(LineEditTest, Redraw)
{
    setupsession(ANSI);
    lineredraw("abcdef", 2, 4, 0);
    EXPECT_EQ(fakeout(), "\b\babcd" + CLEAREOL + "\x1b[2D");
    lineredraw("a\1Rb", 4, 4, LE_CODES);
    EXPECT_EQ(fakeout(), "\b\b\b\ba\x1b[31mb" + CLEAREOL);
    lineredraw("a\1Gb", 0, 4, 0);
    EXPECT_EQ(fakeout(), "a\1Gb" + CLEAREOL + "\x1b[4D");
    setupsession(0);
    lineredraw("ab", 0, 79, 0);
    EXPECT_EQ(fakeout(), "ab" + std::string(77, ' '));
    lineredraw("ab", 1, 3, 0);
    EXPECT_EQ(fakeout(), "\bab " + std::string(76, ' ') + std::string(76, '\b'));
}

// Keys from the local keyboard arrive as the same control bytes.
TEST_F(LineEditTest, ExtendedKeys)
{
    setupsession(ANSI);
    char buffer[16] = {};
    fakekeys("abc");
    fakescan(0x4B);  // Left
    fakescan(0x53);  // Delete
    fakescan(0x47);  // Home
    fakescan(0x48);  // Up: 0x1E from the keyboard is no hot key, and ignored
    fakekeys("X");
    fakescan(0x4F);  // End
    fakescan(0x50);  // Down ends the input
    int16_t ret = -1;
    EXPECT_EQ(catchexit([&] { ret = lineedit(buffer, 10, 0); }), -1);
    EXPECT_EQ(fakeout(), "abc\x1b[D \x1b[1D\x1b[2DX\x1b[1C\r\r\n");
    EXPECT_EQ(ret, 2);
    EXPECT_STREQ(buffer, "Xb");
}

}  // namespace
