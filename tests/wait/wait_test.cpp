// waitms and giveslice on the fake tick count, on the POSIX slice calls over
// the virtual clock and, for the timer-interrupt path, on the real timer of
// the POSIX tick hook (which needs a signal that comes while the wait spins;
// made fast); and the flush that comes before every wait.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/wait/wait.h"
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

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
    {0, 1},   {10, 1},  {11, 1},  {64, 1},      {65, 2},      {119, 2},
    {120, 3}, {174, 3}, {175, 4}, {30000, 546}, {30001, 546}, {65535, 546},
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
    {0x0100, 0, 3, 0, 0}, {0x0100, 2, 3, 0, 0}, {0x0100, 3, 3, 0, 3}, {0, 0, 0, 0, 0},
    {0, 1, 0, 0, 3},      {0, 2, 0, 3, 0},      {0, 3, 0, 3, 3},      {0, 0xFF00, 0, 0, 0},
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
    keywakeat(1800000123);
    giveslice();
    EXPECT_EQ(fake.slices, 1);
    EXPECT_EQ(fake.keyslices, 1);
    EXPECT_EQ(fake.mpxcalls + fake.idlecalls + fake.tickreads, 0);
    EXPECT_EQ(fake.wakeats, std::vector<int64_t>{1800000123});
}

// A millisecond deadline (keywakems) goes with the second to the timed key
// sleep, for the next slice only; keywakeat sets a second alone.
TEST_F(WaitTest, TimedSliceTakesBothDeadlinesForOneSlice)
{
    keywakems(1800000100, 1800000000250);
    giveslice();
    giveslice();
    keywakems(1800000200, 1800000000900);
    keywakeat(1800000300);
    giveslice();
    EXPECT_EQ(fake.keyslices, 3);
    EXPECT_EQ(fake.wakeats, (std::vector<int64_t>{1800000100, 1800000100, 1800000300}));
    EXPECT_EQ(fake.wakemss, std::vector<int64_t>{1800000000250});
}

// ---- waitms on the POSIX slice calls -------------------------------------------

// However many release calls a pass makes (slicemode 1 and 3 add the idle
// call to the multitasker's slice or to the multiplex release), the wait
// ends at the tick its time asks for: each pass sleeps one tick, never two.
// The POSIX ticks and release calls run on the virtual clock; every clock
// reading takes 1 ms, so that a pass that releases nothing still moves on.
TEST_F(WaitTest, SliceModeNeverAddsATick)
{
    const struct {
        uint16_t ms;
        uint32_t ticks;
    } waits[] = {{0, 1}, {64, 1}, {65, 2}, {120, 3}, {2000, 37}};
    for (uint16_t mt : {0x0000, 0x0100}) {
        for (uint16_t mode = 0; mode < 4; mode++) {
            for (const auto &w : waits) {
                SCOPED_TRACE("multitasker " + std::to_string(mt) + ", slicemode " + std::to_string(mode) + ", " +
                             std::to_string(w.ms) + " ms");
                fakeinstall();
                platform->ticks = posixplatform.ticks;
                platform->mtslice = posixplatform.mtslice;
                platform->mpxrelease = posixplatform.mpxrelease;
                platform->dosidle = posixplatform.dosidle;
                static uint16_t version;
                version = mt;
                platform->mtprobe = [] { return version; };
                session.slicemode = mode;
                vclockinstall(1800000000LL * SEC + 12345678);
                vclock.step = 1000000;
                uint32_t first = platform->ticks();
                waitms(w.ms);
                EXPECT_EQ(platform->ticks() - first, w.ticks);
                // A pass that gives time away sleeps once, to the next tick.
                bool releases = mt != 0 || mode != 0;
                EXPECT_EQ(vclock.sleeps, releases ? static_cast<long>(w.ticks) : 0);
                faultclear();
                fakeremove();
            }
        }
    }
}

// ---- The flush before every wait -----------------------------------------------

// Every wait sends what is buffered before it asks the platform for a key or
// sleeps, so that a caller on a pipe sees the prompt before being asked to
// answer it, also when the key is already there.
std::vector<std::string> events;

TEST_F(WaitTest, EveryWaitFlushesFirst)
{
    struct {
        const char *name;
        void (*wait)();
    } cases[] = {
        {"looking for a key", [] { EXPECT_TRUE(keywaiting()); }},
        {"the slice of a key wait", [] { giveslice(); }},
        {"a wait of milliseconds", [] { waitms(0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fake.mtversion = 0x0100;
        fakekeys("k");
        events.clear();
        platform->conwrite = [](const char *buf, size_t len) { events.push_back(std::string(buf, len)); };
        platform->keyhit = [] {
            events.push_back("keyhit");
            return true;
        };
        platform->keysleep = [](int64_t) { events.push_back("keysleep"); };
        platform->mtprobe = [] {
            events.push_back("probe");
            return static_cast<uint16_t>(0x0100);
        };
        termputs("Prompt: ");
        c.wait();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], "Prompt: ");
        fakeremove();
    }
}

// ---- waitms on the timer interrupt ---------------------------------------------

// The POSIX tick hook runs on a real SIGALRM timer (made fast below); this
// hook sits in front of the wait's own, counts the ticks and may deliver a
// break.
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

// The timer runs at 10 ms instead of the PC's 55 ms: the wait counts timer
// interrupts, whatever their period. The count is taken when the wait removes
// its hook, so a tick that lands between the end of the wait's loop and that
// removal is counted too; at 10 ms none does, even under an emulator, where
// a period of 1 ms let one in now and then.
int fastitimer(int which, const struct itimerval *it, struct itimerval *old)
{
    struct itimerval fast = *it;
    if (fast.it_interval.tv_usec || fast.it_interval.tv_sec)
        fast.it_interval = fast.it_value = {0, 10000};
    return sysreal.setitimer(which, &fast, old);
}

bool spysettickhook(HookFn hook, HookFn *old)
{
    HookFn posixold;
    bool ok = posixplatform.settickhook(hook ? counthook : nullptr, &posixold);
    *old = waithook;
    if (!ok && hook)
        return false;
    if (!hook)
        callsatremoval = tickcalls;
    waithook = hook;
    return ok;
}

struct TimerWaitTest : WaitTest {
    void SetUp() override
    {
        WaitTest::SetUp();
        timersetup();
    }
    void TearDown() override
    {
        faultclear();
        WaitTest::TearDown();
    }
    static void timersetup()
    {
        fake.cpu386 = false;
        fake.mtversion = 0x0100;
        session.slicemode = 3;
        tickcalls = 0;
        breakattick = 0;
        callsatremoval = -1;
        waithook = nullptr;
        platform->settickhook = spysettickhook;
        sys.setitimer = fastitimer;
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

// Ticks that cannot be started would leave the wait's loop spinning for
// ever. The wait counts the tick count's ticks instead, giving the processor
// away as the tick-counter path does (one slice and one idle call a pass
// with slicemode 3), the failure is told once for two waits, and SIGALRM is
// left as it was: a handler the process had still gets it.
volatile sig_atomic_t alarms = 0;

void countalarm(int)
{
    alarms = alarms + 1;
}

const char *const startfailcalls[] = {"sigaction", "setitimer"};

// In a child, killed should the wait spin: 0 when all went as it should.
int waitwithoutticks(const char *call)
{
    struct sigaction count = {};
    count.sa_handler = countalarm;
    if (sigaction(SIGALRM, &count, nullptr) != 0)
        return 2;
    StdPipe err(STDERR_FILENO);
    faultfail(call, 1, EINVAL, true);
    waitms(120);  // two ticks to wait: ends at the third, four reads
    waitms(120);
    faultclear();
    raise(SIGALRM);
    if (alarms != 1)
        return 3;
    if (err.drain() != "Can't start the tick timer: Invalid argument\n")
        return 4;
    if (fake.tickreads != 8 || fake.slices != 6 || fake.idlecalls != 6)
        return 5;
    if (tickcalls != 0 || waithook != nullptr || fake.breakhook != nullptr)
        return 6;
    return 0;
}

TEST_F(TimerWaitTest, TicksThatCannotStartAreCountedOnTheTickCount)
{
    for (const char *call : startfailcalls) {
        int status = inchild([call] { _exit(waitwithoutticks(call)); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << call << ": wait status " << status;
    }
}

// A hook whose timer cannot be started is not the one in place: the hook
// before it goes on (and is the one the next call is told of), with the
// timer that already ran for it. Told the refused one, the next wait would
// chain its tick to itself. The child waits for ticks, five seconds at most.
volatile sig_atomic_t firstticks = 0, refusedticks = 0;

void firsthook()
{
    firstticks = firstticks + 1;
}

void refusedhook()
{
    refusedticks = refusedticks + 1;
}

// 0 when the ticks of the first hook went on past the refused one's start.
int refusedhookstaysout(bool first)
{
    StdPipe err(STDERR_FILENO);
    HookFn old = refusedhook;
    if (first && (!posixplatform.settickhook(firsthook, &old) || old != nullptr))
        return 2;
    faultfail("setitimer", 1, EINVAL);
    if (posixplatform.settickhook(refusedhook, &old) || old != (first ? firsthook : nullptr))
        return 3;
    faultclear();
    for (int i = 0; i < 50 && first && firstticks < 3; i++) {
        struct timespec ts = {0, 100000000};
        ppoll(nullptr, 0, &ts, nullptr);
    }
    if (refusedticks != 0 || (first && firstticks < 3))
        return 4;
    if (!posixplatform.settickhook(nullptr, &old) || old != (first ? firsthook : nullptr))
        return 5;
    return err.drain() == "Can't start the tick timer: Invalid argument\n" ? 0 : 6;
}

TEST_F(TimerWaitTest, HookWhoseTimerCannotStartStaysOut)
{
    for (bool first : {false, true}) {
        int status = inchild([first] { _exit(refusedhookstaysout(first)); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first << ": wait status " << status;
    }
}

// SIGALRM's handling that cannot be put back after a wait is told, and is
// put back after the next wait: the handling the process had is the one
// kept, not the wait's own.
TEST_F(TimerWaitTest, HandlingNotGivenBackIsGivenBackLater)
{
    int status = inchild([] {
        struct sigaction count = {};
        count.sa_handler = countalarm;
        if (sigaction(SIGALRM, &count, nullptr) != 0)
            _exit(2);
        StdPipe err(STDERR_FILENO);
        faultfail("sigaction", 2, EINVAL);  // the first wait's putting back
        waitms(60);
        waitms(60);
        faultclear();
        raise(SIGALRM);
        if (alarms != 1)
            _exit(3);
        _exit(err.drain() == "Can't give SIGALRM back after the tick timer: Invalid argument\n" ? 0 : 4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A timer that cannot be stopped goes on ticking after the wait: its ticks
// end sleeps early (EINTR) and nothing else, where SIGALRM's default would
// end the process. The child waits for three of them, five seconds at most.
TEST_F(TimerWaitTest, TicksThatCannotStopDoNothing)
{
    int status = inchild([] {
        StdPipe err(STDERR_FILENO);
        faultfail("setitimer", 2, EINVAL);
        waitms(120);
        if (callsatremoval != 3)
            _exit(2);
        int ticks = 0;
        for (int i = 0; i < 50 && ticks < 3; i++) {
            struct timespec ts = {0, 100000000};
            if (ppoll(nullptr, 0, &ts, nullptr) < 0 && errno == EINTR)
                ticks++;
        }
        if (ticks < 3)
            _exit(3);
        _exit(err.drain() == "Can't stop the tick timer: Invalid argument\n" ? 0 : 4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
