// waitms and giveslice on the fake tick count and, for the timer-interrupt
// path, on the real 55 ms timer of the POSIX tick hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/session.h"
#include "kit/start/init.h"
#include "kit/wait/wait.h"
#include "platform/platform.h"
#include "tests/support/fake.h"

namespace {

// ---- waitms on the tick count ------------------------------------------------

struct WaitTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        platform->setconsolebreak(breakhandler);
    }
    void TearDown() override { fakeremove(); }
};

struct TicksCase {
    uint16_t ms;
    uint32_t ticks;  // the wait ends at this tick after the one it began in
};

const TicksCase tickscases[] = {
    {0, 1},     {10, 1},     {11, 1},     {64, 1},     {65, 2},     {119, 2},
    {120, 3},   {174, 3},    {175, 4},    {30000, 546}, {30001, 546}, {65535, 546},
};

TEST_F(WaitTest, EndsAtTheTickForTheTime)
{
    for (const auto &c : tickscases) {
        SCOPED_TRACE(c.ms);
        fakeinstall();
        uint32_t first = 0, last = 0;
        fake.tickfn = [&] {
            uint32_t v = 9000 + static_cast<uint32_t>((fake.tickreads - 1) / 3);
            if (fake.tickreads == 1)
                first = v;
            last = v;
            return v;
        };
        waitms(c.ms);
        EXPECT_EQ(last - first, c.ticks);
        EXPECT_EQ(fake.breakhook, nullptr);
    }
}

// Tick counts read one after the other. Should the wait outlast the script, a
// break ends it, so that a fault shows as a wrong count instead of a hang.
void scriptticks(const std::vector<uint32_t> &script, long breakat = 0)
{
    fake.tickfn = [script, breakat] {
        size_t i = static_cast<size_t>(fake.tickreads - 1);
        if (fake.tickreads == breakat || i >= script.size())
            fakebreak();
        return script[i < script.size() ? i : script.size() - 1];
    };
}

struct ScriptCase {
    const char *name;
    uint16_t ms;
    std::vector<uint32_t> ticks;
    long reads;  // tick reads before the wait ends
};

const ScriptCase scriptcases[] = {
    // 120 ms wants three ticks: two before midnight, the fresh reading after
    // the reset, then one more.
    {"midnight keeps the ticks counted", 120, {1573038, 1573039, 0, 0, 1, 2, 3}, 6},
    {"midnight, a tick lost before the fresh reading", 120, {1573039, 0, 1, 2, 3, 4}, 6},
    // 30000 ms wants 546 ticks: jumps of 126 count as time.
    {"jumps of 126 are counted", 30000, {1000, 1126, 1252, 1378, 1504, 1504, 1545, 1546}, 8},
    {"jump of 127 ends it", 30000, {1000, 1126, 1253, 1254}, 3},
    {"jump of 200 ends it", 30000, {1000, 1000, 1200, 1201}, 3},
};

TEST_F(WaitTest, MidnightAndJumps)
{
    for (const auto &c : scriptcases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        platform->setconsolebreak(breakhandler);
        scriptticks(c.ticks);
        waitms(c.ms);
        EXPECT_EQ(fake.tickreads, c.reads);
        EXPECT_EQ(session.breakflag, 0);
    }
}

// A break in the middle of a wait ends it before the next tick read, reaches
// the session's break handler, and the wait's hook is gone afterwards.
TEST_F(WaitTest, BreakEndsItAndReachesTheBreakHandler)
{
    scriptticks({100, 100, 100, 100, 100, 100}, 3);
    waitms(30000);
    EXPECT_EQ(fake.tickreads, 3);
    EXPECT_EQ(session.breakflag, 1);
    EXPECT_EQ(fake.breakhook, nullptr);

    session.breakflag = 0;
    fakebreak();
    EXPECT_EQ(session.breakflag, 1);
}

struct SliceCase {
    uint16_t mtversion;
    uint16_t slicemode;
    long slices, mpx, idle;
};

// Three passes (the tick changes at the third read after the start).
const SliceCase slicecases[] = {
    {0x0100, 0, 3, 0, 0},  {0x0100, 2, 3, 0, 0}, {0x0100, 3, 3, 0, 3}, {0, 0, 0, 0, 0},
    {0, 1, 0, 0, 3},       {0, 2, 0, 3, 0},      {0, 3, 0, 3, 3},      {0, 0xFF00, 0, 0, 0},
};

TEST_F(WaitTest, GivesTimeAwayInEveryPass)
{
    for (const auto &c : slicecases) {
        SCOPED_TRACE(std::to_string(c.mtversion) + " " + std::to_string(c.slicemode));
        fakeinstall();
        fake.mtversion = c.mtversion;
        session.multitasker = 0;  // the wait probes for itself
        session.slicemode = c.slicemode;
        scriptticks({500, 500, 500, 501});
        waitms(0);
        EXPECT_EQ(fake.probes, 1);
        EXPECT_EQ(fake.tickreads, 4);
        EXPECT_EQ(fake.slices, c.slices);
        EXPECT_EQ(fake.keyslices, 0);
        EXPECT_EQ(fake.mpxcalls, c.mpx);
        EXPECT_EQ(fake.idlecalls, c.idle);
    }
}

TEST_F(WaitTest, GiveSliceIsOneKeyWaitSlice)
{
    giveslice();
    EXPECT_EQ(fake.slices, 1);
    EXPECT_EQ(fake.keyslices, 1);
    EXPECT_EQ(fake.mpxcalls + fake.idlecalls + fake.tickreads, 0);
}

// ---- waitms on the timer interrupt ---------------------------------------------

// The POSIX tick hook runs on a real 55 ms SIGALRM timer; this hook sits in
// front of the wait's own, counts the ticks and may deliver a break.
volatile HookFn waithook = nullptr;
volatile int tickcalls = 0;
int breakattick = 0;
int callsatremoval = -1;

void counthook()
{
    tickcalls = tickcalls + 1;
    if (tickcalls == breakattick)
        fakebreak();
    HookFn h = waithook;
    if (h)
        h();
}

HookFn spysettickhook(HookFn hook)
{
    HookFn old = waithook;
    if (!hook)
        callsatremoval = tickcalls;
    waithook = hook;
    posixplatform.settickhook(hook ? counthook : nullptr);
    return old;
}

struct TimerWaitTest : WaitTest {
    void SetUp() override
    {
        WaitTest::SetUp();
        fake.cpu386 = false;
        fake.mtversion = 0x0100;
        session.slicemode = 3;
        tickcalls = 0;
        breakattick = 0;
        callsatremoval = -1;
        waithook = nullptr;
        platform->settickhook = spysettickhook;
    }
};

TEST_F(TimerWaitTest, LastsWaitticksPlusOneTicksAndOnlySpins)
{
    waitms(120);  // two ticks to wait: ends at the third
    EXPECT_EQ(callsatremoval, 3);
    EXPECT_EQ(waithook, nullptr);
    EXPECT_EQ(fake.tickreads + fake.slices + fake.mpxcalls + fake.idlecalls + fake.probes, 0);
    EXPECT_EQ(fake.breakhook, nullptr);
}

TEST_F(TimerWaitTest, BreakEndsIt)
{
    breakattick = 2;
    waitms(30000);
    EXPECT_EQ(callsatremoval, 2);
    EXPECT_EQ(session.breakflag, 1);
    EXPECT_EQ(fake.breakhook, nullptr);
}

}  // namespace
