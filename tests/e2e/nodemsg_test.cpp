// Node messages end to end: build/wendlow on a BBS tree, the caller pressing
// Ctrl-P at the pause prompt that ends a run without a request file.
//
// The trees have no tarvo.req (the fixture's empty one is removed), so every
// door reports that, leaves its short message and waits at "[Hit a key] ". The
// user it informs is on no node, so its short message marks no record. The
// terminal has no ANSI: the Ctrl-A codes show as nothing, and every LF goes
// out as CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string ctrlp = "\x10";
const std::string pause = "[Hit a key] ";

DoorOptions options()
{
    DoorOptions opt = dooroptions();
    opt.args = {"9"};
    return opt;
}

NodeRecord node(uint8_t status, uint16_t user, uint16_t flags = 0)
{
    NodeRecord r{};
    r.status = status;
    r.activity = NA_MAINMENU;
    r.user = user;
    r.flags = flags;
    return r;
}

struct NodeMsgE2E : ::testing::Test {
    DoorTree tree;
    void SetUp() override
    {
        tree.xtrn.term = "N";
        tree.xtrn.screenrows = 24;
        tree.writextrn();
        remove((tree.node + "tarvo.req").c_str());
    }
};

TEST_F(NodeMsgE2E, CtrlPAtThePauseSendsToOneNode)
{
    std::vector<NodeRecord> recs = {node(NS_ONLINE, 1), node(NS_ONLINE, 2), node(NS_WAITCALL, 3),
                                    node(NS_ONLINE, 3, NF_DONTBUG)};
    tree.writenodes(recs);

    DoorProcess door(tree, options());
    ASSERT_TRUE(door.waitfor(pause)) << door.out;
    size_t start = door.out.find(pause);
    door.send(ctrlp);
    ASSERT_TRUE(door.waitfor("Quit [2]: ")) << door.out;
    door.send("2");
    ASSERT_TRUE(door.waitfor("Message: ")) << door.out;
    door.send("Hello from one\r");
    ASSERT_TRUE(door.waitfor("Hello from one\r\r\n\r\n" + pause)) << door.out;

    // The message is in the file and the node is marked before the pause ends.
    EXPECT_EQ(readfile(tree.msgfile("N002.MSG")), nodemessage(1, "Test Caller", "Hello from one"));
    EXPECT_EQ(tree.nodemsgfiles(), std::set<std::string>{"N002.MSG"});
    recs[1].flags |= NF_NODEMSG;
    EXPECT_EQ(readfile(tree.nodefile()), noderecbytes(recs));

    door.send("x");
    EXPECT_EQ(door.wait(20), 0) << door.out;
    std::string erase;
    for (size_t i = 0; i < pause.size(); i++)
        erase += "\b \b";
    EXPECT_EQ(door.out.substr(start),
              pause +
                  "\r\n"  // the hot key's frame
                  "\r\n"  // the listing
                  "Node  2: Second User at main menu locally\r\n"
                  "Node  4: Third User at main menu locally (P)\r\n"
                  "\r\r\nNumber of node to send message to, All, or Quit [2]: 2\r\n"
                  "Message: Hello from one\r\r\n"
                  "\r\n" +
                  pause +  // the pause, written again
                  erase);  // and ended by the key
}

TEST_F(NodeMsgE2E, AllReachesTheEligibleNodes)
{
    const std::vector<NodeRecord> mix = {
        node(NS_ONLINE, 1),                        // 1, this node
        node(NS_ONLINE, 2),                        // 2
        node(NS_HIDDEN, 3),                        // 3
        node(NS_WAITCALL, 2),                      // 4
        node(NS_ONLINE, 3, NF_DONTBUG),            // 5
        node(NS_ONLINE, 2, NF_ANON | NF_NODEMSG),  // 6
        node(NS_OFFLINE, 3),                       // 7
    };
    struct Case {
        const char *name;
        int seclevel;
        const char *hotkey;  // Ctrl-P or Ctrl-^
        std::set<int> receivers;
    };
    const Case cases[] = {
        {"user", 50, "\x10", {2, 6}},
        {"sysop, Ctrl-^", 90, "\x1e", {2, 3, 5, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DoorTree t;
        t.xtrn.term = "N";
        t.xtrn.nodecount = 7;
        t.xtrn.seclevel = c.seclevel;
        t.writextrn();
        t.writenodes(mix);
        remove((t.node + "tarvo.req").c_str());
        DoorOptions opt = options();
        opt.input = std::string(c.hotkey) + "A" + "Good night, all\r" + "x";

        DoorRun run = rundoor(t, opt);

        EXPECT_EQ(run.code, 0) << run.out;
        std::set<std::string> want;
        std::vector<NodeRecord> recs = mix;
        for (int n : c.receivers) {
            char name[16];
            snprintf(name, sizeof name, "N%3.3d.MSG", n);
            want.insert(name);
            EXPECT_EQ(readfile(t.msgfile(name)), nodemessage(1, "Test Caller", "Good night, all", true)) << name;
            recs[n - 1].flags |= NF_NODEMSG;
        }
        EXPECT_EQ(t.nodemsgfiles(), want);
        EXPECT_EQ(readfile(t.nodefile()), noderecbytes(recs));
    }
}

// Twenty doors on twenty nodes send to node 1 at the same moment. Every
// message must stand in the file whole, none cut into or lost.
TEST_F(NodeMsgE2E, ManyDoorsSendToOneNodeAtOnce)
{
    const int doors = 20;
    std::vector<NodeRecord> recs(doors + 1, node(NS_WAITCALL, 0));
    recs[0] = node(NS_ONLINE, 1);
    tree.writenodes(recs);
    tree.xtrn.nodecount = doors + 1;

    // Every door is brought to its message prompt first; then all of them
    // get their lines at once.
    std::vector<std::string> lines, texts;
    std::vector<std::unique_ptr<DoorProcess>> procs;
    for (int n = 2; n <= doors + 1; n++) {
        std::string dir = tree.addnode(n);
        std::string line = "From node " + std::to_string(n) + " " + std::string(50, static_cast<char>('a' + n));
        lines.push_back(line);
        texts.push_back(nodemessage(n, "Test Caller", line));
        DoorOptions opt = options();
        opt.cwd = dir;
        opt.nodeenv = dir;
        opt.input = ctrlp + "1\r";
        procs.push_back(std::make_unique<DoorProcess>(tree, opt));
    }
    for (auto &p : procs)
        ASSERT_TRUE(p->waitfor("Message: ", 60)) << p->out;
    for (size_t i = 0; i < procs.size(); i++)
        procs[i]->send(lines[i] + "\r" + "x");
    for (auto &p : procs) {
        p->closeinput();
        EXPECT_EQ(p->wait(60), 0) << p->out;
    }

    // Split the file at the bell that begins every message.
    std::vector<std::string> got = splitmessages(readfile(tree.nodemsgfile(1)), "\a");
    std::sort(got.begin(), got.end());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(got, texts);
    recs[0].flags |= NF_NODEMSG;
    EXPECT_EQ(readfile(tree.nodefile()), noderecbytes(recs));
}

}  // namespace
