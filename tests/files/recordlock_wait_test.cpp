// A locked noderead spent its 100 tries in a fraction of a millisecond, so a record lock held by another process that
// was preempted between its read and its write (a few milliseconds on a busy host) made the read fail and the user's
// node go unmarked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The waits between the tries run on the POSIX ticks and slice calls over
// the virtual clock: its time, in seconds.
double seconds()
{
    return static_cast<double>(vclock.mono) / 1e9;
}

int (*reallock)(int, uint32_t, uint32_t);
Holder *holder;
double lockedat;

// The other process lets go of the record 30 ms (of the virtual clock) after
// the first refusal, however often the door asks in between.
int lockspy(int h, uint32_t offset, uint32_t len)
{
    int r = reallock(h, offset, len);
    if (r != 0 && lockedat == 0)
        lockedat = seconds();
    if (r != 0 && seconds() - lockedat >= 0.030)
        holder->release();
    return r;
}

TEST(RecordLockWait, LockHeldForMillisecondsIsWaitedFor)
{
    fakeinstall();
    TempDir dir;
    std::string path = dir / "NODE.DAB";
    NodeRecord rec = {};
    rec.status = NS_ONLINE;
    rec.user = 7;
    rec.auxlong = 0x01020304;
    writefile(path, noderecbytes(rec) + noderecbytes(rec));
    ASSERT_GE(fakenodefile(path), 0);
    platform->ticks = posixplatform.ticks;
    platform->mtprobe = posixplatform.mtprobe;
    platform->mtslice = posixplatform.mtslice;
    vclockinstall(1800000000LL * SEC);
    reallock = platform->lock;
    platform->lock = lockspy;

    Holder other([&] { return holdrecord(path, 2); });
    ASSERT_TRUE(other.held);
    holder = &other;
    lockedat = 0;
    NodeRecord got = {};
    double start = seconds();
    EXPECT_TRUE(noderead(2, &got, 1));
    EXPECT_LT(seconds() - start, 6.0);
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(got.user, 7);
    EXPECT_EQ(got.auxlong, 0x01020304u);
    got.flags = NF_USERMSG;
    nodewrite(2, got);
    rec.flags = NF_USERMSG;
    EXPECT_EQ(readfile(path), noderecbytes(NodeRecord{NS_ONLINE, 0, 0, 7, 0, 0, 0, 0x01020304}) + noderecbytes(rec));

    fakeremove();
}

}  // namespace
