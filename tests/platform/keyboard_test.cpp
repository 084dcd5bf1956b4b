// The POSIX keyboard and the sleep of a key wait, with standard input and
// output on pipes and the sleeps on the virtual clock: the sleep ends at a
// key, at the end of the connection, at a signal, at the second it was given
// or at the keyboard's own deadline, and at nothing else; the keys are the
// decoded ones, a sequence split across reads one key, a lone Escape the
// Escape key when its wait is over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include "platform/keydecode.h"
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The descriptors of every ppoll, as the sleep asked for them.
std::vector<std::vector<pollfd>> polls;
int (*vppoll)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);

int recordppoll(struct pollfd *fds, nfds_t n, const struct timespec *ts, const sigset_t *mask)
{
    polls.emplace_back(fds, fds + n);
    return vppoll(fds, n, ts, mask);
}

constexpr int64_t MS = 1000000;
constexpr int64_t T0 = 1800000000LL * SEC + 300 * MS;  // 0.3 s into a second

struct KeyboardTest : ::testing::Test {
    StdPipe *in = nullptr, *out = nullptr;
    void SetUp() override
    {
        fakeinstall();
        in = new StdPipe(STDIN_FILENO);
        out = new StdPipe(STDOUT_FILENO);
        vclockinstall(T0);
        polls.clear();
        vppoll = sys.ppoll;
        sys.ppoll = recordppoll;
    }
    void TearDown() override
    {
        faultclear();
        delete out;
        delete in;
        fakeremove();
    }
    // A key sleep after a look for a key that found none.
    void sleepto(int64_t wakeat)
    {
        EXPECT_FALSE(posix_keyhit());
        polls.clear();
        posix_keysleep(wakeat);
    }
};

TEST_F(KeyboardTest, SleepsToTheSecondItWasGiven)
{
    sleepto(1800000005);
    EXPECT_EQ(vclock.real, 1800000005LL * SEC);
    EXPECT_EQ(vclock.sleeps, 1);
    ASSERT_EQ(polls.size(), 1u);
    ASSERT_EQ(polls[0].size(), 2u);  // standard input, and output for its errors
    EXPECT_EQ(polls[0][0].fd, STDIN_FILENO);
    EXPECT_EQ(polls[0][0].events, POLLIN);
    EXPECT_EQ(polls[0][1].fd, STDOUT_FILENO);
    EXPECT_EQ(polls[0][1].events, 0);

    // A second that has begun: no sleep at all.
    sleepto(1800000005);
    EXPECT_EQ(vclock.sleeps, 1);
    EXPECT_EQ(vclock.real, 1800000005LL * SEC);
}

TEST_F(KeyboardTest, KeyEndsTheSleep)
{
    vclock.at(T0 + 2 * SEC, [this] { in->put("k"); });
    sleepto(1800000100);
    EXPECT_EQ(vclock.real, T0 + 2 * SEC);
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'k');

    // A key decoded but not taken yet, or a byte read and not yet decoded:
    // no sleep.
    in->put("a");
    EXPECT_TRUE(posix_keyhit());
    polls.clear();
    posix_keysleep(1800000100);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(posix_getkey(), 'a');
    in->put("bc");
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'b');
    polls.clear();
    posix_keysleep(1800000100);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(posix_getkey(), 'c');
}

// The end of input ends the sleep; keyhit finds it, the carrier is lost, and
// from then on the sleep watches only standard output, to its second.
TEST_F(KeyboardTest, EndOfInputEndsTheSleepAndIsNoLongerWatched)
{
    vclock.at(T0 + 1 * SEC, [this] { in->end(); });
    sleepto(1800000100);
    EXPECT_EQ(vclock.real, T0 + 1 * SEC);
    EXPECT_EQ(posix_linestatus(0), 0x8000);
    EXPECT_FALSE(posix_keyhit());
    EXPECT_EQ(posix_linestatus(0), 0);

    // The end was found by that keyhit: the next sleep must not begin, or
    // the wait would look at the carrier only at its next deadline.
    polls.clear();
    posix_keysleep(1800000100);
    EXPECT_TRUE(polls.empty());

    sleepto(1800000100);
    EXPECT_EQ(vclock.real, 1800000100LL * SEC);
    ASSERT_EQ(polls.size(), 1u);
    ASSERT_EQ(polls[0].size(), 1u);
    EXPECT_EQ(polls[0][0].fd, STDOUT_FILENO);
}

// The caller's output gone during the sleep is a lost carrier, at once.
TEST_F(KeyboardTest, OutputGoneEndsTheSleep)
{
    vclock.at(T0 + 3 * SEC, [this] { out->end(); });
    sleepto(1800000100);
    EXPECT_EQ(vclock.real, T0 + 3 * SEC);
    EXPECT_TRUE(outputgone());
    EXPECT_EQ(posix_linestatus(0), 0);
    sleepto(1800000100);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].size(), 1u);  // standard input only
}

// A signal handler counts every break and hang-up in `wakeups`: one that came
// since the last sleep ended ends the next sleep before it begins, whether
// it came before the look for a key (after the key wait had looked at its
// carrier) or after it; one during the sleep ends it through EINTR.
TEST_F(KeyboardTest, SignalEndsTheSleep)
{
    EXPECT_FALSE(posix_keyhit());
    wakeups = wakeups + 1;  // as onsigint does
    polls.clear();
    posix_keysleep(1800000100);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(vclock.real, T0);

    wakeups = wakeups + 1;  // as onsighup does, before the look for a key
    sleepto(1800000100);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(vclock.real, T0);

    vclock.at(T0 + 4 * SEC, [] {
        wakeups = wakeups + 1;
        vclock.interrupt = true;
    });
    sleepto(1800000100);
    EXPECT_EQ(vclock.real, T0 + 4 * SEC);
}

// The keyboard's deadline as it stands when the sleep begins (the look for a
// key sets it from the decoder; here it is set after the look).
TEST_F(KeyboardTest, KeyboardDeadlineEndsTheSleep)
{
    const struct {
        int64_t deadline;  // ms from now, or none
        int64_t endsat;
    } cases[] = {
        {250, T0 + 250 * MS},
        {200000, 1800000102LL * SEC},  // past the second given: changes nothing
        {KD_NODEADLINE, 1800000103LL * SEC},
    };
    int64_t second = 1800000101;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deadline);
        EXPECT_FALSE(posix_keyhit());
        keyboarddeadline(c.deadline < 0 ? c.deadline : vclock.mono / MS + c.deadline);
        posix_keysleep(second++);
        EXPECT_EQ(vclock.real, c.endsat);
    }
}

// The sleep of a key read with a timeout: it ends at the millisecond of the
// monotonic clock it was given, at the second or at the keyboard's deadline,
// whichever comes first; a millisecond that has passed lets it not sleep at
// all, and none (negative) is the key sleep's own. The millisecond clock is
// the monotonic one, which the time of day does not move.
TEST_F(KeyboardTest, TimedSleepEndsAtTheFirstOfItsDeadlines)
{
    EXPECT_EQ(posix_msclock(), 1000 * 1000);
    vclock.real += 3600 * SEC;  // the time of day set on an hour
    EXPECT_EQ(posix_msclock(), 1000 * 1000);
    vclock.real -= 3600 * SEC;

    const struct {
        const char *name;
        int64_t wakeat;  // seconds from the present one
        int64_t wakems;  // ms from now; -1 none
        int64_t kbd;     // ms from now; -1 none
        int64_t lasts;   // ns; 0: no sleep at all
    } cases[] = {
        {"the millisecond first", 100, 250, -1, 250 * MS},          {"the second first", 1, 2000, -1, SEC - 300 * MS},
        {"the keyboard's deadline first", 100, 250, 100, 100 * MS}, {"a millisecond that has come", 100, 0, -1, 0},
        {"none: to the second", 2, -1, -1, 2 * SEC - 300 * MS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t t = vclock.real;
        long sleeps = vclock.sleeps;
        EXPECT_FALSE(posix_keyhit());
        keyboarddeadline(c.kbd < 0 ? KD_NODEADLINE : posix_msclock() + c.kbd);
        posix_keysleepms(t / SEC + c.wakeat, c.wakems < 0 ? -1 : posix_msclock() + c.wakems);
        EXPECT_EQ(vclock.real - t, c.lasts);
        EXPECT_EQ(vclock.sleeps, sleeps + (c.lasts > 0 ? 1 : 0));
        keyboarddeadline(KD_NODEADLINE);
        // On to 0.3 s into a second again, for the next case.
        int64_t to = (vclock.real / SEC + 1) * SEC + 300 * MS;
        vclock.mono += to - vclock.real;
        vclock.real = to;
    }
}

// What ends the key sleep ends the timed one too, before its millisecond:
// a key, a signal that came before it (no sleep at all) or during it (EINTR),
// and a failed ppoll, after which the next sleep is whole again.
TEST_F(KeyboardTest, TimedSleepEndsEarlyAsTheKeySleepDoes)
{
    vclock.at(T0 + 100 * MS, [this] { in->put("k"); });
    EXPECT_FALSE(posix_keyhit());
    posix_keysleepms(1800000100, posix_msclock() + 250);
    EXPECT_EQ(vclock.real, T0 + 100 * MS);
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'k');

    wakeups = wakeups + 1;
    EXPECT_FALSE(posix_keyhit());
    polls.clear();
    posix_keysleepms(1800000100, posix_msclock() + 250);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(vclock.real, T0 + 100 * MS);

    vclock.at(T0 + 150 * MS, [] {
        wakeups = wakeups + 1;
        vclock.interrupt = true;
    });
    EXPECT_FALSE(posix_keyhit());
    posix_keysleepms(1800000100, posix_msclock() + 250);
    EXPECT_EQ(vclock.real, T0 + 150 * MS);

    EXPECT_FALSE(posix_keyhit());
    faultfail("ppoll", 1, ENOMEM);
    posix_keysleepms(1800000100, posix_msclock() + 250);
    EXPECT_EQ(vclock.real, T0 + 150 * MS);
    faultclear();
    EXPECT_FALSE(posix_keyhit());
    posix_keysleepms(1800000100, posix_msclock() + 250);
    EXPECT_EQ(vclock.real, T0 + 400 * MS);
}

// ---- Key sequences --------------------------------------------------------------

// Pieces of a terminal's bytes, each written to standard input 100 ms after
// the one before, and the keys that come of them: a sequence split across
// reads is one key. Each sleep ends when the next piece comes (the key wait's
// second lies far off), never earlier: a pending sequence does not tick.
TEST_F(KeyboardTest, SequenceSplitAcrossReadsIsOneKey)
{
    const struct {
        std::vector<std::string> pieces;
        std::vector<uint16_t> keys;
    } cases[] = {
        {{"\x1b[", "A"}, {0x4800}},    {{"\x1b", "[1", "~"}, {0x4700}},     {{"\x1b[3", "~x"}, {0x5300, 'x'}},
        {{"\x1b[1;", "5D"}, {0x7300}}, {{"\x1b[<0;1", "0;5M", "q"}, {'q'}}, {{"\x1b", "x"}, {0x001B, 'x'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pieces));
        posixreset();
        int64_t t = vclock.real;
        in->put(c.pieces[0]);
        for (size_t i = 1; i < c.pieces.size(); i++) {
            std::string piece = c.pieces[i];
            vclock.at(t + static_cast<int64_t>(i) * 100 * MS, [this, piece] { in->put(piece); });
        }
        std::vector<uint16_t> keys;
        long sleeps = vclock.sleeps;
        for (size_t i = 1; i < c.pieces.size(); i++) {
            EXPECT_FALSE(posix_keyhit());
            posix_keysleep(1800000100);
            EXPECT_EQ(vclock.real, t + static_cast<int64_t>(i) * 100 * MS);
        }
        EXPECT_EQ(vclock.sleeps, sleeps);  // every sleep ended by a piece
        while (posix_keyhit())
            keys.push_back(posix_getkey());
        EXPECT_EQ(keys, c.keys);
        vclock.real += SEC;  // past any deadline, for the next case
        vclock.mono += SEC;
    }
}

// A lone Escape waits 250 ms for a byte that would continue it; then it is
// the Escape key. The sleep ends at that moment by itself, once, and a look
// just before finds no key; after it no deadline is left. Read half a
// millisecond into a millisecond, it waits to the end of the 250th after it,
// never a little less.
TEST_F(KeyboardTest, LoneEscapeIsTheEscapeKeyAfter250ms)
{
    for (int64_t into : {0 * MS, MS / 2}) {
        SCOPED_TRACE(into);
        posixreset();
        int64_t t = vclock.real + into;
        vclock.real = t;
        vclock.mono += into;
        int64_t endsat = t + 250 * MS + (into ? MS - into : 0);
        in->put("\x1b");
        EXPECT_FALSE(posix_keyhit());
        vclock.real += 250 * MS - 1;
        vclock.mono += 250 * MS - 1;
        EXPECT_FALSE(posix_keyhit());
        polls.clear();
        posix_keysleep(1800000100);
        EXPECT_EQ(polls.size(), 1u);
        EXPECT_EQ(vclock.real, endsat);
        EXPECT_TRUE(posix_keyhit());
        EXPECT_EQ(posix_getkey(), 0x001B);
        sleepto(1800000100);
        EXPECT_EQ(polls.size(), 1u);
        EXPECT_EQ(vclock.real, 1800000100LL * SEC);
        vclock.real = t + 10 * SEC;
        vclock.mono += 10 * SEC;
    }
}

// Bytes that wait in the buffer behind a key keep the time of the read that
// brought them: an Escape read with a key before it, and decoded only when
// that key has been taken a second later, has had its 250 ms.
TEST_F(KeyboardTest, BytesBehindAKeyKeepTheTimeOfTheirRead)
{
    in->put("x\x1b");
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'x');
    vclock.real += SEC;
    vclock.mono += SEC;
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 0x001B);
}

// The end of input gives a pending Escape up at once: the Escape key comes
// first, then the end, also when the end comes during the sleep or as a read
// error.
TEST_F(KeyboardTest, EscapeThenTheEndOfInput)
{
    const struct {
        const char *name;
        void (*end)(KeyboardTest *);
    } cases[] = {
        {"input closed", [](KeyboardTest *t) { t->in->end(); }},
        {"read error",
         [](KeyboardTest *t) {
             t->in->put("x");
             faultfail("read", 1, EIO);
         }},
        {"input closed during the sleep",
         [](KeyboardTest *t) {
             vclock.at(vclock.real + 100 * MS, [t] { t->in->end(); });
             posix_keysleep(1800000100);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        int64_t t = vclock.real;
        in->put("\x1b");
        EXPECT_FALSE(posix_keyhit());
        c.end(this);
        EXPECT_LT(vclock.real, t + 250 * MS);
        EXPECT_TRUE(posix_keyhit());
        EXPECT_EQ(posix_linestatus(0), 0);
        EXPECT_EQ(posix_getkey(), 0x001B);
        EXPECT_FALSE(posix_keyhit());
        faultclear();
        delete in;
        in = new StdPipe(STDIN_FILENO);
        vclock.real += SEC;
        vclock.mono += SEC;
    }
}

// keyhit never takes a key, however often it is asked; getkey takes the one
// it reported and no other. A typed NUL is the key 0x0000, as before.
TEST_F(KeyboardTest, KeyhitReportsGetkeyTakes)
{
    in->put(std::string("\x1b[Ax\0", 5));
    EXPECT_TRUE(posix_keyhit());
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 0x4800);
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'x');
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 0x0000);
    EXPECT_FALSE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 0);
}

// The layer's reset forgets a sequence that waits, as a fresh process has
// none.
TEST_F(KeyboardTest, ResetForgetsAPendingSequence)
{
    in->put("\x1b[");
    EXPECT_FALSE(posix_keyhit());
    posixreset();
    in->put("A");
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'A');
}

// Looks that fail while a sequence waits. One that a signal cut short found
// out nothing: the sequence goes on waiting, and the rest of it, there all
// along, still makes one key. A look that failed otherwise, or a read that
// found the byte gone, found no byte: the overdue Escape is the Escape key.
TEST_F(KeyboardTest, FailedLooksWhileASequenceWaits)
{
    const struct {
        const char *call;
        int err;
        bool rest;                   // "[A" is there at the look
        bool given;                  // the look gives the Escape up
        std::vector<uint16_t> keys;  // what the looks give from then on
    } cases[] = {
        {"ppoll", EINTR, false, false, {0x001B}},
        {"read", EINTR, true, false, {0x4800}},
        {"ppoll", ENOMEM, false, true, {0x001B}},
        {"read", EAGAIN, true, true, {0x001B, '[', 'A'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + strerror(c.err));
        posixreset();
        in->put("\x1b");
        EXPECT_FALSE(posix_keyhit());
        vclock.real += 300 * MS;
        vclock.mono += 300 * MS;
        if (c.rest)
            in->put("[A");
        faultfail(c.call, 1, c.err);
        EXPECT_EQ(posix_keyhit(), c.given);
        EXPECT_EQ(posix_linestatus(0), 0x8000);
        faultclear();
        std::vector<uint16_t> keys;
        while (posix_keyhit())
            keys.push_back(posix_getkey());
        EXPECT_EQ(keys, c.keys);
    }
}

// A read that is interrupted or finds nothing is no end of input; a read
// error is.
TEST_F(KeyboardTest, ReadErrors)
{
    struct {
        int err;
        bool ends;
    } cases[] = {{EINTR, false}, {EAGAIN, false}, {EIO, true}, {EBADF, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(strerror(c.err));
        posixreset();
        in->put("k");
        faultfail("read", 1, c.err);
        EXPECT_FALSE(posix_keyhit());
        EXPECT_EQ(posix_linestatus(0), c.ends ? 0 : 0x8000);
        faultclear();
        EXPECT_EQ(posix_keyhit(), !c.ends);
        while (posix_keyhit())
            posix_getkey();
    }
    // An interrupted look for input, too.
    posixreset();
    in->put("k");
    faultfail("ppoll", 1, EINTR);
    EXPECT_FALSE(posix_keyhit());
    EXPECT_EQ(posix_linestatus(0), 0x8000);
    EXPECT_TRUE(posix_keyhit());
}

// ---- The key wait on the POSIX keyboard ------------------------------------------

// keywait (kit/term) over the POSIX keyboard, clock, line status and sleep,
// with the output captured by the fake table.
long keysleeps;

struct PosixKeyWaitTest : KeyboardTest {
    void SetUp() override
    {
        KeyboardTest::SetUp();
        fakecaller();
        fakeout();  // the start-up's attribute reset: not what these tests look at
        session.multitasker = 1;
        session.starttime = static_cast<uint32_t>(T0 / SEC);
        platform->keyhit = posix_keyhit;
        platform->getkey = posix_getkey;
        platform->keysleep = [](int64_t wakeat) {
            keysleeps++;
            posix_keysleep(wakeat);
        };
        platform->msclock = posix_msclock;
        platform->keysleepms = [](int64_t wakeat, int64_t wakems) {
            keysleeps++;
            posix_keysleepms(wakeat, wakems);
        };
        platform->now = posix_now;
        platform->linestatus = posix_linestatus;
        keysleeps = 0;
    }
};

// A lone Escape: the wait sleeps until it comes, then until its 250 ms are
// over, and takes it as the Escape key; nothing wakes it in between.
TEST_F(PosixKeyWaitTest, LoneEscapeTakesTwoSleeps)
{
    vclock.at(T0 + SEC, [this] { in->put("\x1b"); });
    EXPECT_EQ(keywait(0), 0x1B);
    EXPECT_EQ(vclock.real, T0 + SEC + 250 * MS);
    EXPECT_EQ(keysleeps, 2);
}

// The inactivity end fires at its second although an Escape came 100 ms
// before it and still waits for its next byte.
TEST_F(PosixKeyWaitTest, LimitFiresAtItsSecondWhileASequenceWaits)
{
    session.hangupsecs = 2;
    int64_t end = (T0 / SEC + 2) * SEC;
    vclock.at(end - 100 * MS, [this] { in->put("\x1b"); });
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(vclock.real, end);
    EXPECT_EQ(fakeout(), "\r\r\nInactive too long.\r\r\n");  // LF goes out as CR LF
}

// In a remote session an Escape just before the end of input is still a
// key; the end of the carrier ends the next wait, without a word.
TEST_F(PosixKeyWaitTest, EscapeBeforeTheEndIsAKeyThenTheCarrierEnds)
{
    session.comport = 1;
    in->put("\x1b");
    in->end();
    EXPECT_EQ(keywait(0), 0x1B);
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), "");
}

// keyreadms over the POSIX keyboard and sleep: the timeout is one sleep;
// a key ends it at its arrival; a lone Escape is the Escape key after its
// 250 ms, within the timeout.
TEST_F(PosixKeyWaitTest, TimedReadSleepsToItsTimeoutOrItsKey)
{
    EXPECT_EQ(keyreadms(250), 0);
    EXPECT_EQ(vclock.real, T0 + 250 * MS);
    EXPECT_EQ(keysleeps, 1);

    keysleeps = 0;
    vclock.at(T0 + 350 * MS, [this] { in->put("\x1b[6~"); });
    EXPECT_EQ(keyreadms(1000), KEY_PGDN);
    EXPECT_EQ(vclock.real, T0 + 350 * MS);
    EXPECT_EQ(keysleeps, 1);

    keysleeps = 0;
    vclock.at(T0 + 450 * MS, [this] { in->put("\x1b"); });
    EXPECT_EQ(keyreadms(1000), 0x001B);
    EXPECT_EQ(vclock.real, T0 + 700 * MS);
    EXPECT_EQ(keysleeps, 2);
    EXPECT_EQ(fakeout(), "");
}

// A door's loop of 100 ms reads: each sleeps its 100 ms, and the one that
// reaches the inactivity end's second sleeps only to it; the run ends
// there.
TEST_F(PosixKeyWaitTest, LoopOfTimedReadsEndsAtTheLimitsSecond)
{
    session.hangupsecs = 2;
    int64_t end = (T0 / SEC + 2) * SEC;
    EXPECT_EQ(catchexit([] {
                  for (;;)
                      keyreadms(100);
              }),
              0);
    EXPECT_EQ(vclock.real, end);
    EXPECT_EQ(keysleeps, 17);  // from 0.3 s to 2.0 s
    EXPECT_EQ(fakeout(), "\r\r\nInactive too long.\r\r\n");
}

}  // namespace
