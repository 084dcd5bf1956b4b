// The fake platform's millisecond clock and its timed key sleep, which
// keyreadms's timeout runs on.
#include <gtest/gtest.h>

#include <vector>

#include <wendlow/platform.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct KeyReadTest : ::testing::Test {
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

// The fake's own millisecond clock and sleep: the clock reads the fake
// clock in milliseconds; the sleep is counted and recorded, and with
// sleeptowake moves the clock to whichever comes first of its second, its
// millisecond and the next key.
TEST_F(KeyReadTest, FakeMillisecondClockAndSleep)
{
    fake.clock = 1000;
    fake.clockms = 250;
    EXPECT_EQ(platform->msclock(), 1000250);

    platform->keysleepms(1005, 1002000);
    EXPECT_EQ(platform->msclock(), 1000250);  // without sleeptowake nothing moves
    fake.sleeptowake = true;
    const struct {
        int64_t wakeat, wakems, keyat;  // keyat -1: none
        int64_t after;
    } cases[] = {
        {1005, 1002000, -1, 1002000},
        {1003, 1009000, -1, 1003000},
        {1010, 1008500, 1004, 1004000},
        {1010, 1000000, -1, 1004000},  // a time that has passed: no move
        {1010, -1, -1, 1010000},       // no millisecond deadline
    };
    for (const auto &c : cases) {
        fake.keys.clear();
        if (c.keyat >= 0)
            fakekeys("k", c.keyat);
        platform->keysleepms(c.wakeat, c.wakems);
        EXPECT_EQ(platform->msclock(), c.after) << c.wakeat << " " << c.wakems;
    }
    EXPECT_EQ(fake.keyslices, 6);
    EXPECT_EQ(fake.wakemss, (std::vector<int64_t>{1002000, 1002000, 1009000, 1008500, 1000000, -1}));
}

}  // namespace
