// The built door as a process on a BBS tree, as a host runs it: one caller,
// and twenty callers on twenty nodes adding lines at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wendlow/testing/testing.h>

#include "screens.h"

using namespace wendlow::testing;
using namespace screens;

namespace {

struct ProcessTest : ::testing::Test {
    BbsTree tree;
    DoorOptions opt;
    void SetUp() override
    {
        setdoor(ONELINERS_DOOR);
        opt.args = {};
    }
    std::string wallfile() const { return tree.data + "ONELINER.TXT"; }
};

TEST_F(ProcessTest, AddsALineAndQuits)
{
    opt.input = "AHello from a process\rQ";
    DoorRun r = rundoor(tree, opt);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, START + CLEAR + BANNER + wall({EMPTY}) + MENU + "A\r\n" + LINE + field("Hello from a process") +
                         wall({entry("Test Caller", "Hello from a process")}) + MENU + "Q\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readfile(wallfile()), "Test Caller\tHello from a process\r\n");
}

// Without SBBSNODE the kit looks for the drop file in the current
// directory; where there is none, it says so and the door ends.
TEST_F(ProcessTest, WithoutSbbsnode)
{
    opt.setnode = false;
    opt.input = "Q";
    DoorRun r = rundoor(tree, opt);  // in the node directory: XTRN.DAT is there
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, START + CLEAR + BANNER + wall({EMPTY}) + MENU + "Q\r\n");
    TempDir elsewhere;
    opt.cwd = elsewhere.path;
    r = rundoor(tree, opt);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "\r\nNo drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in ./\r\n");
    EXPECT_FALSE(exists(wallfile()));
}

// Under the drop file of another host the caller is the file's, and the
// wall is the door's own file in its current directory, since that host
// keeps no data directory of this kind.
TEST_F(ProcessTest, UnderEachHostsDropFile)
{
    for (uint8_t format : {wendlow::DF_DOOR32, wendlow::DF_DOORSYS, wendlow::DF_DORINFO, wendlow::DF_CHAIN}) {
        TempDir node, cwd;
        Xtrn caller;
        caller.uname = "Other Host";
        writefile(node / dropfilename(format, 1), dropbytes(caller, format));
        DoorOptions o = opt;
        o.nodeenv = node.path + "/";
        o.cwd = cwd.path;
        o.input = "AHi\rQ";
        DoorRun r = rundoor(o);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, START + CLEAR + BANNER + wall({EMPTY}) + MENU + "A\r\n" + LINE + field("Hi") +
                             wall({entry("Other Host", "Hi")}) + MENU + "Q\r\n")
            << dropfilename(format, 1);
        EXPECT_EQ(readfile(cwd / "ONELINER.TXT"), "Other Host\tHi\r\n");
        EXPECT_FALSE(exists(wallfile()));
    }
}

// A remote caller who hangs up at the choice: the carrier is lost, the door
// ends without a word, and the wall is as it was.
TEST_F(ProcessTest, ARemoteCallerHangsUp)
{
    tree.xtrn.comport = 1;
    tree.writextrn();
    opt.input = "A half a li";
    DoorRun r = rundoor(tree, opt);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, START + CLEAR + BANNER + wall({EMPTY}) + MENU + "A\r\n" + LINE + FIELD + " half a li");
    EXPECT_FALSE(exists(wallfile()));
}

// Twenty doors on twenty nodes, all waiting at the choice, are each sent five
// lines and a Q at once: every line is in the wall once, whole, and each
// caller's lines stand in the order typed.
TEST_F(ProcessTest, TwentyNodesAddLinesAtOnce)
{
    constexpr int NODES = 20, LINES = 5;
    tree.xtrn.nodecount = NODES;
    tree.writenodes(std::vector<wendlow::NodeRecord>(NODES));
    auto text = [](int node, int line) {
        // Lengths differ, so that two mixed lines could not pass for whole ones.
        return "node " + std::to_string(node) + " line " + std::to_string(line) + " " +
               std::string(1 + (node * 7 + line * 3) % 30, '=');
    };
    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int n = 1; n <= NODES; n++) {
        tree.xtrn.uname = "Caller " + std::to_string(n);
        DoorOptions o = opt;
        o.nodeenv = tree.addnode(n);
        o.closeinput = false;
        doors.push_back(std::make_unique<DoorProcess>(tree, o));
    }
    for (auto &d : doors)
        ASSERT_TRUE(d->waitfor(MENU)) << d->out;
    for (int n = 1; n <= NODES; n++) {
        std::string keys;
        for (int i = 1; i <= LINES; i++)
            keys += "A" + text(n, i) + "\r";
        doors[n - 1]->send(keys + "Q");
    }
    for (auto &d : doors) {
        EXPECT_EQ(d->wait(60), 0) << d->out;
        EXPECT_EQ(d->out.find("NOPEN: ACCESS DENIED"), std::string::npos) << d->out;
        EXPECT_EQ(d->out.find("Can't"), std::string::npos) << d->out;
    }

    std::string all = readfile(wallfile());
    std::map<int, int> next;  // node -> the number of its next line
    int count = 0;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "a torn line at the end: " << all.substr(pos);
        std::string line = all.substr(pos, end - pos);
        int node = 0, num = 0;
        ASSERT_EQ(sscanf(line.c_str(), "Caller %d\tnode %*d line %d", &node, &num), 2) << line;
        next[node]++;
        EXPECT_EQ(num, next[node]) << "lost or out of order: " << line;
        EXPECT_EQ(line, "Caller " + std::to_string(node) + "\t" + text(node, num));
        pos = end + 2;
        count++;
    }
    EXPECT_EQ(count, NODES * LINES);
}

}  // namespace
