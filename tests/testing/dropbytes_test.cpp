// The harness's writers of the other hosts' drop files: the bytes of each as
// such a host writes them, and the kit's readers find the caller there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// A caller with a name of two words and a time of no whole minutes.
Xtrn annother()
{
    Xtrn x;
    x.uname = "Ann Other";
    x.usernum = 7;
    x.seclevel = 60;
    x.timelimit = 2730;
    x.thisnode = 3;
    return x;
}

TEST(DropBytes, EachFormatAsItsHostWritesIt)
{
    Xtrn x = annother();
    x.screenrows = 30;
    EXPECT_EQ(dropbytes(x, DF_DOOR32),
              "0\r\n0\r\n38400\r\nTest BBS 1.0\r\n7\r\nAnn Other\r\nAnn Other\r\n60\r\n45\r\n"
              "1\r\n3\r\n");
    EXPECT_EQ(dropbytes(x, DF_DORINFO),
              "Test BBS\r\nThe\r\nSysop\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nAnn\r\nOther\r\n"
              "Local\r\n1\r\n60\r\n45\r\n-1\r\n");
    std::string chain = dropbytes(x, DF_CHAIN);
    std::string head = "7\r\nAnn Other\r\nAnn Other\r\n\r\n30\r\nM\r\n0\r\n01/01/27\r\n80\r\n";
    EXPECT_EQ(chain.substr(0, head.size()), head);
    EXPECT_NE(chain.find("\r\n0\r\n    2730.00\r\ngfiles/\r\n"), std::string::npos);
    EXPECT_EQ(dropbytes(x, DF_XTRN), x.text());
    std::string doorsys = dropbytes(x, DF_DOORSYS);
    size_t lines = 0;
    for (char c : doorsys)
        lines += c == '\n';
    EXPECT_EQ(lines, 52u);
    EXPECT_EQ(doorsys.substr(0, 17), "COM0:\r\n38400\r\n8\r\n");

    struct Name {
        uint8_t format;
        int node;
        const char *name;
    } names[] = {
        {DF_XTRN, 1, "XTRN.DAT"},        {DF_DOOR32, 1, "DOOR32.SYS"},     {DF_DOORSYS, 1, "DOOR.SYS"},
        {DF_DORINFO, 4, "DORINFO4.DEF"}, {DF_DORINFO, 12, "DORINFO1.DEF"}, {DF_CHAIN, 1, "CHAIN.TXT"},
    };
    for (const auto &n : names)
        EXPECT_EQ(dropfilename(n.format, n.node), n.name);
}

TEST(DropBytes, TheKitReadsTheCallerFromEach)
{
    TempDir dir;
    Xtrn x = annother();
    x.comport = 1;
    fakeinstall();
    for (uint8_t f : {DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN}) {
        std::string path = dir / dropfilename(f, 3);
        writefile(path, dropbytes(x, f));
        char err[400];
        memset(&session, 0, sizeof session);
        ASSERT_TRUE(dropread(path.c_str(), f, 0, false, err, sizeof err)) << err;
        EXPECT_STREQ(session.uname, "Ann Other") << path;
        EXPECT_EQ(session.seclevel, 60) << path;
        EXPECT_EQ(session.thisnode, f == DF_CHAIN ? 1 : 3) << path;
        EXPECT_EQ(session.usernum, f == DF_DORINFO ? 0 : 7) << path;
        EXPECT_EQ(timeleft(), f == DF_CHAIN || f == DF_DOORSYS ? 2730u : 2700u) << path;
        EXPECT_EQ(session.termflags, TERM_ANSI | TERM_COLOR) << path;
        EXPECT_EQ(session.comport, 1) << path;
    }
    fakeremove();
}

// A door on doorbegin started in the test process under each host's drop
// file of the tree: the caller of the tree, the door's own arguments after
// the kit's options, and the host's files only under XTRN.DAT.
TEST(DropBytes, FakeBeginUnderEachDropFile)
{
    BbsTree tree;
    tree.xtrn.uname = "Begun Caller";
    for (uint8_t f : {DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN, DF_XTRN}) {
        tree.writedropfile(f);
        int first = 0;
        ASSERT_EQ(fakebegin(tree, {"-L", "7"}, 2, nullptr, &first), -1) << fakeout();
        EXPECT_EQ(fakeout(), "\x1b[0m");
        EXPECT_EQ(first, 2);
        EXPECT_STREQ(fakeargv()[first], "7");
        EXPECT_STREQ(session.uname, "Begun Caller");
        EXPECT_EQ(session.dropformat, f);
        EXPECT_EQ(hostfiles(), f == DF_XTRN);
        EXPECT_EQ(session.comport, 0);
        EXPECT_EQ(exists(tree.node + "XTRN.DAT"), f == DF_XTRN);
        fakeremove();
    }
}

}  // namespace
