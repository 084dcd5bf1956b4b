// The door's start-up as a process: each failure ends it with its message,
// byte for byte, and exit code 1; a good start deletes INTRSBBS.DAT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct FailCase {
    const char *name;
    std::function<void(BbsTree &)> make;
    std::function<std::string(const BbsTree &)> out;
};

const FailCase failcases[] = {
    {"XTRN.DAT missing", [](BbsTree &t) { unlink((t.node + "XTRN.DAT").c_str()); },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }},
    {"XTRN.DAT a directory",
     [](BbsTree &t) {
         unlink((t.node + "XTRN.DAT").c_str());
         makedirs(t.node + "XTRN.DAT");
     },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }},
    // Through the output core, after the start-up's attribute reset.
    {"NODE.DAB missing", [](BbsTree &t) { unlink(t.nodefile().c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }},
    {"NODE.DAB missing, terminal without ANSI",
     [](BbsTree &t) {
         unlink(t.nodefile().c_str());
         t.xtrn.term = "N";
         t.writextrn();
     },
     [](const BbsTree &t) { return "\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }},
    {"USER/NAME.DAT missing", [](BbsTree &t) { unlink((t.data + "USER/NAME.DAT").c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }},
    {"USER/NAME.DAT a directory",
     [](BbsTree &t) {
         unlink((t.data + "USER/NAME.DAT").c_str());
         makedirs(t.data + "USER/NAME.DAT");
     },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }},
};

TEST(StartupE2E, FailuresEndWithTheirMessageAndCodeOne)
{
    for (const auto &c : failcases) {
        SCOPED_TRACE(c.name);
        DoorTree tree;
        c.make(tree);
        DoorRun run = rundoor(tree, dooroptions());
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.out(tree));
        EXPECT_EQ(run.err, "");
    }
}

// INTRSBBS.DAT is there but the door may not read it. Root reads any file,
// so as root the door runs as nobody over a tree that nobody can read.
TEST(StartupE2E, UnreadableIntrsbbs)
{
    DoorTree tree;
    std::string intrs = tree.node + "INTRSBBS.DAT";
    writefile(intrs, "5678\r\n");
    ASSERT_EQ(chmod(intrs.c_str(), 0), 0);
    int uid = -1;
    if (geteuid() == 0) {
        uid = 65534;
        ASSERT_EQ(chmod(tree.dir.path.c_str(), 0755), 0);
    }
    DoorOptions o = dooroptions();
    o.uid = uid;
    DoorRun run = rundoor(tree, o);
    if (run.code == 126 || run.code == 127)
        GTEST_SKIP() << "cannot run the door as user " << uid;
    if (run.out.find("XTRN.DAT") != std::string::npos)
        GTEST_SKIP() << "the tree is out of reach of user " << uid << ": " << run.out;
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Can't open " + intrs + "\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(exists(intrs));
}

// A good start: INTRSBBS.DAT serves one run and is gone afterwards; one that
// is not an ordinary file counts as absent and stays.
TEST(StartupE2E, IntrsbbsServesOneRun)
{
    DoorTree tree;
    std::string intrs = tree.node + "INTRSBBS.DAT";
    writefile(intrs, "305419896\r\n");
    DoorRun run = rundoor(tree, dooroptions());
    EXPECT_EQ(run.code, 1);  // the request file was read to its end
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.compare(0, 4, "\x1b[0m"), 0);
    EXPECT_EQ(run.out.find("Error"), std::string::npos);
    EXPECT_FALSE(exists(intrs));

    makedirs(intrs);
    run = rundoor(tree, dooroptions());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Can't"), std::string::npos);
    EXPECT_TRUE(exists(intrs));
}

}  // namespace
