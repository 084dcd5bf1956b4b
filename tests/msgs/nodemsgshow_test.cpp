// The node messages that wait for this node: shown through the output core
// and taken out of the file in the order that loses none, kept when the
// output is lost or the file cannot be read or emptied.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/msgs.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string E = "\x1b";

// Two messages as two nodes' Ctrl-P writes them: a bell, Ctrl-A codes, CR LF.
const std::string first = "\a\1_\1w\1hNode  2: \1gSecond User\1n\1g sent you a message:\r\n\1w\1h\0014Hi\1n\r\n";
const std::string second = "\a\1rBye\1n\r\n";
// What the caller sees of them on a colour ANSI terminal, from attribute 7.
const std::string firstshown = "\a" + E + "[1m" + "Node  2: " + E + "[32mSecond User" + E + "[0m" + E +
                               "[32m sent you a message:\r\r\n" + E + "[0m" + E + "[1m" + E + "[44mHi" + E +
                               "[0m\r\r\n";
const std::string secondshown = "\a" + E + "[31mBye" + E + "[0m\r\r\n";

struct NodeMsgShowTest : ::testing::Test {
    BbsTree tree;
    std::string file;

    void SetUp() override
    {
        NodeRecord own = tree.callerrecord();
        own.flags = NF_NODEMSG;
        tree.writenodes({own, nodeonline(2), {}, {}});
        file = tree.nodemsgfile(1);
        ASSERT_EQ(fakestart(tree), -1);
        fakeout();
        session.screenrows = 1;  // no pause, but where a case asks for one
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
    uint16_t ownflags() const { return noderecof(readfile(tree.nodefile()), 1).flags; }
};

TEST_F(NodeMsgShowTest, ShownAndTaken)
{
    writefile(file, first + second);
    EXPECT_TRUE(nodemsgwaiting());
    EXPECT_EQ(nodemsgshow(), NM_SHOWN);
    EXPECT_EQ(fakeout(), firstshown + secondshown);
    EXPECT_EQ(readfile(file), "");
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(ownflags(), 0);
    EXPECT_FALSE(nodemsgwaiting());
    // Nothing more waits: a second call shows nothing.
    EXPECT_EQ(nodemsgshow(), NM_NONE);
    EXPECT_EQ(fakeout(), "");
}

// Nothing to show: the flag is cleared all the same, and no file is made.
TEST_F(NodeMsgShowTest, NothingWaits)
{
    struct Case {
        const char *name;
        bool file;
    } cases[] = {{"no file", false}, {"an empty file", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NodeRecord own = tree.callerrecord();
        own.flags = NF_NODEMSG | NF_MARK_A;
        tree.writenodes({own, nodeonline(2), {}, {}});
        remove(file.c_str());
        if (c.file)
            writefile(file, "");
        EXPECT_EQ(nodemsgshow(), NM_NONE);
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(ownflags(), NF_MARK_A);
        EXPECT_EQ(exists(file), c.file);
    }
}

// The order that loses none: the flag is cleared under the record's lock
// before the file is opened, and the file is read and emptied as a writer
// (deny-all), before anything is shown. A message sent once the file is
// emptied (here as the file is closed, before the others are shown) stays in
// the file, and its sender sets the flag again.
void (*realclose)(int) = nullptr;
bool sentlater = false;
void closethensend(int h)
{
    realclose(h);
    if (!sentlater) {
        sentlater = true;
        nodemsgsend(1, "\aLater\r\n");
    }
}

TEST_F(NodeMsgShowTest, MessageSentMeanwhileStays)
{
    writefile(file, first + second);
    realclose = platform->close;
    sentlater = false;
    platform->close = closethensend;
    fake.files.clear();
    EXPECT_EQ(nodemsgshow(), NM_SHOWN);
    platform->close = realclose;
    EXPECT_TRUE(sentlater);
    EXPECT_EQ(fakeout(), firstshown + secondshown);
    EXPECT_EQ(readfile(file), "\aLater\r\n");
    EXPECT_EQ(ownflags(), NF_NODEMSG);

    std::vector<std::string> calls;
    for (const FileCall &c : fake.files) {
        std::string name = c.call;
        if (name == "open")
            name += c.path == tree.data + "MSGS\\N001.MSG"
                        ? ((c.flags & OF_DENYALL) ? " messages deny-all" : " messages")
                        : " other";
        if (name == "lock" || name == "open messages deny-all" || name == "truncate")
            calls.push_back(name);
    }
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "lock");
    EXPECT_EQ(calls[1], "open messages deny-all");
    EXPECT_EQ(calls[2], "truncate");
}

// The messages stay in the file when they cannot be shown or taken whole:
// the output lost, the record's lock refused, the file unreadable or not
// emptied, and the flag still tells that they wait. Each failure but the
// lost output is told.
TEST_F(NodeMsgShowTest, KeptWhenNotShown)
{
    struct Case {
        const char *name;
        std::function<void()> inject;
        NodeMsgResult result;
        std::string told;
        uint16_t flags;
    } cases[] = {
        {"the output is lost", [] { fake.linestatus = 0; }, NM_KEPT, "", NF_NODEMSG},
        {"the record cannot be read under its lock", [] { faultfail("pread", 1, EIO, true); }, NM_FAILED,
         "\aError unlocking and reading NODE.DAB\r\r\n", NF_NODEMSG},
        {"the file cannot be opened", [] { faultfail("open", 1, EIO); }, NM_FAILED,
         "\r\r\n\aError opening " + tree.data + "MSGS\\N001.MSG\r\r\n", NF_NODEMSG},
        {"the file cannot be read", [] { faultfail("read", 1, EIO); }, NM_FAILED,
         "\r\r\n\aError reading " + tree.data + "MSGS\\N001.MSG\r\r\n", NF_NODEMSG},
        {"the file cannot be emptied", [] { faultfail("ftruncate", 1, EIO); }, NM_FAILED,
         "\r\r\n\aError emptying " + tree.data + "MSGS\\N001.MSG\r\r\n", NF_NODEMSG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NodeRecord own = tree.callerrecord();
        own.flags = NF_NODEMSG;
        tree.writenodes({own, nodeonline(2), {}, {}});
        writefile(file, first);
        c.inject();
        EXPECT_EQ(nodemsgshow(), c.result);
        faultclear();
        fake.linestatus = 0x8000;
        EXPECT_EQ(fakeout(), c.told);
        EXPECT_EQ(readfile(file), first);
        EXPECT_EQ(ownflags(), c.flags);
    }
}

// The messages are shown whole, without the automatic pause: the file is
// already empty, so a limit met at a pause's key wait would lose the rest.
// A screen of three rows that they fill, with no key to come, shows them all
// and no prompt; the page count is the door's again afterwards.
TEST_F(NodeMsgShowTest, NoPauseWithinTheMessages)
{
    writefile(file, "one\r\ntwo\r\n\1rthree\1n\r\nfour\r\n");
    session.screenrows = 3;
    EXPECT_EQ(nodemsgshow(), NM_SHOWN);
    EXPECT_EQ(fakeout(), "one\r\r\ntwo\r\r\n" + E + "[31mthree" + E + "[0m\r\r\nfour\r\r\n");
    EXPECT_EQ(session.screenrows, 3);
    EXPECT_EQ(readfile(file), "");
}

}  // namespace
