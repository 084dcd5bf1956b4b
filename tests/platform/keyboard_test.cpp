// The POSIX keyboard and the sleep of a key wait, with standard input and
// output on pipes and the sleeps on the virtual clock: the sleep ends at a
// key, at the end of the connection, at a signal, at the second it was given
// or at the keyboard's own deadline, and at nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "platform/posix.h"
#include "tests/support/fake.h"
#include "tests/support/sysfault.h"

using namespace wendlow;

namespace {

// The descriptors of every ppoll, as the sleep asked for them.
std::vector<std::vector<pollfd>> polls;
int (*vppoll)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);

int recordppoll(struct pollfd *fds, nfds_t n, const struct timespec *ts, const sigset_t *mask)
{
    polls.emplace_back(fds, fds + n);
    return vppoll(fds, n, ts, mask);
}

constexpr int64_t T0 = 1800000000LL * SEC + 300000000;  // 0.3 s into a second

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

    // A key read but not taken yet: no sleep.
    in->put("ab");
    EXPECT_TRUE(posix_keyhit());
    EXPECT_EQ(posix_getkey(), 'a');
    polls.clear();
    posix_keysleep(1800000100);
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(posix_getkey(), 'b');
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

TEST_F(KeyboardTest, KeyboardDeadlineEndsTheSleep)
{
    keyboarddeadline(vclock.mono / 1000000 + 250);
    sleepto(1800000100);
    EXPECT_EQ(vclock.real, T0 + 250000000);
    // A deadline past the second given changes nothing, nor does none.
    keyboarddeadline(vclock.mono / 1000000 + 200000);
    sleepto(1800000101);
    EXPECT_EQ(vclock.real, 1800000101LL * SEC);
    keyboarddeadline(-1);
    sleepto(1800000102);
    EXPECT_EQ(vclock.real, 1800000102LL * SEC);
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

}  // namespace
