// keyread and keyreadms on the fake platform: every key as its PC value, the
// rules of keywait kept (the push-back ring, hot keys, the break, the line
// feed, the limits at their second), the timeout on the fake millisecond
// clock, and the sleeps each wait asks for. Terminal bytes are compared
// whole (every LF reaches the terminal as CR LF).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string BELLS = "\a\a\a\a\a";
const std::string INACTIVE = "\r\r\nInactive too long.\r\r\n";
const std::string TIMESUP = "\r\nTime's up.\r\n";
// Ctrl-U's listing without ANSI, with no node record to read.
const std::string LISTING = "\r\n\r\nNo other active nodes.\r\r\n\r\n";

struct KeyReadTest : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { fakeremove(); }
    // A session as the start-up leaves it, without ANSI.
    static void reset()
    {
        fakeinstall();
        fakelimits();
        session.seclevel = 50;
    }
    // The wait's sleeps take the clock to the time they were given (or to a
    // key's), and nothing else moves it.
    static void sleeping()
    {
        session.multitasker = 1;
        fake.sleeptowake = true;
        fake.idlestep = 0;
    }
    static int64_t msnow() { return fake.clock * 1000 + fake.clockms; }
};

std::vector<uint16_t> readall(size_t n)
{
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < n; i++)
        keys.push_back(keyread());
    return keys;
}

// The keys a game must tell apart, which keypoll folds together (Down is
// Enter, Right is Ctrl-F) or drops (Page Up, F1): keyread gives each its own
// value, the typed ones with scan code 0.
TEST_F(KeyReadTest, KeysThatKeypollFoldsTogetherComeOutDistinct)
{
    const std::string bytes = "\x1b[A\x1b[B\x1b[C\x1b[D\r\x06\x1b[5~\x1bOP";
    faketyped(bytes);
    EXPECT_EQ(readall(8), (std::vector<uint16_t>{0x4800, 0x5000, 0x4D00, 0x4B00, 0x000D, 0x0006, 0x4900, 0x3B00}));
    EXPECT_TRUE(fake.keys.empty());

    // keypoll gives what it always gave.
    faketyped(bytes);
    std::vector<int> polled;
    while (!fake.keys.empty())
        polled.push_back(keypoll());
    EXPECT_EQ(polled, (std::vector<int>{0x1E, 0x0D, 0x06, 0x1D, 0x0D, 0x06, 0, 0}));
}

// Every named key, from one of the sequences a terminal sends for it, and
// the value its constant holds.
TEST_F(KeyReadTest, EveryNamedKey)
{
    const struct {
        const char *name;
        std::string bytes;
        uint16_t constant;
        uint16_t value;
    } cases[] = {
        {"Up", "\x1bOA", KEY_UP, 0x4800},         {"Down", "\x1bOB", KEY_DOWN, 0x5000},
        {"Right", "\x1bOC", KEY_RIGHT, 0x4D00},   {"Left", "\x1bOD", KEY_LEFT, 0x4B00},
        {"Home", "\x1b[H", KEY_HOME, 0x4700},     {"End", "\x1b[4~", KEY_END, 0x4F00},
        {"Page Up", "\x1b[5~", KEY_PGUP, 0x4900}, {"Page Down", "\x1b[6~", KEY_PGDN, 0x5100},
        {"Insert", "\x1b[2~", KEY_INS, 0x5200},   {"Delete", "\x1b[3~", KEY_DEL, 0x5300},
        {"F1", "\x1bOP", KEY_F1, 0x3B00},         {"F2", "\x1bOQ", KEY_F2, 0x3C00},
        {"F3", "\x1bOR", KEY_F3, 0x3D00},         {"F4", "\x1bOS", KEY_F4, 0x3E00},
        {"F5", "\x1b[15~", KEY_F5, 0x3F00},       {"F6", "\x1b[17~", KEY_F6, 0x4000},
        {"F7", "\x1b[18~", KEY_F7, 0x4100},       {"F8", "\x1b[19~", KEY_F8, 0x4200},
        {"F9", "\x1b[20~", KEY_F9, 0x4300},       {"F10", "\x1b[21~", KEY_F10, 0x4400},
        {"F11", "\x1b[23~", KEY_F11, 0x8500},     {"F12", "\x1b[24~", KEY_F12, 0x8600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.constant, c.value);
        faketyped(c.bytes);
        EXPECT_EQ(keyread(), c.value);
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(fakeout(), "");
    }
}

// The value is the keyboard's whole: a key with modifiers, the keypad's
// Enter in application mode (a character with its scan code), a terminal
// key no PC has.
TEST_F(KeyReadTest, ValuesAsTheKeyboardGivesThem)
{
    faketyped("\x1b[1;5A\x1b[1;2P\x1bOMa\x1b[25~");
    EXPECT_EQ(readall(5), (std::vector<uint16_t>{0x8D00, 0x5400, 0x1C0D, 0x0061, 0xFF00}));
}

// Pushed-back keys come first, with scan code 0; a line feed is never
// returned, as by keywait; a NUL is no key.
TEST_F(KeyReadTest, RingFirstLineFeedsAndNulsPassed)
{
    fakekeys("k");
    ASSERT_TRUE(keypush('a'));
    ASSERT_TRUE(keypush('\n'));
    ASSERT_TRUE(keypush('b'));
    EXPECT_EQ(readall(3), (std::vector<uint16_t>{0x0061, 0x0062, 0x006B}));

    fakekeys(std::string("\n\0\n\r", 4));
    EXPECT_EQ(keyread(), 0x000D);
    fakekeys(std::string("\n\0x", 3));
    EXPECT_EQ(keyreadms(5000), 0x0078);
    EXPECT_TRUE(fake.keys.empty());
}

int dialogs = 0;

void mydialog()
{
    dialogs++;
    termputs("help");
}

// A typed hot key runs its dialog in the frame, and the read goes on to the
// next key; the Up key gives its value and runs none, though its old code
// was Ctrl-^'s. Pushed keys act as hot keys too.
TEST_F(KeyReadTest, HotKeysRunDuringTheRead)
{
    dialogs = 0;
    ASSERT_TRUE(hotkeyset(0x0B, mydialog, 0));
    termputs("Move: ");
    fakeout();
    faketyped("\x15\x0b\x1b[A");
    EXPECT_EQ(keyread(), KEY_UP);
    EXPECT_EQ(fakeout(), LISTING + "Move: " + "\r\nhelp\r\nMove: ");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(termstate.savedcount, 0);

    ASSERT_TRUE(keypush(0x0B));
    fakekeys("x");
    EXPECT_EQ(keyreadms(1000), 'x');
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(fakeout(), "\r\nhelp\r\nMove: ");
}

// The break: cleared when the read begins; a typed Ctrl-C sets it and is
// 3; the break handler during the wait makes the next pass give 3, though an
// extended key still gives its own value.
TEST_F(KeyReadTest, BreakAsInKeywait)
{
    session.breakflag = 1;
    fakekeys("a");
    EXPECT_EQ(keyread(), 'a');
    EXPECT_EQ(session.breakflag, 0);

    fakekeys("\x03");
    EXPECT_EQ(keyreadms(1000), 0x0003);
    EXPECT_EQ(session.breakflag, 1);

    session.multitasker = 1;
    fake.onslice = [] { breakhandler(); };
    EXPECT_EQ(keyread(), 0x0003);

    fakescan(0x48, fake.clock + 1);
    EXPECT_EQ(keyreadms(5000), KEY_UP);
    EXPECT_EQ(session.breakflag, 1);
}

// The page count starts again, as at every key wait.
TEST_F(KeyReadTest, LineCountStartsAgain)
{
    termstate.linecount = 10;
    fakekeys("a");
    keyread();
    EXPECT_EQ(termstate.linecount, 0);
    termstate.linecount = 10;
    keyreadms(0);
    EXPECT_EQ(termstate.linecount, 0);
}

// The timeout, on the millisecond clock: one sleep to its end (the limits
// are far), then 0; a key before it ends the wait at its own time; a timeout
// of 0 or less looks once and sleeps to a deadline already reached. The
// waits begin 400 ms into a second, and a key waits from the start of its
// second on.
TEST_F(KeyReadTest, TimeoutOnTheMillisecondClock)
{
    const struct {
        const char *name;
        int32_t ms;
        int64_t keysecs;  // the key's second, from the clock's; -1 none
        uint16_t result;
        int64_t endsat;  // ms from the start
        long sleeps;
    } cases[] = {
        {"250 ms, no key", 250, -1, 0, 250, 1},
        {"1500 ms, no key", 1500, -1, 0, 1500, 1},
        {"a key at the next second, within 1500 ms", 1500, 1, 'k', 600, 1},
        {"a key two seconds on, after 1500 ms", 1500, 2, 0, 1500, 1},
        {"0 ms, no key", 0, -1, 0, 0, 1},
        {"0 ms, a key waits", 0, 0, 'k', 0, 0},
        {"-5 ms is 0", -5, -1, 0, 0, 1},
        {"the longest, a key seven seconds on", 2147483647, 7, 'k', 6600, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        sleeping();
        fake.clockms = 400;
        int64_t start = msnow();
        if (c.keysecs >= 0)
            fakekeys("k", fake.clock + c.keysecs);
        EXPECT_EQ(keyreadms(c.ms), c.result);
        EXPECT_EQ(msnow() - start, c.endsat);
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(fake.keyslices, c.sleeps);
        // The sleep is given the warning's second and the timeout's end.
        if (c.sleeps > 0) {
            EXPECT_EQ(fake.wakemss, (std::vector<int64_t>{start + (c.ms > 0 ? c.ms : 0)}));
            EXPECT_EQ(fake.wakeats, (std::vector<int64_t>{start / 1000 + 180}));
        }
    }
}

// A wait with nothing to do sleeps once: no wake before the timeout, the
// key or a limit needs one. keyread sleeps with no millisecond deadline.
TEST_F(KeyReadTest, SleepsOnlyAsOftenAsItMust)
{
    sleeping();
    int64_t start = fake.clock;
    EXPECT_EQ(keyreadms(5000), 0);
    EXPECT_EQ(fake.keyslices, 1);
    EXPECT_EQ(fake.wakeats, (std::vector<int64_t>{start + 180}));
    EXPECT_EQ(fake.wakemss, (std::vector<int64_t>{start * 1000 + 5000}));

    reset();
    sleeping();
    start = fake.clock;
    fakekeys("k", start + 100);
    EXPECT_EQ(keyread(), 'k');
    EXPECT_EQ(fake.keyslices, 1);
    EXPECT_EQ(fake.wakeats, (std::vector<int64_t>{start + 180}));
    EXPECT_TRUE(fake.wakemss.empty());

    // A key wait after a timed one sleeps with no deadline left over.
    reset();
    sleeping();
    start = fake.clock;
    EXPECT_EQ(keyreadms(10), 0);
    fakekeys("k", start + 3);
    EXPECT_EQ(keywait(0), 'k');
    EXPECT_EQ(fake.wakemss.size(), 1u);
    EXPECT_EQ(fake.keyslices, 2);

    // Nor a door's own poll after a timed read that found its key without
    // sleeping: its slice has no deadline of the timeout left over.
    reset();
    sleeping();
    fakekeys("j");
    EXPECT_EQ(keyreadms(5000), 'j');
    EXPECT_EQ(fake.keyslices, 0);
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(fake.keyslices, 1);
    EXPECT_TRUE(fake.wakemss.empty());
}

// The limits end the run at their second during keyread, during one long
// keyreadms and during a door's loop of short ones, with keywait's messages:
// the bells once at warnsecs, the end at hangupsecs, the time limit past
// timelimit. In the loop the inactivity counts from the first call that
// gave 0, and a key starts the count afresh.
enum ReadKind { READ, READMS_LONG, READMS_LOOP };

struct LimitCase {
    const char *name;
    uint16_t warn, hangup, timelimit;
    int64_t keyat;  // a key comes this many seconds in; -1 none
    std::string out;
    int64_t endsat;  // seconds from the start; the run ends there
};

const LimitCase limitcases[] = {
    {"bells, then the inactivity end", 180, 300, 3600, -1, BELLS + INACTIVE, 300},
    {"the time limit first", 180, 300, 100, -1, TIMESUP, 101},
    {"the time limit after the bells", 180, 300, 200, -1, BELLS + TIMESUP, 201},
    {"bells at once", 0, 5, 3600, -1, BELLS + INACTIVE, 5},
    {"a key after the bells starts again", 180, 300, 3600, 250, BELLS + BELLS + INACTIVE, 550},
};

// Runs the wait kind until the run ends; a key it returns is taken and the
// wait begins again, as a door's loop would.
void waitloop(ReadKind kind)
{
    for (;;) {
        if (kind == READ)
            keyread();
        else if (kind == READMS_LONG)
            keyreadms(2000000000);
        else
            keyreadms(100);
    }
}

TEST_F(KeyReadTest, LimitsEndTheRunAtTheirSecond)
{
    for (ReadKind kind : {READ, READMS_LONG, READMS_LOOP}) {
        for (const auto &c : limitcases) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
            reset();
            sleeping();
            session.warnsecs = c.warn;
            session.hangupsecs = c.hangup;
            session.timelimit = c.timelimit;
            fake.clockms = 700;
            int64_t start = fake.clock;
            if (c.keyat >= 0)
                fakekeys("k", start + c.keyat);
            EXPECT_EQ(catchexit([kind] { waitloop(kind); }), 0);
            EXPECT_EQ(fakeout(), c.out);
            // At the second itself: the waits began 700 ms into one.
            EXPECT_EQ(fake.clock - start, c.endsat);
            EXPECT_EQ(fake.clockms, 0);
        }
    }
}

// A row of short timed-out waits keeps one count: any key read by the kit
// in between, keywait's among them, starts a new one.
TEST_F(KeyReadTest, RowOfTimeoutsKeepsOneInactivityCount)
{
    sleeping();
    session.warnsecs = 10;
    session.hangupsecs = 20;
    int64_t start = fake.clock;
    for (int i = 0; i < 150; i++)
        ASSERT_EQ(keyreadms(100), 0);  // 15 s: the bells have rung
    EXPECT_EQ(fakeout(), BELLS);
    fakekeys("x", start + 15);
    EXPECT_EQ(keywait(0), 'x');
    for (int i = 0; i < 150; i++)
        ASSERT_EQ(keyreadms(100), 0);  // 15 s from the key
    EXPECT_EQ(fakeout(), BELLS);
    EXPECT_EQ(catchexit([] { waitloop(READMS_LOOP); }), 0);
    EXPECT_EQ(fakeout(), INACTIVE);
    EXPECT_EQ(fake.clock - start, 35);

    // keyread counts from its own start, whatever came before.
    reset();
    sleeping();
    session.warnsecs = 10;
    session.hangupsecs = 20;
    start = fake.clock;
    for (int i = 0; i < 150; i++)
        ASSERT_EQ(keyreadms(100), 0);
    fakeout();
    EXPECT_EQ(catchexit([] { keyread(); }), 0);
    EXPECT_EQ(fakeout(), BELLS + INACTIVE);
    EXPECT_EQ(fake.clock - start, 35);
}

// In a remote session a lost carrier ends the read at its next idle pass,
// without a word; the timed read looks before it gives 0.
TEST_F(KeyReadTest, LostCarrierEndsTheReadSilently)
{
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed);
        reset();
        session.comport = 1;
        fake.linestatus = 0;
        EXPECT_EQ(catchexit([timed] { timed ? keyreadms(0) : keyread(); }), 0);
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(fake.linestatusreads, 1);
    }
}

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
        {1005, 1002000, -1, 1002000},   {1003, 1009000, -1, 1003000},
        {1010, 1008500, 1004, 1004000}, {1010, 1000000, -1, 1004000},  // a time that has passed: no move
        {1010, -1, -1, 1010000},                                       // no millisecond deadline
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
