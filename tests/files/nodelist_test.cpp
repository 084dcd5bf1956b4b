// The active-node listing over a real NODE.DAB and USER/NAME.DAT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

NodeRecord waiting()
{
    return NodeRecord{NS_WAITCALL, 0, 0, 0, 0, 0, 0, 0};
}

NodeRecord online(uint16_t user, uint8_t activity = NA_MAINMENU, uint8_t status = NS_ONLINE)
{
    return NodeRecord{status, 0, activity, user, 0, 0, 0, 0};
}

const char nobody[] = "No other active nodes.\r\r\n";
const char readerror[] = "\aError unlocking and reading NODE.DAB\r\r\n";

// The terminal takes no ANSI here, so the lines are their plain text; the
// attributes of a line are the status line's own business.
struct NodelistTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        fakeinstall();
        makedirs(dir / "USER");
        names(namerecord("Ada Quill") + namerecord("Night Owl") + namerecord("Demo Caller"));
        snprintf(session.datadir, sizeof session.datadir, "%s/", dir.path.c_str());
        session.namelen = 25;
        session.thisnode = 1;
        session.seclevel = 50;
        session.nodefile = -1;
    }
    void TearDown() override { fakeremove(); }
    void names(const std::string &bytes) { writefile(dir / "USER/NAME.DAT", bytes); }
    // Writes NODE.DAB and opens it as the start-up does; nodecount is the
    // number of records unless given.
    void nodes(const std::vector<NodeRecord> &recs, int nodecount = -1)
    {
        writefile(dir / "NODE.DAB", noderecbytes(recs));
        ASSERT_GE(fakenodefile(dir / "NODE.DAB"), 0);
        session.nodecount = static_cast<uint8_t>(nodecount < 0 ? recs.size() : nodecount);
    }
};

TEST_F(NodelistTest, OneNode)
{
    nodes({online(3)});
    EXPECT_EQ(nodelist(false), 0);
    EXPECT_EQ(fakeout(), std::string("\r\n") + nobody);
    EXPECT_EQ(nodelist(true), 0);
    EXPECT_EQ(fakeout(), std::string("\r\nNode  1: Demo Caller at main menu locally\r\n") + nobody);
    EXPECT_EQ(session.lastnode, 0);
}

// This node's line is shown whatever its status and never counts; nodes that
// are not on line are never shown.
TEST_F(NodelistTest, NoneActive)
{
    NodeRecord offline{NS_OFFLINE, 0, 0, 2, 0, 0, 0, 0};
    NodeRecord hidden = online(2, NA_MAINMENU, NS_HIDDEN);
    NodeRecord odd{10, 0, 0, 2, 0, 0, 0, 0};
    nodes({waiting(), offline, hidden, odd, online(0, NA_MAINMENU, NS_APPLYING)});
    EXPECT_EQ(nodelist(false), 0);
    EXPECT_EQ(fakeout(), std::string("\r\n") + nobody);
    EXPECT_EQ(nodelist(true), 0);
    EXPECT_EQ(fakeout(), std::string("\r\nNode  1: Waiting for call\r\n") + nobody);
    EXPECT_EQ(session.lastnode, 0);
}

TEST_F(NodelistTest, NobodyResetsTheAttribute)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    termstate.curattr = 7;
    nodes({waiting(), waiting()});
    nodelist(true);
    EXPECT_EQ(fakeout(), "\r\n\x1b[1mNode  1: \x1b[0m\x1b[32mWaiting for call\r\n\x1b[0mNo other active nodes.\r\r\n");
    EXPECT_EQ(termstate.curattr, 7);
}

const char twoandfour[] =
    "\r\n"
    "Node  2: Ada Quill reading mail locally\r\n"
    "Node  4: Night Owl uploading locally\r\n";

TEST_F(NodelistTest, TwoActiveSetLastnode)
{
    nodes({online(3), online(1, NA_READMAIL), waiting(), online(2, NA_UPLOAD), waiting()});
    EXPECT_EQ(nodelist(false), 2);
    EXPECT_EQ(fakeout(), twoandfour);
    EXPECT_EQ(session.lastnode, 2);
}

TEST_F(NodelistTest, LastnodeIsKept)
{
    nodes({online(3), online(1, NA_READMAIL), waiting(), online(2, NA_UPLOAD), waiting()});
    session.lastnode = 5;
    EXPECT_EQ(nodelist(false), 2);
    EXPECT_EQ(fakeout(), twoandfour);
    EXPECT_EQ(session.lastnode, 5);
}

TEST_F(NodelistTest, OwnLineAmongOthers)
{
    session.thisnode = 2;
    nodes({waiting(), online(3), waiting(), online(2, NA_UPLOAD)});
    EXPECT_EQ(nodelist(true), 1);
    EXPECT_EQ(fakeout(),
              "\r\nNode  2: Demo Caller at main menu locally\r\n"
              "Node  4: Night Owl uploading locally\r\n");
    EXPECT_EQ(session.lastnode, 4);
}

TEST_F(NodelistTest, HiddenNodes)
{
    nodes({online(3), waiting(), online(1, NA_SYSOPWORK, NS_HIDDEN)});
    session.seclevel = 90;
    EXPECT_EQ(nodelist(false), 1);
    EXPECT_EQ(fakeout(), "\r\nNode  3: Ada Quill performing sysop activities locally [Q]\r\n");
    EXPECT_EQ(session.lastnode, 3);

    session.lastnode = 0;
    session.seclevel = 89;
    EXPECT_EQ(nodelist(false), 0);
    EXPECT_EQ(fakeout(), std::string("\r\n") + nobody);
    EXPECT_EQ(session.lastnode, 0);
}

// Broken files never end the listing: each failure shows its message and the
// listing goes on with the next node.
TEST_F(NodelistTest, NodeFileShorterThanNodecount)
{
    nodes({online(3), online(1)}, 4);
    EXPECT_EQ(nodelist(true), 1);
    EXPECT_EQ(fakeout(), std::string("\r\nNode  1: Demo Caller at main menu locally\r\n"
                                     "Node  2: Ada Quill at main menu locally\r\n") +
                             readerror + readerror);
}

// Node 2's record cannot be read at all; node 3 is still listed.
int64_t failsnode2(int h, uint32_t offset, void *buf, size_t len)
{
    if (offset == 15)
        return -1;
    return posixplatform.readat(h, offset, buf, len);
}

TEST_F(NodelistTest, UnreadableRecordIsSkipped)
{
    nodes({online(3), online(1), online(2)});
    platform->readat = failsnode2;
    session.lastnode = 0;
    EXPECT_EQ(nodelist(false), 1);
    EXPECT_EQ(fakeout(), std::string("\r\n") + readerror + "Node  3: Night Owl at main menu locally\r\n");
    EXPECT_EQ(session.lastnode, 3);
}

// A Ctrl-C at the listing's pause breaks off the rest of the listing: no bare
// line ends, and no pause whose prompt would not show; the count and lastnode
// come out as without the break.
TEST_F(NodelistTest, BreakAtThePauseEndsTheListing)
{
    session.screenrows = 4;
    nodes({online(3), online(1), online(2), online(1), online(2), online(1), online(2)});
    fakekeys("\x03");
    uint16_t n = 0;
    EXPECT_EQ(catchexit([&] { n = nodelist(false); }), -1);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(session.lastnode, 2);
    EXPECT_EQ(fakeout(),
              "\r\nNode  2: Ada Quill at main menu locally\r\n"
              "Node  3: Night Owl at main menu locally\r\n"
              "[Hit a key] ");
}

TEST_F(NodelistTest, EmptyNameFile)
{
    names("");
    nodes({online(3), online(1)});
    EXPECT_EQ(nodelist(true), 1);
    EXPECT_EQ(fakeout(),
              "\r\nNode  1: UNKNOWN USER at main menu locally\r\n"
              "Node  2: UNKNOWN USER at main menu locally\r\n");
}

TEST_F(NodelistTest, NameFileCutInARecord)
{
    names(namerecord("Ada Quill") + "Nig");
    nodes({online(3), online(1), online(2)});
    EXPECT_EQ(nodelist(true), 2);
    EXPECT_EQ(fakeout(),
              "\r\nNode  1: UNKNOWN USER at main menu locally\r\n"
              "Node  2: Ada Quill at main menu locally\r\n"
              "Node  3: Nig at main menu locally\r\n");
}

TEST_F(NodelistTest, MissingNameFile)
{
    remove((dir.path + "/USER/NAME.DAT").c_str());
    nodes({waiting(), online(2)});
    EXPECT_EQ(nodelist(false), 1);
    EXPECT_EQ(fakeout(), "\r\nNode  2: \ausername: couldn't open " + dir.path +
                             "/USER\\NAME.DAT\r\r\nUNKNOWN USER at main menu locally\r\n");
}

}  // namespace
