// The shared-file open with its retries, and the waits between them.
//
// nopen runs on the fake platform over real files. Sharing conflicts come
// from a second real process that holds the file with flock, as another node
// would, or are injected through platform->open where only the count of
// refusals matters. Waits run on the fake tick count, or on the POSIX ticks
// over the virtual clock where a real process lets go during them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const char DENIED[] = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a";

std::string collision(const std::string &path, int count)
{
    return "\r\r\nNOPEN COLLISION - File: " + path + " Count: " + std::to_string(count) + "\r\r\n";
}

// Every attempt of nopen goes through here.
struct OpenSpy {
    int attempts = 0;
    unsigned flags = 0;
    int denyfirst = 0;                // the first n attempts are refused for sharing
    int thenresult = 0;               // afterwards: 0 for the real open, else this result
    std::function<void(int)> before;  // runs before attempt n (from 1) is made
};
OpenSpy spy;

int spyopen(const char *path, unsigned flags)
{
    spy.attempts++;
    spy.flags = flags;
    if (spy.before)
        spy.before(spy.attempts);
    if (spy.attempts <= spy.denyfirst)
        return PF_DENIED;
    if (spy.thenresult)
        return spy.thenresult;
    return posixplatform.open(path, flags);
}

// A tick count that moves on by one every third read.
void slowticks(uint32_t base)
{
    fake.tickfn = [base] { return base + static_cast<uint32_t>((fake.tickreads - 1) / 3); };
}

struct NopenTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        fakeinstall();
        spy = OpenSpy();
        platform->open = spyopen;
        platform->setconsolebreak(breakhandler);
    }
    void TearDown() override { fakeremove(); }
};

struct HoldCase {
    const char *name;
    int held;  // 0 free, LOCK_SH a reader holds it, LOCK_EX a writer
    uint16_t mode;
    unsigned flags;  // what nopen asks the platform for
    bool opens;
};

const HoldCase holdcases[] = {
    {"free file, reader", 0, 0x0001, 0x8021, true},
    {"free file, writer", 0, 0x0902, 0x8912, true},
    {"reader holds it, reader", LOCK_SH, 0x0001, 0x8021, true},
    {"reader holds it, writer", LOCK_SH, 0x0902, 0x8912, false},
    {"writer holds it, reader", LOCK_EX, 0x0001, 0x8021, false},
    {"writer holds it, writer", LOCK_EX, 0x0902, 0x8912, false},
};

// A second process holds the file for the whole call (or not at all).
TEST_F(NopenTest, AgainstAProcessThatHoldsTheFile)
{
    std::string path = dir / "SHARED.DAT";
    for (const auto &c : holdcases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        spy = OpenSpy();
        platform->open = spyopen;
        writefile(path, "shared");
        slowticks(5000);
        Holder holder([&] { return c.held == 0 || holdshare(path, c.held == LOCK_EX); });
        ASSERT_TRUE(holder.held);

        int16_t h = nopen(path.c_str(), c.mode);

        EXPECT_EQ(spy.flags, c.flags);
        if (c.opens) {
            EXPECT_GE(h, 0);
            EXPECT_EQ(spy.attempts, 1);
            EXPECT_EQ(fake.probes, 0);  // no wait
            EXPECT_EQ(fakeout(), "");
            platform->close(h);
        } else {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(spy.attempts, 51);
            // Forty waits of one tick each: the tick count moved on by 40.
            EXPECT_EQ(fake.probes, 40);
            EXPECT_EQ(fake.tickfn(), 5040u);
            EXPECT_EQ(fakeout(), DENIED);
        }
    }
}

// The holder lets go during the waits, on the POSIX ticks and slice calls
// over the virtual clock, after 30 refusals: the open succeeds late, after
// twenty waits of a tick (about a second), and says how often it collided.
TEST_F(NopenTest, ReleasedDuringTheWaitsOpensLate)
{
    platform->ticks = posixplatform.ticks;
    platform->mtprobe = posixplatform.mtprobe;
    platform->mtslice = posixplatform.mtslice;
    vclockinstall(1800000000LL * SEC);
    std::string real = dir / "NAME.DAT";
    std::string dospath = dir.path + "\\NAME.DAT";  // shown as given
    writefile(real, "names");
    Holder holder([&] { return holdshare(real); });
    ASSERT_TRUE(holder.held);
    spy.before = [&](int n) {
        if (n == 31)
            holder.release();
    };

    int16_t h = nopen(dospath.c_str(), 0x0001);

    EXPECT_GE(h, 0);
    EXPECT_EQ(spy.attempts, 31);
    EXPECT_EQ(vclock.sleeps, 20);
    EXPECT_EQ(fakeout(), collision(dospath, 30));
    char buf[8] = {};
    EXPECT_EQ(platform->read(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "names");
    platform->close(h);
}

struct CountCase {
    int denied;   // refusals for sharing before the outcome
    int outcome;  // 0 the real open (succeeds), else the failure it gives
    int attempts;
    int waits;
    int collisions;  // the count in the collision message, 0 for none
    bool accessdenied;
};

const CountCase countcases[] = {
    {0, 0, 1, 0, 0, false},         {1, 0, 2, 0, 0, false},
    {10, 0, 11, 0, 0, false},  // ten retries at once
    {11, 0, 12, 1, 0, false},  // the eleventh after a wait
    {25, 0, 26, 15, 0, false},      {26, 0, 27, 16, 26, false},
    {50, 0, 51, 40, 50, false},     {51, 0, 51, 40, 0, true},            // the 52nd attempt is never made
    {5, PF_FAILED, 6, 0, 0, false}, {30, PF_FAILED, 31, 20, 30, false},  // reported even when it then fails
};

TEST_F(NopenTest, CollisionCount)
{
    std::string path = dir / "FILE.DAT";
    writefile(path, "x");
    for (const auto &c : countcases) {
        SCOPED_TRACE("refused " + std::to_string(c.denied) + " times, then " + std::to_string(c.outcome));
        fakeinstall();
        spy = OpenSpy();
        spy.denyfirst = c.denied;
        spy.thenresult = c.outcome;
        platform->open = spyopen;

        int16_t h = nopen(path.c_str(), 0x0001);

        EXPECT_EQ(spy.attempts, c.attempts);
        EXPECT_EQ(fake.probes, c.waits);
        std::string want = c.collisions ? collision(path, c.collisions) : "";
        if (c.accessdenied)
            want = DENIED;
        EXPECT_EQ(fakeout(), want);
        if (c.outcome == 0 && !c.accessdenied) {
            EXPECT_GE(h, 0);
            platform->close(h);
        } else {
            EXPECT_EQ(h, -1);
        }
    }
}

// Failures other than a sharing conflict end the attempts at once, silently.
TEST_F(NopenTest, OtherFailuresEndAtOnce)
{
    // A directory opens read only on Linux, never on DOS: not a file.
    makedirs(dir / "ADIR");
    const std::string paths[] = {dir / "MISSING.DAT", dir / "NODIR/FILE.DAT", dir / "ADIR"};
    for (const auto &p : paths) {
        SCOPED_TRACE(p);
        spy.attempts = 0;
        EXPECT_EQ(nopen(p.c_str(), 0x0001), -1);
        EXPECT_EQ(spy.attempts, 1);
        EXPECT_EQ(fake.probes, 0);
        EXPECT_EQ(fakeout(), "");
    }
    EXPECT_FALSE(exists(dir / "MISSING.DAT"));
}

// 0x0902 (write only, create, append) creates a missing file as an ordinary
// writable file, appends every write, and keeps every other opener out.
TEST_F(NopenTest, CreateAndAppend)
{
    std::string fresh = dir / "NEW.MSG";
    std::string old = dir / "OLD.MSG";
    writefile(old, "xyz");
    for (const auto &p : {fresh, old}) {
        SCOPED_TRACE(p);
        std::string before = readfile(p);
        int16_t h = nopen(p.c_str(), 0x0902);
        ASSERT_GE(h, 0);
        EXPECT_EQ(spy.flags, 0x8912u);
        platform->seek(h, 0);
        EXPECT_EQ(platform->write(h, "abc", 3), 3);
        platform->seek(h, 0);
        EXPECT_EQ(platform->write(h, "de", 2), 2);
        {
            Holder reader([&] { return holdshare(p, false); });
            EXPECT_FALSE(reader.held);
        }
        platform->close(h);
        EXPECT_EQ(readfile(p), before + "abcde");
        Holder reader([&] { return holdshare(p, false); });
        EXPECT_TRUE(reader.held);
    }
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(fakeout(), "");
}

}  // namespace
