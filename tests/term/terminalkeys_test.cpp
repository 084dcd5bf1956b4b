// What a caller's terminal sends, decoded into PC key values and handed to
// the kit as the keyboard service hands them on: the line editor, the
// key-choice prompt and the pause prompt see each key sequence as one key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string E = "\x1b";

struct TerminalKeysTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
    }
    void TearDown() override { fakeremove(); }

    // The line the message field's editor gives for the bytes.
    static std::string field(const std::string &bytes)
    {
        faketyped(bytes);
        char buffer[80] = {};
        EXPECT_EQ(catchexit([&] { lineedit(buffer, 70, LE_FIELD); }), -1) << bytes;
        EXPECT_TRUE(fake.keys.empty()) << bytes;
        fake.keys.clear();
        fakeout();
        return buffer;
    }
};

const char *const homes[] = {"[H", "OH", "[1~", "[7~"};
const char *const ends[] = {"[F", "OF", "[4~", "[8~", "[K"};
const char *const inserts[] = {"[2~", "[@", "[L"};
// Keys that type nothing: function keys, page keys, modified keys outside
// the table, replies, paste markers and mouse reports.
const char *const silent[] = {
    "OP",
    "[11~",
    "[24~",
    "[[A",
    "[5~",
    "[V",
    "[I",
    "[6~",
    "[U",
    "[G",
    "[Z",
    "[1;5A",
    "[1;5D",
    "[1;3C",
    "[3;5~",
    "[15;2~",
    "[?64;1;2;6;9;15;18;21;22c",
    "[>0;276;0c",
    "[12;40R",
    "[O",
    "[200~",
    "[201~",
    "[M !!",
    "[<0;10;5M",
    "[<0;10;5m",
    "]11;rgb:0000/0000/0000\a",
};

TEST_F(TerminalKeysTest, EditingKeysInTheMessageField)
{
    for (const char *h : homes)
        EXPECT_EQ(field("abc" + E + h + "X\r"), "Xbc") << h;
    for (const char *e : ends)
        EXPECT_EQ(field("abc" + E + "[D" + E + "[D" + E + e + "X\r"), "abcX") << e;
    for (const char *i : inserts)
        EXPECT_EQ(field("abc" + E + "[H" + E + i + "X\r"), "Xabc") << i;
    EXPECT_EQ(field("abc" + E + "[D" + E + "[D" + E + "[3~\r"), "ac");
    EXPECT_EQ(field("abc" + E + "OD" + E + "OD" + E + "OC" + "X\r"), "abX");
    EXPECT_EQ(field("hello\x7f\x7f\r"), "hel");
    EXPECT_EQ(field("ab" + E + "[B"), "ab") << "Down is Enter";
}

TEST_F(TerminalKeysTest, KeysThatTypeNothing)
{
    for (const char *k : silent)
        EXPECT_EQ(field("ab" + E + k + "c\r"), "abc") << k;
    EXPECT_EQ(field(E + "[200~pasted" + E + "[201~\r"), "pasted");
}

// The editor's own Escape handling still gets what reaches it: Escape and
// x types x; Escape before a whole sequence is the Escape key, and the key
// after it (here Left), which the editor puts back, acts as usual.
TEST_F(TerminalKeysTest, EscapeStillReachesTheEditor)
{
    EXPECT_EQ(field("ab" + E + "x\r"), "abx");
    EXPECT_EQ(field("ab" + E + E + "[D" + "X\r"), "aX");
}

// At the node prompt Up is 0x1E, which chooses nothing and opens no dialog;
// Down is Enter.
TEST_F(TerminalKeysTest, CursorKeysAtTheNodePrompt)
{
    char set[] = "QA";
    faketyped(E + "[A" + E + "OA" + "2");
    EXPECT_EQ(keychoice(set, 5), 0x8002);
    EXPECT_TRUE(fake.keys.empty());
    faketyped("1" + E + "[B");
    EXPECT_EQ(keychoice(set, 15), 0x8001);
    faketyped(
        "1\x7f"
        "2");
    EXPECT_EQ(keychoice(set, 15), 0x8002);
    EXPECT_EQ(session.inhotkey, 0);
}

// One arrow ends one pause.
TEST_F(TerminalKeysTest, ArrowEndsExactlyOnePause)
{
    faketyped(E + "[C" + "x");
    termpause();
    EXPECT_EQ(fake.keys.size(), 1u);
    termpause();
    EXPECT_TRUE(fake.keys.empty());
}

}  // namespace
