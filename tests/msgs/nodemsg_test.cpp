// Node messages: the node's message file and its NF_NODEMSG flag, on the fake
// platform over real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <wendlow/files.h>
#include <wendlow/msgs.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Record I/O on NODE.DAB per node, and the locks, from the fake's record of
// the file services' calls.
struct IoCount {
    // Both arrays are indexed by node number, 1 to 7; slot 0 takes what recnode can't place.
    int reads[8];
    int writes[8];
    int locks;
};

// Turns a byte offset in NODE.DAB into a node number counted from 1: offset 0 gives 1, offset
// NODERECSIZE gives 2. Node 8 and above give 0, which keeps the index inside IoCount's arrays.
int recnode(uint32_t offset)
{
    unsigned n = offset / NODERECSIZE + 1;
    return n < 8 ? static_cast<int>(n) : 0;
}

// Counts what the fake has recorded since fake.files was last cleared, so a test that loops clears
// it before each send.
IoCount iocount()
{
    IoCount io{};
    for (const auto &c : fakefiles("readat", session.nodefile))
        io.reads[recnode(c.offset)]++;
    for (const auto &c : fakefiles("writeat", session.nodefile))
        io.writes[recnode(c.offset)]++;
    // Unlike the reads and writes, locks aren't narrowed to the node file's handle or split by
    // node.
    io.locks = static_cast<int>(fakefiles("lock").size());
    return io;
}

// Writes one byte less than asked.
int64_t shortwrite(int h, const void *buf, size_t len)
{
    // The real write still runs, so all but the last byte reach the file. The test for 0 matters
    // because len is unsigned and 0 - 1 would wrap to a huge length.
    return posixplatform.write(h, buf, len > 0 ? len - 1 : 0);
}

// The fields that no test varies get values other than zero, so that a send which damaged them
// would show when the whole file is compared.
NodeRecord node(uint8_t status, uint16_t user, uint16_t flags)
{
    NodeRecord r{};
    r.status = status;
    r.activity = NA_EXTERNAL;
    r.user = user;
    r.speed = 9600;
    r.flags = flags;
    r.aux = 3;
    r.auxlong = 0x01020304;
    return r;
}

// recs mirrors what NODE.DAB should hold: a test sets the flag it expects there, then compares
// nodes() with expectednodes() byte for byte.
struct NodeMsgTest : ::testing::Test {
    DoorTree tree;
    std::vector<NodeRecord> recs;

    void SetUp() override
    {
        fakeinstall();
        recs = {node(NS_ONLINE, 1, 0), node(NS_ONLINE, 2, 0), node(NS_WAITCALL, 3, 0), node(NS_HIDDEN, 2, 0)};
        tree.writenodes(recs);
        strcpy(session.datadir, tree.data.c_str());
        session.nodecount = 4;
        session.thisnode = 1;
        ASSERT_GE(fakenodefile(tree.nodefile()), 0);
    }
    void TearDown() override { fakeremove(); }

    std::string nodes() const { return readfile(tree.nodefile()); }
    std::string expectednodes() const { return noderecbytes(recs); }
    // The path as the error messages print it, with a backslash before the file name.
    std::string dospath(const std::string &name) const { return tree.data + "MSGS\\" + name; }
};

TEST_F(NodeMsgTest, TextGoesToTheFileAndNodesInUseAreMarked)
{
    struct Case {
        const char *name;
        uint8_t status;
        uint16_t flags;
        bool marked;
    };
    const Case cases[] = {
        {"on line", NS_ONLINE, NF_DONTBUG, true},      {"hidden", NS_HIDDEN, NF_ANON, true},
        {"waiting for a call", NS_WAITCALL, 0, false}, {"logon prompt", NS_LOGONPROMPT, 0, false},
        {"offline", NS_OFFLINE, NF_USERMSG, false},    {"running an event", NS_RUNEVENT, 0, false},
    };
    for (const auto &c : cases) {
        recs[2] = node(c.status, 7, c.flags);
        tree.writenodes(recs);
        // Sends append, so the text of the case before would otherwise still be in the file.
        remove(tree.msgfile("N003.MSG").c_str());
        fake.files.clear();

        nodemsgsend(3, "\aHello there\r\n");
        const IoCount io = iocount();

        EXPECT_EQ(readfile(tree.msgfile("N003.MSG")), "\aHello there\r\n") << c.name;
        // Or-ed in, because flags such as NF_DONTBUG and NF_ANON must survive the marking.
        if (c.marked)
            recs[2].flags |= NF_NODEMSG;
        EXPECT_EQ(nodes(), expectednodes()) << c.name;
        // The single read that decides against marking takes no lock; marking costs a second read,
        // one lock and one write.
        EXPECT_EQ(io.reads[3], c.marked ? 2 : 1) << c.name;
        EXPECT_EQ(io.writes[3], c.marked ? 1 : 0) << c.name;
        EXPECT_EQ(io.locks, c.marked ? 1 : 0) << c.name;
        EXPECT_EQ(fakeout(), "") << c.name;
    }
}

TEST_F(NodeMsgTest, FlagAlreadySetIsReadOnceAndNotWritten)
{
    recs[1].flags = NF_NODEMSG | NF_USERMSG;
    tree.writenodes(recs);

    nodemsgsend(2, "x");
    const IoCount io = iocount();

    EXPECT_EQ(readfile(tree.msgfile("N002.MSG")), "x");
    EXPECT_EQ(io.reads[2], 1);
    EXPECT_EQ(io.writes[2], 0);
    EXPECT_EQ(io.locks, 0);
    EXPECT_EQ(nodes(), expectednodes());
}

TEST_F(NodeMsgTest, MessagesFollowEachOtherInOrder)
{
    nodemsgsend(4, "\aNode  1: first\r\n");
    nodemsgsend(4, "second");
    // A Ctrl-A code and a byte above 0x7F must reach the file unchanged.
    nodemsgsend(4, "\x01n\xE1third\r\n");
    const IoCount io = iocount();

    EXPECT_EQ(readfile(tree.msgfile("N004.MSG")), "\aNode  1: first\r\nsecond\x01n\xE1third\r\n");
    recs[3].flags |= NF_NODEMSG;
    EXPECT_EQ(nodes(), expectednodes());
    EXPECT_EQ(io.writes[4], 1);  // the later ones find the flag set
}

// An empty text isn't skipped: the file appears with no bytes and the node is flagged as for any
// other message.
TEST_F(NodeMsgTest, EmptyTextCreatesTheFileAndStillMarks)
{
    ASSERT_FALSE(exists(tree.msgfile("N002.MSG")));

    nodemsgsend(2, "");

    EXPECT_TRUE(exists(tree.msgfile("N002.MSG")));
    EXPECT_EQ(readfile(tree.msgfile("N002.MSG")), "");
    recs[1].flags |= NF_NODEMSG;
    EXPECT_EQ(nodes(), expectednodes());
}

TEST_F(NodeMsgTest, NumberWithMoreDigitsNamesTheFileWithThem)
{
    // The count is raised so that 123 is in range, though NODE.DAB still holds four records; only
    // the file's name and text are checked.
    session.nodecount = 200;
    nodemsgsend(123, "abc");
    EXPECT_EQ(readfile(tree.msgfile("N123.MSG")), "abc");
}

// With four nodes, 0 lies below the range and 5 and 260 above it. The file is named from the full
// number, padded to three digits.
TEST_F(NodeMsgTest, NodeWithoutARecordGetsTheTextButNoRecordIsTouched)
{
    // 260 as an 8-bit record number would be node 4.
    for (uint16_t n : {0, 5, 260}) {
        fake.files.clear();
        nodemsgsend(n, "m");
        const IoCount io = iocount();
        EXPECT_EQ(io.reads[0] + io.reads[1] + io.reads[2] + io.reads[3] + io.reads[4], 0) << n;
        EXPECT_EQ(io.locks, 0) << n;
    }
    EXPECT_EQ(readfile(tree.msgfile("N000.MSG")), "m");
    EXPECT_EQ(readfile(tree.msgfile("N005.MSG")), "m");
    EXPECT_EQ(readfile(tree.msgfile("N260.MSG")), "m");
    EXPECT_EQ(nodes(), expectednodes());
    EXPECT_EQ(fakeout(), "");
}

// Failures are plain messages on standard output: the output core's line,
// line count and break flag play no part.
TEST_F(NodeMsgTest, OpenFailureIsAPlainMessage)
{
    std::string msgs = tree.data + "MSGS";
    // With the directory gone, the append can't create the file. rmdir takes only an empty
    // directory, so this also shows that no message was there before.
    ASSERT_EQ(rmdir(msgs.c_str()), 0);
    for (bool brk : {false, true}) {
        fake.files.clear();
        // Copies 8 characters without a terminator; linelen alone says where the line ends.
        memcpy(termstate.linebuf, "Prompt: ", 8);
        termstate.linelen = 8;
        termstate.linecount = 5;
        session.breakflag = brk;

        nodemsgsend(2, "\aHello\r\n");
        const IoCount io = iocount();

        // The message's own CR LF goes out as CR CR LF, since each LF on standard output gains a
        // CR.
        EXPECT_EQ(fakeout(), "Couldn't open " + dospath("N002.MSG") + " for append\r\r\n") << brk;
        EXPECT_EQ(termstate.linelen, 8);
        EXPECT_EQ(std::string(termstate.linebuf, 8), "Prompt: ");
        EXPECT_EQ(termstate.linecount, 5);
        EXPECT_EQ(io.reads[2] + io.writes[2] + io.locks, 0);
    }
    EXPECT_EQ(nodes(), expectednodes());
}

TEST_F(NodeMsgTest, ShortWriteIsAPlainMessageAndLeavesTheRecord)
{
    platform->write = shortwrite;
    for (bool brk : {false, true}) {
        fake.files.clear();
        termstate.linelen = 3;
        termstate.linecount = 2;
        session.breakflag = brk;

        nodemsgsend(2, "\aHello\r\n");
        const IoCount io = iocount();

        // The count is the length asked for, not what was written: BEL, five letters, CR and LF
        // make 8, of which shortwrite passes on 7.
        EXPECT_EQ(fakeout(), "Error writing 8 bytes to " + dospath("N002.MSG") + "\r\r\n") << brk;
        EXPECT_EQ(termstate.linelen, 3);
        EXPECT_EQ(termstate.linecount, 2);
        // The record isn't even read after a failed write, so no node is flagged for a message it
        // can't find.
        EXPECT_EQ(io.reads[2] + io.writes[2] + io.locks, 0);
    }
    // The parts that reached the file are cut off again: it holds whole
    // messages only (here none).
    EXPECT_EQ(readfile(tree.msgfile("N002.MSG")), "");
    EXPECT_EQ(nodes(), expectednodes());
}

}  // namespace
