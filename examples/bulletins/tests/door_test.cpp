// The built door as a process on a BBS tree, as a host runs it, with the
// caller's keys as a terminal sends them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <string>

#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/testing/testing.h>

#include "screens.h"

using namespace wendlow;
using namespace wendlow::testing;
using namespace screens;

namespace {

struct ProcessTest : ::testing::Test {
    BbsTree tree;
    DoorOptions opt;
    void SetUp() override
    {
        setdoor(BULLETINS_DOOR);
        opt.args = {};
        writefile(tree.data + "BULLETIN.LST", "NEWS.ANS\tNews\r\nRULES.ASC\tRules\r\n");
        writefile(tree.data + "NEWS.ANS", "\x1b[1;33mNew files!\x1b[0m\r\n");
        writefile(tree.data + "RULES.ASC", "Be nice.\r\n");
    }
    // The time the door shows, as HH:MM, when the next minute is far enough
    // away for a short run: near the end of a minute it waits for the next.
    static std::string timeofday()
    {
        PlatTime t;
        posixplatform.localtime(time(nullptr), &t);
        if (t.second >= 50) {
            sleep(static_cast<unsigned>(61 - t.second));
            posixplatform.localtime(time(nullptr), &t);
        }
        char hhmm[8];
        snprintf(hhmm, sizeof hhmm, "%02d:%02d", t.hour, t.minute);
        return hhmm;
    }
};

// Down, Enter, a key at the pause, Q: the menu, the second bulletin, the
// menu again and the end.
TEST_F(ProcessTest, ReadsABulletinAndQuits)
{
    const Titles titles = {"News", "Rules"};
    opt.input = "\x1b[B\r q";
    std::string now = timeofday();
    DoorRun r = rundoor(tree, opt);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, START + menu(titles, 0, now) + row(titles, 0, false) + row(titles, 1, true) +
                         bulletin("Be nice.\r\r\n") + menu(titles, 1, now) + BYE);
    EXPECT_EQ(r.err, "");
}

// Another node sends this one a message while the caller sits at the menu
// (here the test process, as node 2 of the same tree, through the kit):
// the door shows it at its next second without a key, and the menu after
// a key; the file is emptied and the flag cleared.
TEST_F(ProcessTest, ANodeMessageFromAnotherNode)
{
    tree.writenodes({tree.callerrecord(), nodeonline(2), {}, {}});
    const Titles titles = {"News", "Rules"};
    std::string now = timeofday();
    DoorProcess door(tree, opt);
    ASSERT_TRUE(door.waitfor(HELP)) << door.out << door.err;
    size_t menuend = door.out.size();

    std::string node2 = tree.addnode(2);
    ASSERT_EQ(fakestart(node2), -1);
    nodemsgsend(1, "\a\1h\1wHello from node 2\1n\r\n");
    fakeremove();

    ASSERT_TRUE(door.waitfor("[Hit a key] ", 10, menuend)) << door.out << door.err;
    EXPECT_EQ(door.out.substr(menuend),
              CLEAR + "\a" + E + "[1mHello from node 2" + E + "[0m\r\r\n\r\n" + E + "[31m" + E + "[1m[Hit a key] ");
    door.send(" ");
    ASSERT_TRUE(door.waitfor(HELP, 10, menuend + 1)) << door.out;
    door.send("q");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(door.out.find(PAUSE + menu(titles, 0, now)), std::string::npos) << door.out;
    EXPECT_EQ(readfile(tree.nodemsgfile(1)), "");
    EXPECT_EQ(noderecof(readfile(tree.nodefile()), 1).flags, 0);
}

// Without SBBSNODE the kit looks for the drop file in the current
// directory; where there is none, it says so and the door ends.
TEST_F(ProcessTest, WithoutSbbsnode)
{
    opt.setnode = false;
    TempDir elsewhere;
    opt.cwd = elsewhere.path;
    DoorRun r = rundoor(tree, opt);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "\r\nNo drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in ./\r\n");
}

// Under the drop file of another host the bulletins are the door's own
// files in its current directory, and a caller who hangs up ends the door
// whatever connection the file names.
TEST_F(ProcessTest, UnderEachHostsDropFile)
{
    const Titles titles = {"Rules"};
    for (uint8_t format : {DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN}) {
        TempDir node, cwd;
        writefile(node / dropfilename(format, 1), dropbytes(Xtrn(), format));
        writefile(cwd / "BULLETIN.LST", "RULES.ASC\tRules\r\n");
        writefile(cwd / "RULES.ASC", "Be nice.\r\n");
        DoorOptions o = opt;
        o.nodeenv = node.path + "/";
        o.cwd = cwd.path;
        o.input = "\r q";
        std::string now = timeofday();
        DoorRun r = rundoor(o);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, START + menu(titles, 0, now) + bulletin("Be nice.\r\r\n") + menu(titles, 0, now) + BYE)
            << dropfilename(format, 1);
        o.input = "\x1b[B";
        double start = nowsecs();
        r = rundoor(o);
        EXPECT_EQ(r.code, 0);
        EXPECT_LT(nowsecs() - start, 10.0) << "the hang-up ended the door, not a limit";
    }
}

// A remote caller who hangs up at the menu: the carrier is lost and the
// door ends at once, not at the next minute, with no end screen (no one
// sees it) and no word of the kit's but a fresh line and the colours reset.
TEST_F(ProcessTest, ARemoteCallerHangsUp)
{
    tree.xtrn.comport = 1;
    tree.writextrn();
    const Titles titles = {"News", "Rules"};
    opt.input = "\x1b[B";
    std::string now = timeofday();
    double start = nowsecs();
    DoorRun r = rundoor(tree, opt);
    EXPECT_LT(nowsecs() - start, 10);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              START + menu(titles, 0, now) + row(titles, 0, false) + row(titles, 1, true) + "\r\r\n" + E + "[0m");
}

}  // namespace
