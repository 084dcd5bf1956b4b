// The hot-key table: a door's own keys run in the same frame as the kit's,
// a key can be replaced or removed, and the table refuses what it cannot hold.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

int calls = 0;

void tellhello()
{
    calls++;
    termputs("hello");
}

void nestedkeywait()
{
    calls++;
    keywait(0);
}

struct HotKeysTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        fakelimits();
        calls = 0;
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(HotKeysTest, DefaultsAreTheKitsThreeKeys)
{
    EXPECT_NE(hotkeyfind(HK_NODELIST), nullptr);
    EXPECT_NE(hotkeyfind(HK_NODEMSG), nullptr);
    EXPECT_EQ(hotkeyfind(HK_NODEMSG), hotkeyfind(HK_NODEMSG2));
    EXPECT_EQ(hotkeyfind('a'), nullptr);

    // Putting the defaults back takes a door's own keys away.
    ASSERT_TRUE(hotkeyset('a', tellhello, 0));
    ASSERT_TRUE(hotkeyset(HK_NODELIST, nullptr, 0));
    hotkeydefaults();
    EXPECT_EQ(hotkeyfind('a'), nullptr);
    EXPECT_NE(hotkeyfind(HK_NODELIST), nullptr);
}

TEST_F(HotKeysTest, AddedKeyRunsInTheFrameAndTheWaitGoesOn)
{
    ASSERT_TRUE(hotkeyset(0x07, tellhello, 0));
    termputs("Prompt: ");
    fakekeys("\x07x");
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fakeout(), "Prompt: \r\nhello\r\nPrompt: ");
}

TEST_F(HotKeysTest, ReplacedKeyRunsTheNewDialogAndRemovedKeyIsTyped)
{
    ASSERT_TRUE(hotkeyset(HK_NODELIST, tellhello, 0));
    fakekeys("\x15");
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fakeout(), "\r\nhello\r\n");

    ASSERT_TRUE(hotkeyset(HK_NODELIST, nullptr, 0));
    EXPECT_EQ(hotkeyfind(HK_NODELIST), nullptr);
    fakekeys("\x15");
    EXPECT_EQ(keypoll(), 0x15);
    EXPECT_EQ(calls, 1);
}

TEST_F(HotKeysTest, AloneKeyDoesNothingInsideAnAloneDialog)
{
    ASSERT_TRUE(hotkeyset('!', nestedkeywait, HKF_ALONE));
    // Inside the dialog '!' does nothing and 'y' ends its key wait.
    fakekeys("!!yz");
    EXPECT_EQ(keywait(0), 'z');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.inhotkey, 0);
}

TEST_F(HotKeysTest, RefusesKeyZeroAndAFullTable)
{
    EXPECT_FALSE(hotkeyset(0, tellhello, 0));
    hotkeyclear();
    for (int i = 0; i < HOTKEYMAX; i++)
        ASSERT_TRUE(hotkeyset(static_cast<uint8_t>('A' + i), tellhello, 0));
    EXPECT_FALSE(hotkeyset('z', tellhello, 0));
    // Replacing a key of a full table still works.
    EXPECT_TRUE(hotkeyset('A', nestedkeywait, 0));
    EXPECT_EQ(hotkeyfind('A'), nestedkeywait);
}

}  // namespace
