// The door in the test process, on the kit's fake platform over a BBS tree:
// keys in, the screen's bytes compared whole. The fake clock gives the time
// of day in the corner: the test's clock reads the hours and minutes of the
// fake's seconds, and every key wait that finds no key moves it on a second.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/kit.h>
#include <wendlow/testing/testing.h>

#include "bulletins.h"
#include "screens.h"

using namespace wendlow;
using namespace wendlow::testing;
using namespace screens;

namespace {

// 09:05:00 by the test's clock.
constexpr int64_t T0 = 1800000000 - 1800000000 % 86400 + 9 * 3600 + 5 * 60;

void testclock(int64_t t, PlatTime *out)
{
    *out = PlatTime{};
    out->hour = static_cast<int>(t / 3600 % 24);
    out->minute = static_cast<int>(t / 60 % 60);
    out->second = static_cast<int>(t % 60);
}

const Titles TITLES = {"Welcome", "Rules of the house", "Gone"};

// A SAUCE record at the end of an ANSI file, as drawing programs leave it.
std::string sauce()
{
    std::string r = "SAUCE00" + std::string("Rules") + std::string(30, ' ');
    r += std::string(128 - r.size(), '\0');
    return r;
}

struct BulletinsTest : ::testing::Test {
    BbsTree tree;
    void SetUp() override
    {
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        fake.clock = T0;
        platform->localtime = testclock;
        writefile(tree.data + "BULLETIN.LST",
                  "BULL1.ANS\tWelcome\r\nBULL2.ANS\tRules of the house\r\nBULL3.ANS\tGone\r\n");
        writefile(tree.data + "BULL1.ANS", "\1h\1yHello\1n\r\n");
        writefile(tree.data + "BULL2.ANS", E + "[32mBe nice" + E + "[0m\r\n\x1a" + sauce());
    }
    void TearDown() override { fakeremove(); }
    static int run()
    {
        static char name[] = "bulletins";
        static char *argv[] = {name, nullptr};
        return catchexit([] { doormain(1, argv); });
    }
};

enum : uint8_t { UP = 0x48, DOWN = 0x50, HOME = 0x47, END = 0x4F };

// Up and Down move the bar round the ends, Home and End go to the first and
// the last; each move draws the two rows again, nothing else.
TEST_F(BulletinsTest, TheBarMoves)
{
    for (uint8_t scan : {DOWN, DOWN, DOWN, UP, HOME, END})
        fakescan(scan);
    fakekeys("q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + row(TITLES, 0, false) + row(TITLES, 1, true) +
                             row(TITLES, 1, false) + row(TITLES, 2, true) + row(TITLES, 2, false) +
                             row(TITLES, 0, true) + row(TITLES, 0, false) + row(TITLES, 2, true) +
                             row(TITLES, 2, false) + row(TITLES, 0, true) + row(TITLES, 0, false) +
                             row(TITLES, 2, true) + BYE);
}

// Enter reads the chosen bulletin, a digit its own: the file on a clear
// screen (an ANSI one's SAUCE trailer left out, Ctrl-A codes acted on), the
// pause, and the menu again. A bulletin whose file is gone says so as the
// kit says it; other keys do nothing.
TEST_F(BulletinsTest, ReadsBulletins)
{
    fakescan(DOWN);
    fakekeys("\r x1 4 3 \x1bq");
    EXPECT_EQ(run(), 0);
    const std::string rules = E + "[32mBe nice" + E + "[0m\r\r\n" + E + "[0m";
    const std::string hello = E + "[1m" + E + "[33mHello" + E + "[0m\r\r\n";
    const std::string gone = "\r\r\n\aError opening " + tree.data + "BULL3.ANS\r\r\n";
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + row(TITLES, 0, false) + row(TITLES, 1, true) +
                             bulletin(rules) + menu(TITLES, 1, "09:05") + row(TITLES, 1, false) + row(TITLES, 0, true) +
                             bulletin(hello) + menu(TITLES, 0, "09:05") + row(TITLES, 0, false) + row(TITLES, 2, true) +
                             bulletin(gone) + menu(TITLES, 2, "09:05") + BYE);
}

// While the caller looks at the menu the time is put right as the minute
// changes, and only then.
TEST_F(BulletinsTest, TheTimeInTheCorner)
{
    fakekeys("q", T0 + 125);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + clock(3, "09:06") + clock(3, "09:07") + BYE);
}

// The kit's limits hold at the menu, though it waits a second at a time:
// the bells after 180 seconds without a key, the end after 300; the
// caller's time. Each end shows the door's end screen, then the kit's text,
// and leaves the colours reset.
TEST_F(BulletinsTest, TheKitsLimitsEndTheRun)
{
    EXPECT_EQ(run(), 0);
    std::string out = fakeout();
    EXPECT_EQ(out, START + menu(TITLES, 0, "09:05") + clock(3, "09:06") + clock(3, "09:07") + "\a\a\a\a\a" +
                       clock(3, "09:08") + clock(3, "09:09") + INACTIVE);
    Screen shown;
    shown.feed(out);
    EXPECT_EQ(shown.text(11), std::string(25, ' ') + "No key for too long, goodbye!");
    EXPECT_EQ(shown.text(12), "Inactive too long.");
    EXPECT_EQ(shown.attr, 7);
    EXPECT_TRUE(shown.unknown.empty()) << shown.report();

    fakeinstall();
    fake.env["SBBSNODE"] = tree.node;
    fake.clock = T0;
    platform->localtime = testclock;
    tree.xtrn.timelimit = 100;
    tree.writextrn();
    EXPECT_EQ(run(), 0);
    out = fakeout();
    EXPECT_EQ(out, START + menu(TITLES, 0, "09:05") + clock(3, "09:06") + TIMEUP);
    Screen ended;
    ended.feed(out);
    EXPECT_EQ(ended.text(12), "Time's up.");
    EXPECT_EQ(ended.attr, 7);
}

TEST_F(BulletinsTest, WhatStopsTheStart)
{
    struct Case {
        const char *name;
        std::function<void(BbsTree &)> setup;
        int code;
        std::function<std::string(BbsTree &)> screen;
    } cases[] = {
        {"no list", [](BbsTree &t) { remove((t.data + "BULLETIN.LST").c_str()); }, 0,
         [](BbsTree &) { return START + E + "[32mThere are no bulletins." + E + "[0m\r\n"; }},
        {"a list that offers nothing", [](BbsTree &t) { writefile(t.data + "BULLETIN.LST", "no tabs\r\n"); }, 0,
         [](BbsTree &) { return START + E + "[32mThere are no bulletins." + E + "[0m\r\n"; }},
        {"a list another node writes on", [](BbsTree &) {}, 1,
         [](BbsTree &t) {
             return START + "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a\a" + E + "[1m" + E + "[31mCan't read " + t.data +
                    "BULLETIN.LST." + E + "[0m\r\n";
         }},
        {"a terminal without ANSI",
         [](BbsTree &t) {
             t.xtrn.term = "N";
             t.writextrn();
         },
         0, [](BbsTree &) { return std::string("The bulletins need an ANSI terminal.\r\n"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BbsTree tree;
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        writefile(tree.data + "BULLETIN.LST", "BULL1.ANS\tWelcome\r\n");
        c.setup(tree);
        bool held = c.code == 1;
        Holder writer([&] { return !held || holdshare(tree.data + "BULLETIN.LST", true); });
        ASSERT_TRUE(writer.held);
        EXPECT_EQ(run(), c.code);
        EXPECT_EQ(fakeout(), c.screen(tree));
    }
}

// A hot key's dialog over the menu: its lines cleared as it writes them,
// and the menu drawn anew the moment it ends. The kit's dialogs stand in
// here for dialogs that write one word, or that pause.
void nodesstub(void)
{
    termputs("nodes");
}

void messagestub(void)
{
    termputs("message");
}

void pausingstub(void)
{
    termputs("nodes");
    termpause();
}

TEST_F(BulletinsTest, HotKeysDrawTheMenuAnew)
{
    struct Case {
        uint8_t key;
        const char *said;
    } cases[] = {{HK_NODELIST, "nodes"}, {HK_NODEMSG, "message"}, {HK_NODEMSG2, "message"}};
    Board board;
    listparse("A\tWelcome\r\nB\tRules of the house\r\nC\tGone\r\n", 54, &board);
    ASSERT_EQ(board.count, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        fakeinstall();
        fake.clock = T0;
        fakecaller();
        strcpy(session.uname, "Test Caller");  // the caller the menu names
        EXPECT_EQ(fakeout(), START);
        platform->localtime = testclock;
        ASSERT_TRUE(hotkeyset(HK_NODELIST, nodesstub, 0));
        ASSERT_TRUE(hotkeyset(HK_NODEMSG, messagestub, HKF_ALONE));
        ASSERT_TRUE(hotkeyset(HK_NODEMSG2, messagestub, HKF_ALONE));
        fakekeys(std::string(1, static_cast<char>(c.key)));
        fakekeys("q", T0 + 1);
        EXPECT_EQ(catchexit([&] { menurun(board); }), -1);
        EXPECT_EQ(fakeout(), menu(TITLES, 0, "09:05") + dialog(c.said) + menu(TITLES, 0, "09:05"));
    }
}

// The kit's own Ctrl-U and Ctrl-P in the middle of the menu, on a tree where
// node 2 has a caller: what the caller sees afterwards is the menu, whole,
// with the bar where it was and the cursor at the help line, as if no
// dialog had come.
TEST_F(BulletinsTest, TheScreenIsWholeAfterCtrlUAndCtrlP)
{
    tree.writenodes({tree.callerrecord(), nodeonline(2), {}, {}});
    fakescan(DOWN);
    fakekeys("q", T0 + 1);
    EXPECT_EQ(run(), 0);
    std::string plain = fakeout();
    Screen want;
    want.feed(plain.substr(0, plain.size() - BYE.size()));

    struct Case {
        const char *name;
        std::string keys;
    } cases[] = {{"Ctrl-U", "\x15"},
                 {"Ctrl-P",
                  "\x10"
                  "2Hello there\r"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        fake.clock = T0;
        platform->localtime = testclock;
        fakescan(DOWN);
        fakekeys(c.keys);
        fakekeys("q", T0 + 1);
        EXPECT_EQ(run(), 0);
        std::string out = fakeout();
        ASSERT_EQ(out.substr(out.size() - BYE.size()), BYE);
        Screen got;
        got.feed(out.substr(0, out.size() - BYE.size()));
        for (int r = 1; r <= 24; r++)
            EXPECT_EQ(got.colours(r), want.colours(r)) << r;
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.col, want.col);
        EXPECT_TRUE(got.unknown.empty()) << got.report();
    }
    EXPECT_EQ(readfile(tree.nodemsgfile(2)), nodemessage(1, "Test Caller", "Hello there"));
}

// A message that another node sent to this one (its file and the flag in
// this node's record, as that node's Ctrl-P leaves them) shows at the next
// second without a key, on a screen of its own, and the menu comes back.
TEST_F(BulletinsTest, NodeMessagesAtTheNextKeyWait)
{
    NodeRecord own = tree.callerrecord();
    own.flags = NF_NODEMSG;
    tree.writenodes({own, nodeonline(2), {}, {}});
    writefile(tree.nodemsgfile(1), "\a\1h\1wNode  2: \1gSecond User\1n sent you a message:\r\nHi there\r\n");
    fakekeys(" ", T0 + 1);
    fakekeys("q", T0 + 2);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + CLEAR + "\a" + E + "[1mNode  2: " + E + "[32mSecond User" +
                             E + "[0m sent you a message:\r\r\nHi there\r\r\n\r\n" + PAUSE + menu(TITLES, 0, "09:05") +
                             BYE);
    EXPECT_EQ(readfile(tree.nodemsgfile(1)), "");
    EXPECT_EQ(noderecof(readfile(tree.nodefile()), 1).flags, 0);
}

// A Ctrl-C at a pause leaves breakflag set until the next key wait, and the
// kit writes nothing of termputs meanwhile: the pause's prompt stays, in its
// colours, and the menu drawn after it was swallowed whole, but for its
// cursor placements; the caller was left on the bulletin, or the dialog,
// with a menu that the next keys drew in pieces over it. The menu, a new
// screen, ends the break and starts from normal.
TEST_F(BulletinsTest, ACtrlCAtAPauseStillBringsTheMenuBack)
{
    const std::string prompt = E + "[31m" + E + "[1m[Hit a key] ";
    const std::string hello = E + "[1m" + E + "[33mHello" + E + "[0m\r\r\n";
    fakekeys("\r\x03q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + CLEAR + hello + "\r\n" + prompt + E + "[0m" +
                             menu(TITLES, 0, "09:05") + BYE);

    Board board;
    listparse("A\tWelcome\r\nB\tRules of the house\r\nC\tGone\r\n", 54, &board);
    fakeinstall();
    fake.clock = T0;
    fakecaller();
    strcpy(session.uname, "Test Caller");  // the caller the menu names
    EXPECT_EQ(fakeout(), START);
    platform->localtime = testclock;
    ASSERT_TRUE(hotkeyset(HK_NODELIST, pausingstub, 0));
    fakekeys("\x15\x03");
    fakekeys("q", T0 + 1);
    EXPECT_EQ(catchexit([&] { menurun(board); }), -1);
    EXPECT_EQ(fakeout(), menu(TITLES, 0, "09:05") + "\r\n" + E + "[Knodes" + prompt + "\r\n" + E + "[K" + E + "[0m" +
                             menu(TITLES, 0, "09:05"));
}

}  // namespace
