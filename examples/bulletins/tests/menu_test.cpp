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
        writefile(tree.data + "BULLETIN.LST", "BULL1.ANS\tWelcome\r\nBULL2.ANS\tRules of the house\r\nBULL3.ANS\tGone\r\n");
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
                             bulletin(rules) + menu(TITLES, 1, "09:05") + row(TITLES, 1, false) +
                             row(TITLES, 0, true) + bulletin(hello) + menu(TITLES, 0, "09:05") +
                             row(TITLES, 0, false) + row(TITLES, 2, true) + bulletin(gone) +
                             menu(TITLES, 2, "09:05") + BYE);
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
// caller's time.
TEST_F(BulletinsTest, TheKitsLimitsEndTheRun)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + clock(3, "09:06") + clock(3, "09:07") + "\a\a\a\a\a" +
                             clock(3, "09:08") + clock(3, "09:09") + "\r\r\nInactive too long.\r\r\n");

    fakeinstall();
    fake.env["SBBSNODE"] = tree.node;
    fake.clock = T0;
    platform->localtime = testclock;
    tree.xtrn.timelimit = 100;
    tree.writextrn();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + menu(TITLES, 0, "09:05") + clock(3, "09:06") + "\r\n" + E + "[31m" + E +
                             "[1mTime's up.\r\n");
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

// A hot key's dialog writes over the menu: the door's own dialog around the
// kit's waits for a key once the dialog is done, and the menu is drawn anew
// at the next look at the time. The kit's dialogs stand in here for dialogs
// that write one word.
void nodesstub(void)
{
    termputs("nodes");
}

void messagestub(void)
{
    termputs("message");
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
        EXPECT_EQ(fakeout(), START);
        platform->localtime = testclock;
        hotkeyset(HK_NODELIST, nodesstub, 0);
        hotkeyset(HK_NODEMSG, messagestub, HKF_ALONE);
        hotkeyset(HK_NODEMSG2, messagestub, HKF_ALONE);
        wraphotkeys();
        fakekeys(std::string(1, static_cast<char>(c.key)) + " ");
        fakekeys("q", T0 + 1);
        EXPECT_EQ(catchexit([&] { menurun(board); }), -1);
        EXPECT_EQ(fakeout(), menu(TITLES, 0, "09:05") + "\r\n" + c.said + PAUSE + "\r\n" + E + "[54C" +
                                 menu(TITLES, 0, "09:05"));
    }
}

}  // namespace
