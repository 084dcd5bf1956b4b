// The POSIX clock, ticks and slice calls on the virtual clock, in UTC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <wendlow/testing/fake.h>
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

constexpr int64_t DAY = 86400LL * SEC;
constexpr int64_t MIDNIGHT = 20833LL * DAY;  // a midnight, UTC

struct ClockTest : ::testing::Test {
    std::string tz;
    void SetUp() override
    {
        const char *old = getenv("TZ");
        tz = old ? old : "";
        setenv("TZ", "UTC0", 1);
        tzset();
        fakeinstall();
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
        if (tz.empty())
            unsetenv("TZ");
        else
            setenv("TZ", tz.c_str(), 1);
        tzset();
    }
};

TEST_F(ClockTest, SecondsAndTicks)
{
    vclockinstall(MIDNIGHT + 10 * SEC + 999999999);
    EXPECT_EQ(posix_now(), MIDNIGHT / SEC + 10);
    EXPECT_EQ(posix_ticks(), 200u);  // 10.999 s at 1573040 ticks a day
    vclock.real = MIDNIGHT + DAY - 1;
    EXPECT_EQ(posix_ticks(), 1573039u);
    vclock.real = MIDNIGHT + DAY;
    EXPECT_EQ(posix_ticks(), 0u);
}

// Where ticks begin, to the nanosecond: 1573040 ticks share the day, so tick
// t begins at t * 86400e9 / 1573040 ns rounded up. The products reach 1.7e18
// near the end of the day, which 64-bit arithmetic holds on every processor.
TEST_F(ClockTest, TicksBeginWhereTheDayDividesIntoTicks)
{
    struct {
        uint32_t tick;
        int64_t start;  // ns after midnight
    } cases[] = {
        {1, 54925495},
        {2, 109850990},
        {1000, 54925494584},
        {786520, 43200000000000},   // noon
        {1573039, 86399945074506},  // the day's last tick
    };
    for (const auto &c : cases) {
        vclockinstall(MIDNIGHT + c.start - 1);
        EXPECT_EQ(posix_ticks(), c.tick - 1) << c.tick;
        vclock.real = MIDNIGHT + c.start;
        EXPECT_EQ(posix_ticks(), c.tick) << c.tick;
        // The slice call that follows sleeps to the start of the next tick.
        vclock.real = MIDNIGHT + c.start - 1;
        posix_ticks();
        posix_release();
        EXPECT_EQ(vclock.real, MIDNIGHT + c.start) << c.tick;
    }
}

// A process's ticks are the day's shifted by its phase: each begins the
// phase earlier, the slice call sleeps to where the shifted tick ends, and
// the last moments of the day are already the next day's first tick.
TEST_F(ClockTest, TicksShiftedByTheProcesssPhase)
{
    constexpr int64_t PHASE = 20000000;  // 20 ms of the tick's 54.9
    posixtickphase(PHASE);
    vclockinstall(MIDNIGHT + 54925495 - PHASE - 1);
    EXPECT_EQ(posix_ticks(), 0u);
    vclock.real += 1;
    EXPECT_EQ(posix_ticks(), 1u);
    vclock.real = MIDNIGHT + 10 * SEC;  // tick 182 of the day began at 9.9966 s
    EXPECT_EQ(posix_ticks(), 182u);
    posix_release();
    EXPECT_EQ(vclock.real, MIDNIGHT + 183 * DAY / 1573040 + 1 - PHASE) << "slept to the shifted end of the tick";
    vclock.real = MIDNIGHT + DAY - PHASE - 1;
    EXPECT_EQ(posix_ticks(), 1573039u);
    vclock.real += 1;
    EXPECT_EQ(posix_ticks(), 0u);
    posix_release();
    EXPECT_EQ(vclock.real, MIDNIGHT + DAY + 54925495 - PHASE);
}

// A fresh process takes its phase from its process ID: two processes, one
// forked after the other, sleep from the same instant to different ends of
// their ticks, each within one tick.
TEST_F(ClockTest, EachProcessHasItsOwnPhase)
{
    int64_t slept[2];
    for (int64_t &s : slept) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int status = inchild([&] {
            posixtickphase(-1);
            vclockinstall(MIDNIGHT + 10 * SEC);
            posix_ticks();
            posix_release();
            int64_t ns = vclock.real - (MIDNIGHT + 10 * SEC);
            if (write(fds[1], &ns, sizeof ns) != sizeof ns)
                _exit(1);
        });
        EXPECT_EQ(status, 0);
        ASSERT_EQ(read(fds[0], &s, sizeof s), static_cast<ssize_t>(sizeof s));
        close(fds[0]);
        close(fds[1]);
        EXPECT_GT(s, 0);
        EXPECT_LE(s, 54925495);
    }
    EXPECT_NE(slept[0], slept[1]);
}

// A child forked once its parent has read the ticks has another process ID,
// and so a phase of its own: from the same instant the two sleep to
// different ends of their ticks. A phase a test has set stays in the child.
TEST_F(ClockTest, AForkedChildTakesAPhaseOfItsOwn)
{
    struct {
        const char *name;
        int64_t phase;  // -1: the process's own
        bool differ;
    } cases[] = {
        {"the process's own", -1, true},
        {"one set", 20000000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixtickphase(c.phase);
        auto sleep = [] {
            vclockinstall(MIDNIGHT + 10 * SEC);
            posix_ticks();
            posix_release();
            return vclock.real - (MIDNIGHT + 10 * SEC);
        };
        int64_t parent = sleep();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int status = inchild([&] {
            int64_t ns = sleep();
            if (write(fds[1], &ns, sizeof ns) != sizeof ns)
                _exit(1);
        });
        EXPECT_EQ(status, 0);
        int64_t child = -1;
        ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        close(fds[0]);
        close(fds[1]);
        EXPECT_EQ(child != parent, c.differ) << parent << " " << child;
    }
}

// Each slice call sleeps until the tick last read is over, and a call made
// once it is over returns at once: two calls in one pass of a wait still
// wait one tick. A signal ends the sleep early.
TEST_F(ClockTest, SliceCallsSleepToTheEndOfTheTickLastRead)
{
    vclockinstall(MIDNIGHT + 10 * SEC);
    uint32_t t = posix_ticks();
    posix_release();
    EXPECT_EQ(vclock.sleeps, 1);
    EXPECT_EQ(posix_ticks(), t + 1);
    // It woke where the next tick begins, to the nanosecond.
    vclock.real -= 1;
    EXPECT_EQ(posix_ticks(), t);
    vclock.real += 1;
    // That tick is over: no sleep.
    posix_release();
    EXPECT_EQ(vclock.sleeps, 1);
    EXPECT_EQ(posix_ticks(), t + 1);
    posix_release();
    posix_release();
    posix_release();
    EXPECT_EQ(vclock.sleeps, 2);
    EXPECT_EQ(posix_ticks(), t + 2);

    // Across midnight the sleep ends at the tick that begins the day.
    vclock.real = MIDNIGHT + DAY - 1000;
    EXPECT_EQ(posix_ticks(), 1573039u);
    posix_release();
    EXPECT_EQ(vclock.real, MIDNIGHT + DAY);
}

// The clock stepped between the reading of the tick and the slice call: a
// step back leaves the sleep no longer than one tick (not until the clock
// has caught up with where the tick was over, an hour later for an hour
// back), and the wait that reads the ticks again sees them go back; a step
// forward past the tick's end sleeps not at all. Read at 10 s, the tick is
// over at 10.051365509 s.
TEST_F(ClockTest, AClockSteppedBeforeTheSliceCallSleepsAtMostATick)
{
    struct {
        const char *name;
        int64_t step;
        int64_t slept;  // ns of the monotonic clock
    } cases[] = {
        {"not stepped", 0, 51365509},
        {"a nanosecond back", -1, 51365510},
        {"an hour back", -3600 * SEC, 54925495},
        {"a day and a half back", -DAY - DAY / 2, 54925495},
        {"a second forward", SEC, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vclockinstall(MIDNIGHT + 10 * SEC);
        ASSERT_EQ(posix_ticks(), 182u);
        vclock.real += c.step;
        int64_t mono = vclock.mono;
        posix_release();
        EXPECT_EQ(vclock.mono - mono, c.slept);
    }
}

// Clocks past April 2262, whose nanoseconds since 1970 no longer fit in 64
// bits, up to the last second of 9999: the seconds and their date, the tick
// of the time of day, the slice call's sleep to the end of the tick and the
// key sleep to a second stay those of the clock read. Each clock is read at
// the last nanosecond of a day.
TEST_F(ClockTest, ClocksPastThe64BitsOfNanosecondsSince1970)
{
    struct {
        int64_t midnight;  // seconds since 1970
        int year, month, day, weekday;
    } cases[] = {
        {9223286400, 2262, 4, 11, 5},  // the day on which they run out, at 23:47:16.854775807
        {10413792000, 2300, 1, 1, 1},
        {32503680000, 3000, 1, 1, 3},
        {253402214400, 9999, 12, 31, 5},
    };
    StdPipe in(STDIN_FILENO), out(STDOUT_FILENO);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.year);
        vclockinstall(DAY - 1);
        vclock.epoch = c.midnight;
        posixclockreset();
        EXPECT_EQ(posix_now(), c.midnight + 86399);
        PlatTime t;
        posix_localtime(posix_now(), &t);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.weekday, c.weekday);
        EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 235959);

        EXPECT_EQ(posix_ticks(), 1573039u);
        posix_release();  // one nanosecond, to the tick that begins the next day
        EXPECT_EQ(vclock.real, DAY);
        EXPECT_EQ(posix_ticks(), 0u);

        posix_keysleep(c.midnight + 86400 + 5);
        EXPECT_EQ(vclock.real, DAY + 5 * SEC);
    }
}

// A second to wake at further from the clock than 64 bits of nanoseconds
// reach, either way: the key sleep ends at once for one long gone and lasts
// about 31 years at most for one to come, never a count that overflows.
TEST_F(ClockTest, KeySleepToASecondBeyondReach)
{
    StdPipe in(STDIN_FILENO), out(STDOUT_FILENO);
    vclockinstall(0);
    vclock.epoch = 253402214400;  // 9999-12-31
    posix_keysleep(INT64_MIN);
    EXPECT_EQ(vclock.real, 0);
    posix_keysleep(INT64_MAX);
    EXPECT_EQ(vclock.real, 1000000000 * SEC);
}

}  // namespace
