// The door as a process: its checks of SBBSNODE and the argument, the
// start-up failures, and the banner, byte for byte on standard output (a
// pipe, so every LF goes out as CR LF).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Runs the door with SBBSNODE set to node (unset without one), standard
// input empty; for the paths that never wait for a key.
DoorRun runentry(const std::optional<std::string> &node, const std::vector<std::string> &args, const std::string &cwd)
{
    DoorOptions o = dooroptions();
    o.nodeenv = node;
    o.args = args;
    o.cwd = cwd;
    return rundoor(o);
}

const std::string nosbbsnode = "\r\nSBBSNODE environment variable must be set\r\n";
const std::string usage =
    "\r\nWendlow Usage:  wendlow <User #>\r\n<User #> is the user to inform when requests are waiting.";
const std::string toolong = "\r\nSBBSNODE is too long: the node directory holds at most 255 characters\r\n";

TEST(Entry, MessagesAndExitCodes)
{
    TempDir dir;
    const std::string empty = dir / "empty";  // a node directory without XTRN.DAT
    makedirs(empty);
    // Values of the longest node directory and one beyond; none of them exists.
    const std::string d254 = "/" + std::string(253, 'n');
    const std::string d255sep = "/" + std::string(253, 'n') + "\\";
    const std::string d255 = "/" + std::string(254, 'n');
    const std::string d256sep = "/" + std::string(254, 'n') + "\\";
    struct Case {
        const char *name;
        std::optional<std::string> node;
        std::vector<std::string> args;
        std::string out;
        int code;
    } cases[] = {
        {"no SBBSNODE", std::nullopt, {"1"}, nosbbsnode, 0},
        {"neither", std::nullopt, {}, nosbbsnode, 0},
        {"no argument", empty + "/", {}, usage, 0},
        {"no argument, empty SBBSNODE", "", {}, usage, 0},
        {"without separator", empty, {"1"}, "Can't open " + empty + "\\XTRN.DAT\r\n", 1},
        {"with backslash", empty + "\\", {"1"}, "Can't open " + empty + "\\XTRN.DAT\r\n", 1},
        {"with slash", empty + "/", {"1"}, "Can't open " + empty + "/XTRN.DAT\r\n", 1},
        {"empty SBBSNODE", "", {"1"}, "Can't open \\XTRN.DAT\r\n", 1},
        {"254 characters", d254, {"1"}, "Can't open " + d254 + "\\XTRN.DAT\r\n", 1},
        {"255 with separator", d255sep, {"1"}, "Can't open " + d255sep + "XTRN.DAT\r\n", 1},
        {"255 without separator", d255, {"1"}, toolong, 1},
        {"256 with separator", d256sep, {"1"}, toolong, 1},
        {"1000 characters", std::string(1000, 'x'), {"1"}, toolong, 1},
        {"too long and no argument", std::string(1000, 'x'), {}, toolong, 1},
    };
    for (const auto &c : cases) {
        DoorRun r = runentry(c.node, c.args, dir.path);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// The output core and the plain messages share one stream: the attribute of
// the start-up (output core) comes before a plain failure message, in order.
TEST(Entry, StartupFailuresAfterTheFirstAttribute)
{
    struct Case {
        const char *name;
        std::string file;  // removed from the tree
        std::string path;  // as the message prints it
    };
    for (const auto &c : {Case{"NODE.DAB", "ctrl/NODE.DAB", "NODE.DAB"},
                          Case{"USER\\NAME.DAT", "data/USER/NAME.DAT", "USER\\NAME.DAT"}}) {
        DoorTree tree;
        ASSERT_EQ(unlink((tree.dir / c.file).c_str()), 0);
        std::string dir = c.file[0] == 'c' ? tree.ctrl : tree.data;
        DoorRun r = rundoor(tree, dooroptions());
        EXPECT_EQ(r.out, "\x1b[0m\r\r\n\aError opening " + dir + c.path + "\r\r\n") << c.name;
        EXPECT_EQ(r.code, 1) << c.name;
    }
}

// True when out is expected with each "<notice>" standing for one run of
// plain printable characters (the text of a notice line is ours to choose).
bool matchesbanner(const std::string &out, const std::string &expected)
{
    const std::string mark = "<notice>";
    size_t o = 0, e = 0;
    while (e < expected.size()) {
        if (expected.compare(e, mark.size(), mark) == 0) {
            size_t start = o;
            while (o < out.size() && out[o] >= 0x20 && out[o] < 0x7F)
                o++;
            if (o == start)
                return false;
            e += mark.size();
        } else {
            if (o >= out.size() || out[o] != expected[e])
                return false;
            o++;
            e++;
        }
    }
    return o == out.size();
}

const std::string colourbanner =
    "\x1b[0m"
    "\r\n\x1b[33m\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m"
    " \x1b[31m\x1b[1m(XSDK v2.23)\x1b[0m"
    "\r\n\x1b[35m\x1b[1m<notice>\x1b[0m"
    "\r\n\x1b[35m\x1b[1m<notice>\x1b[0m";

TEST(Banner, ByTerminal)
{
    struct Case {
        const char *term;
        std::string out;
    } cases[] = {
        {"Y", colourbanner},
        {"M",
         "\x1b[0m"
         "\r\n\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m"
         " \x1b[1m(XSDK v2.23)\x1b[0m"
         "\r\n\x1b[1m<notice>\x1b[0m"
         "\r\n\x1b[1m<notice>\x1b[0m"},
        {"N", "\r\nWendlow Version 1.00 18/Sept/1994 (XSDK v2.23)\r\n<notice>\r\n<notice>"},
        {"y", "\r\nWendlow Version 1.00 18/Sept/1994 (XSDK v2.23)\r\n<notice>\r\n<notice>"},
    };
    for (const auto &c : cases) {
        DoorTree tree;
        tree.xtrn.term = c.term;
        tree.writextrn();
        DoorRun r = rundoor(tree, dooroptions());
        EXPECT_TRUE(matchesbanner(r.out, c.out)) << c.term << ":\n" << ::testing::PrintToString(r.out);
        EXPECT_EQ(r.code, 1) << c.term;  // the request scan's result
        EXPECT_EQ(r.err, "") << c.term;
    }
}

// Whatever form SBBSNODE takes, and whatever follows the first argument, the
// same run.
TEST(Banner, NodeDirectoryFormsAndArguments)
{
    DoorTree tree;
    std::string bare = tree.node.substr(0, tree.node.size() - 1);
    struct Case {
        std::string node;
        std::vector<std::string> args;
    } cases[] = {
        {tree.node, {"1"}},  {bare, {"1"}},          {bare + "\\", {"1"}}, {tree.node, {"1", "2", "three"}},
        {tree.node, {"-5"}}, {tree.node, {"65543"}},
    };
    for (const auto &c : cases) {
        DoorOptions opt = dooroptions();
        opt.nodeenv = c.node;
        opt.args = c.args;
        DoorRun r = rundoor(tree, opt);
        EXPECT_TRUE(matchesbanner(r.out, colourbanner)) << c.node << " " << c.args[0] << ":\n"
                                                        << ::testing::PrintToString(r.out);
        EXPECT_EQ(r.code, 1) << c.node;
    }
}

// On a 3-row screen the banner's second line feed fills the page: what comes
// before the pause, and after a key ends it (the prompt erased, the notices).
const std::string shorthead =
    "\x1b[0m"
    "\r\n\x1b[33m\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m"
    " \x1b[31m\x1b[1m(XSDK v2.23)\x1b[0m"
    "\r\n\x1b[31m\x1b[1m[Hit a key] ";

std::string shorttail()
{
    std::string erase;
    for (int i = 0; i < 12; i++)
        erase += "\b \b";
    return erase +
           "\x1b[0m\x1b[35m\x1b[1m<notice>\x1b[0m"
           "\r\n\x1b[35m\x1b[1m<notice>\x1b[0m";
}

DoorOptions shortscreen(DoorTree &tree)
{
    tree.xtrn.screenrows = 3;
    tree.writextrn();
    DoorOptions opt = dooroptions();
    opt.closeinput = false;
    return opt;
}

// The pause prompt reaches the caller on a pipe before the door waits for
// the key.
TEST(Banner, PausesOnAShortScreen)
{
    DoorTree tree;
    DoorProcess door(tree, shortscreen(tree));
    ASSERT_TRUE(door.waitfor("[Hit a key] ")) << ::testing::PrintToString(door.out);
    EXPECT_EQ(door.out, shorthead);
    door.send("x");
    EXPECT_EQ(door.wait(30), 1);
    EXPECT_TRUE(matchesbanner(door.out, shorthead + shorttail())) << ::testing::PrintToString(door.out);
}

// Under auto on a pipe, which never answers the probe, the report is
// awaited after the probe's second. One that then comes in pieces with
// gaps longer than a sequence's 250 ms is no key: its Escape does not end
// the pause, nor does its rest; the key typed after it does.
TEST(Banner, LateCursorReportInPiecesDoesNotEndThePause)
{
    DoorTree tree;
    DoorOptions opt = shortscreen(tree);
    opt.env = {{"WENDLOW_CHARSET", "auto"}};
    DoorProcess door(tree, opt);
    const std::string head = "\r\xC3\xA9\x1b[6n\r\x1b[K" + shorthead;
    ASSERT_TRUE(door.waitfor("[Hit a key] ")) << ::testing::PrintToString(door.out);
    EXPECT_EQ(door.out, head);
    // The pause would end at its erasure, "\b \b".
    door.send("\x1b[5");
    // 0.35 s: past the 250 ms that would end a sequence, and far enough
    // inside the report's second that a loaded machine's late wake-up of
    // this process cannot push the rest out of it.
    EXPECT_FALSE(door.waitfor("\b", 0.35, head.size())) << ::testing::PrintToString(door.out);
    door.send(";2R");
    EXPECT_FALSE(door.waitfor("\b", 0.6, head.size())) << ::testing::PrintToString(door.out);
    door.send("x");
    EXPECT_EQ(door.wait(30), 1);
    EXPECT_TRUE(matchesbanner(door.out, head + shorttail())) << ::testing::PrintToString(door.out);
}

}  // namespace
