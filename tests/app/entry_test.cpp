// The entry's reading of the user number, run in-process on the fake
// platform over a real BBS tree.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "app/request.h"
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Decimal in 32 bits, the low 16 taken as signed; 0 or less gives 1.
TEST(Entry, NotifyUser)
{
    struct Case {
        const char *arg;
        int16_t user;
    } cases[] = {
        {"0", 1},     {"-5", 1},      {"abc", 1}, {"", 1},          {"32768", 1},  {"65535", 1},      {"65536", 1},
        {"65543", 7}, {"  +12x", 12}, {"1", 1},   {"32767", 32767}, {"-65534", 2}, {"4294967298", 2},
    };
    DoorTree tree;
    // The door reads tarvo.req from its current directory: the tree's node
    // directory, which holds an empty one.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tree.node.c_str()), 0);
    for (const auto &c : cases) {
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        notifyuser = 0;
        std::string prog = "wendlow", arg = c.arg;
        char *argv[] = {&prog[0], &arg[0], nullptr};
        EXPECT_EQ(catchexit([&] { doormain(2, argv); }), 1) << c.arg;
        EXPECT_EQ(notifyuser, c.user) << '"' << c.arg << '"';
        platform->close(session.nodefile);
        fakeremove();
    }
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
