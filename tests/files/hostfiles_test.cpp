// Under a drop file other than XTRN.DAT the host's own shared files are not
// there: every call that needs them gives its "not available on this host"
// result at once, shows nothing and touches no file, even where a tree with
// those very files lies where the session's directories point.
#include <gtest/gtest.h>

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/msgs.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct HostFilesTest : ::testing::Test {
    BbsTree tree;

    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        Session &s = session;
        strcpy(s.ctrldir, tree.ctrl.c_str());
        strcpy(s.datadir, tree.data.c_str());
        s.nodecount = 4;
        s.thisnode = 1;
        s.namelen = 25;
        ASSERT_GE(fakenodefile(tree.nodefile()), 0);
        tree.writenodes({tree.callerrecord(), nodeonline(2), {}, {}});
        s.dropformat = DF_DOOR32;
        fakeout();
        fake.files.clear();
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(HostFilesTest, EveryCallOnTheHostsFilesIsNotAvailable)
{
    std::string nodes = readfile(tree.nodefile());
    NodeRecord rec = nodeonline(9);
    EXPECT_FALSE(noderead(2, &rec, 1));
    EXPECT_EQ(rec.user, 9) << "the record is left as it was";
    nodewrite(2, nodeonline(3));
    nodesetflag(2, NF_USERMSG);
    EXPECT_EQ(nodelist(true), 0);
    EXPECT_EQ(session.lastnode, 0);
    EXPECT_STREQ(username(1), "UNKNOWN USER");
    usermsgsend(1, "text");
    nodemsgsend(2, "text");
    NodeRecord own = tree.callerrecord();
    own.flags = NF_NODEMSG;
    tree.writenodes({own, nodeonline(2), {}, {}});
    writefile(tree.nodemsgfile(1), "\aWaiting\r\n");
    nodes = readfile(tree.nodefile());
    EXPECT_FALSE(nodemsgwaiting());
    EXPECT_EQ(nodemsgshow(), NM_NOHOST);
    EXPECT_EQ(readfile(tree.nodemsgfile(1)), "\aWaiting\r\n");
    fakekeys("2\rHello\r");
    nodemsgprompt();
    EXPECT_EQ(keyread(), '2') << "the dialog took no key";

    EXPECT_TRUE(fake.files.empty());
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(readfile(tree.nodefile()), nodes);
    EXPECT_FALSE(exists(tree.usermsgfile(1)));
    EXPECT_FALSE(exists(tree.nodemsgfile(2)));
}

// No hot key dialog is installed: the node list and the node messages need
// the host's files.
TEST_F(HostFilesTest, NoHotKeysOfTheHost)
{
    hotkeydefaults();
    EXPECT_EQ(hotkeyfind(HK_NODELIST), nullptr);
    EXPECT_EQ(hotkeyfind(HK_NODEMSG), nullptr);
    EXPECT_EQ(hotkeyfind(HK_NODEMSG2), nullptr);
    session.dropformat = DF_XTRN;
    hotkeydefaults();
    EXPECT_NE(hotkeyfind(HK_NODELIST), nullptr);
    EXPECT_NE(hotkeyfind(HK_NODEMSG), nullptr);
}

}  // namespace
