// The door at its page pause, as a process: standard input is a pipe kept
// open, and a three-row screen makes the banner itself pause right after its
// second line feed.
#include <gtest/gtest.h>

#include <string>
#include <time.h>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The pause prompt after the banner's bright-white-on-black text: the
// attribute is plain 7, so code _ sends nothing.
const std::string PROMPT = "\x1b[31m\x1b[1m[Hit a key] ";

std::string erase12()
{
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size()))
        n++;
    return n;
}

struct PauseTest : ::testing::Test {
    DoorTree tree;
    void SetUp() override
    {
        tree.xtrn.screenrows = 3;
        tree.writextrn();
    }
    // Waits for the first pause prompt; the output then ends with it.
    static void atpause(DoorProcess &door)
    {
        ASSERT_TRUE(door.waitfor("[Hit a key] ", 20)) << door.out;
        ASSERT_GE(door.out.size(), PROMPT.size());
        EXPECT_EQ(door.out.substr(door.out.size() - PROMPT.size()), PROMPT);
        EXPECT_EQ(door.out.substr(door.out.size() - PROMPT.size() - 2, 2), "\r\n");
        EXPECT_EQ(count(door.out, "\r\n"), 2u) << door.out;
    }
};

TEST_F(PauseTest, BannerPausesUntilAKeyComes)
{
    DoorProcess door(tree, dooroptions());
    atpause(door);
    if (HasFatalFailure())
        return;
    size_t before = door.out.size();
    EXPECT_FALSE(door.waitfor("\b", 0.5)) << "went on without a key";
    EXPECT_EQ(door.out.size(), before);

    door.send("x");
    // The prompt is erased, attribute 7 comes back, and the banner goes on
    // after the line feed that brought the pause.
    std::string after = erase12() + "\x1b[0m\x1b[35m\x1b[1mInforms";
    ASSERT_TRUE(door.waitfor("[Hit a key] " + after, 10)) << door.out;
    EXPECT_EQ(door.out.substr(before, after.size()), after);
}

TEST_F(PauseTest, TimeUpAtThePauseEndsWithExitCode0)
{
    tree.xtrn.timelimit = 0;
    tree.writextrn();
    DoorProcess door(tree, dooroptions());
    atpause(door);
    if (HasFatalFailure())
        return;
    size_t before = door.out.size();
    double start = nowsecs();
    EXPECT_EQ(door.wait(10), 0) << door.out;
    EXPECT_LT(nowsecs() - start, 4.0);
    // From bright red, codes _, r and h send nothing.
    EXPECT_EQ(door.out.substr(before), "\r\nTime's up.\r\n");
    EXPECT_EQ(door.err, "");
}

TEST_F(PauseTest, SysopIsNotLimited)
{
    tree.xtrn.timelimit = 0;
    tree.xtrn.seclevel = 90;
    tree.writextrn();
    DoorProcess door(tree, dooroptions());
    atpause(door);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(door.waitfor("Time's up", 2.0)) << door.out;
    EXPECT_GE(door.outfd, 0) << "the door ended";
}

TEST_F(PauseTest, ClosedInputOnARemoteSessionEndsSilently)
{
    tree.xtrn.comport = 1;
    tree.writextrn();
    DoorProcess door(tree, dooroptions());
    atpause(door);
    if (HasFatalFailure())
        return;
    std::string before = door.out;
    door.closeinput();
    double start = nowsecs();
    EXPECT_EQ(door.wait(10), 0);
    EXPECT_LT(nowsecs() - start, 2.0);
    EXPECT_EQ(door.out, before);
    EXPECT_EQ(door.err, "");
}

TEST_F(PauseTest, ClosedInputOnALocalSessionKeepsWaiting)
{
    DoorProcess door(tree, dooroptions());
    atpause(door);
    if (HasFatalFailure())
        return;
    door.closeinput();
    EXPECT_FALSE(door.waitfor("\b", 0.5)) << door.out;
    EXPECT_GE(door.outfd, 0) << "the door ended";
}

}  // namespace
