// The entry's reading of the user number, run in-process on the fake
// platform over a real BBS tree.
#include <gtest/gtest.h>

#include <string>

#include "app/request.h"
#include "kit/session/session.h"
#include "tests/support/fake.h"
#include "tests/support/tree.h"

namespace {

// Decimal in 32 bits, the low 16 taken as signed; 0 or less gives 1.
TEST(Entry, NotifyUser)
{
    struct Case {
        const char *arg;
        int16_t user;
    } cases[] = {
        {"0", 1}, {"-5", 1}, {"abc", 1}, {"", 1}, {"32768", 1}, {"65535", 1}, {"65536", 1},
        {"65543", 7}, {"  +12x", 12}, {"1", 1}, {"32767", 32767}, {"-65534", 2}, {"4294967298", 2},
    };
    BbsTree tree;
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
}

}  // namespace
