// Reading and writing node records under their locks, over a real NODE.DAB.
//
// Record locks of other nodes come from second real processes (classic POSIX
// record locks and open-file-description locks alike); short writes and
// refused unlocks are injected through the platform's file services.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const char READERROR[] = "\aError unlocking and reading NODE.DAB\r\r\n";

// What noderead and nodewrite ask of the file services.
struct FileSpy {
    std::vector<uint32_t> reads, locks, unlocks, writes;  // offsets
    std::vector<size_t> lens;                             // of every read, lock, unlock and write
    int64_t shortwrite = -2;                              // when not -2: store that many bytes, return it
    bool refuseunlock = false;
};
FileSpy spy;

int64_t spyreadat(int h, uint32_t off, void *buf, size_t len)
{
    spy.reads.push_back(off);
    spy.lens.push_back(len);
    return posixplatform.readat(h, off, buf, len);
}

int64_t spywriteat(int h, uint32_t off, const void *buf, size_t len)
{
    spy.writes.push_back(off);
    spy.lens.push_back(len);
    if (spy.shortwrite == -2)
        return posixplatform.writeat(h, off, buf, len);
    if (spy.shortwrite > 0)
        posixplatform.writeat(h, off, buf, static_cast<size_t>(spy.shortwrite));
    return spy.shortwrite;
}

int spylock(int h, uint32_t off, uint32_t len)
{
    spy.locks.push_back(off);
    spy.lens.push_back(len);
    return posixplatform.lock(h, off, len);
}

int spyunlock(int h, uint32_t off, uint32_t len)
{
    spy.unlocks.push_back(off);
    spy.lens.push_back(len);
    int r = posixplatform.unlock(h, off, len);
    return spy.refuseunlock ? PF_DENIED : r;
}

// Record n of a test file: bytes that differ from node to node and from
// field to field.
std::string rawrecord(int n)
{
    std::string r;
    for (int i = 0; i < 15; i++)
        r += static_cast<char>((n * 17 + i * 5) & 0xFF);
    return r;
}

std::string rawfile(int nodes)
{
    std::string s;
    for (int n = 1; n <= nodes; n++)
        s += rawrecord(n);
    return s;
}

struct NodeRecTest : ::testing::Test {
    TempDir dir;
    std::string path = dir / "NODE.DAB";
    void SetUp() override
    {
        fakeinstall();
        spy = FileSpy();
        writefile(path, rawfile(4));
        reopen();
        platform->readat = spyreadat;
        platform->writeat = spywriteat;
        platform->lock = spylock;
        platform->unlock = spyunlock;
    }
    void reopen()
    {
        if (session.nodefile > 0)
            posixplatform.close(session.nodefile);
        int h = posixplatform.open(path.c_str(), 0x8044);
        ASSERT_GT(h, 0);
        session.nodefile = static_cast<int16_t>(h);
    }
    void TearDown() override
    {
        if (session.nodefile > 0)
            posixplatform.close(session.nodefile);
        fakeremove();
    }
    // Whether another process can lock node n's record now.
    bool otherscanlock(int n)
    {
        return Holder([&] { return holdrecord(path, n); }).held;
    }
};

// Little-endian fields at their offsets, whatever the host's byte order.
TEST_F(NodeRecTest, DecodesTheDiskForm)
{
    writefile(path, std::string("\x03\x01\x08\x34\x12\x80\x25\x08\x00\x05\x00\xEF\xBE\xAD\xDE", 15));
    NodeRecord r{};
    ASSERT_TRUE(noderead(1, &r, 0));
    EXPECT_EQ(r.status, NS_ONLINE);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.activity, NA_EXTERNAL);
    EXPECT_EQ(r.user, 0x1234);
    EXPECT_EQ(r.speed, 0x2580);
    EXPECT_EQ(r.flags, NF_USERMSG);
    EXPECT_EQ(r.aux, 5);
    EXPECT_EQ(r.auxlong, 0xDEADBEEFu);

    r.user = 0xA55A;
    r.auxlong = 0x01020304;
    nodewrite(1, r);
    EXPECT_EQ(readfile(path), std::string("\x03\x01\x08\x5A\xA5\x80\x25\x08\x00\x05\x00\x04\x03\x02\x01", 15));
}

// Node 1 is at offset 0, node 255 at 254 * 15; a record is 15 bytes.
TEST_F(NodeRecTest, RecordOffsets)
{
    std::string all = rawfile(255);
    writefile(path, all);
    for (int n : {1, 2, 255}) {
        SCOPED_TRACE(n);
        spy = FileSpy();
        NodeRecord r{};
        ASSERT_TRUE(noderead(static_cast<uint8_t>(n), &r, 1));
        EXPECT_EQ(noderecbytes(r), rawrecord(n));
        r.errors = 0xEE;
        nodewrite(static_cast<uint8_t>(n), r);
        uint32_t off = static_cast<uint32_t>(n - 1) * 15;
        EXPECT_EQ(spy.reads, std::vector<uint32_t>{off});
        EXPECT_EQ(spy.locks, std::vector<uint32_t>{off});
        EXPECT_EQ(spy.writes, std::vector<uint32_t>{off});
        EXPECT_EQ(spy.unlocks, std::vector<uint32_t>{off});
        EXPECT_EQ(spy.lens, std::vector<size_t>(4, 15));
        all[off + 1] = '\xEE';
    }
    EXPECT_EQ(readfile(path), all);
    EXPECT_EQ(fakeout(), "");
}

// The change of one flag bit, in the kit's order: everything else of the
// record, auxlong and every other flag bit included, goes back as it was.
TEST_F(NodeRecTest, ChangeKeepsEveryOtherByte)
{
    std::string rec("\x03\x07\x11\xFF\xFF\x00\x96\xF7\xF7\x34\x12\x01\x80\xFF\x7F", 15);
    writefile(path, rawrecord(1) + rec + rawrecord(3));
    NodeRecord look{}, fresh{};
    ASSERT_TRUE(noderead(2, &look, 0));
    ASSERT_FALSE(look.flags & NF_USERMSG);
    ASSERT_TRUE(noderead(2, &fresh, 1));
    fresh.flags |= NF_USERMSG;
    nodewrite(2, fresh);
    rec[7] = '\xFF';
    EXPECT_EQ(readfile(path), rawrecord(1) + rec + rawrecord(3));
    EXPECT_EQ(fakeout(), "");
    EXPECT_TRUE(otherscanlock(2));
}

struct HeldCase {
    const char *name;
    bool classic;  // the other process's kind of lock: classic or open-file
    uint32_t start, len;
};

const HeldCase heldcases[] = {
    {"classic lock on the record", true, 30, 15},
    {"open-file lock on the record", false, 30, 15},
    {"classic lock on its last byte", true, 44, 1},
    {"open-file lock over the whole file", false, 0, 0},
};

// Another node holds node 3's lock: a hundred refused tries, the message, a
// failure the caller sees, its record left alone; no lock of ours stays.
TEST_F(NodeRecTest, LockHeldByAnotherProcess)
{
    for (const auto &c : heldcases) {
        SCOPED_TRACE(c.name);
        spy = FileSpy();
        Holder other([&] { return holdbytes(path, c.start, c.len, c.classic); });
        ASSERT_TRUE(other.held);

        NodeRecord r;
        memset(&r, 0x5A, sizeof r);
        EXPECT_FALSE(noderead(3, &r, 1));
        EXPECT_EQ(spy.locks.size(), 100u);
        EXPECT_EQ(spy.reads.size(), 0u);
        EXPECT_EQ(fakeout(), READERROR);
        NodeRecord untouched;
        memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(memcmp(&r, &untouched, sizeof r), 0);

        // Looking without the lock still works.
        EXPECT_TRUE(noderead(3, &r, 0));
        EXPECT_EQ(noderecbytes(r), rawrecord(3));

        other.release();
        EXPECT_TRUE(otherscanlock(3));
    }
    EXPECT_EQ(readfile(path), rawfile(4));
}

struct LockFault {
    const char *name;
    int err;
    bool always;
    size_t tries;  // locks asked for before the message
};

// A lock that the system refuses (EAGAIN: another holder, as far as the
// kit can tell) is tried again; one that fails (an I/O error, no locks
// left) can never be had, and the read error comes at once. Either way the
// caller sees the failure and the record is left alone.
const LockFault lockfaults[] = {
    {"refused every time", EAGAIN, true, 100}, {"refused once", EAGAIN, false, 0},
    {"an I/O error", EIO, false, 1},           {"no locks left", ENOLCK, false, 1},
    {"an I/O error every time", EIO, true, 1},
};

TEST_F(NodeRecTest, LockThatFailsIsReportedAtOnce)
{
    for (const auto &c : lockfaults) {
        SCOPED_TRACE(c.name);
        spy = FileSpy();
        faultfail("fcntl", 1, c.err, c.always);
        NodeRecord r;
        memset(&r, 0x5A, sizeof r);
        bool got = noderead(3, &r, 1);
        faultclear();
        if (c.tries == 0) {
            // The second try has the lock.
            EXPECT_TRUE(got);
            EXPECT_EQ(spy.locks.size(), 2u);
            EXPECT_EQ(noderecbytes(r), rawrecord(3));
            EXPECT_EQ(fakeout(), "");
            nodewrite(3, r);
        } else {
            EXPECT_FALSE(got);
            EXPECT_EQ(spy.locks.size(), c.tries);
            EXPECT_EQ(spy.reads.size(), 0u);
            EXPECT_EQ(fakeout(), READERROR);
            NodeRecord untouched;
            memset(&untouched, 0x5A, sizeof untouched);
            EXPECT_EQ(memcmp(&r, &untouched, sizeof r), 0);
        }
        EXPECT_TRUE(otherscanlock(3));
    }
    EXPECT_EQ(readfile(path), rawfile(4));
}

// Records past the end of the file, whole or in part: a hundred tries, the
// message, false; a lock that every try took is released at the end.
TEST_F(NodeRecTest, RecordBeyondTheEnd)
{
    writefile(path, rawfile(4) + rawrecord(5).substr(0, 7));
    for (int n : {5, 6, 255}) {
        for (uint8_t lock : {0, 1}) {
            SCOPED_TRACE(std::to_string(n) + (lock ? " locked" : " unlocked"));
            spy = FileSpy();
            NodeRecord r{};
            EXPECT_FALSE(noderead(static_cast<uint8_t>(n), &r, lock));
            EXPECT_EQ(spy.reads.size(), 100u);
            EXPECT_EQ(spy.locks.size(), lock ? 100u : 0u);
            EXPECT_EQ(fakeout(), READERROR);
            EXPECT_TRUE(otherscanlock(n));
        }
    }
    EXPECT_EQ(readfile(path), rawfile(4) + rawrecord(5).substr(0, 7));
}

// A write that stores fewer than 15 bytes (or fails) is reported with the
// node number; the lock is released all the same, and there is no retry.
TEST_F(NodeRecTest, ShortWrite)
{
    for (int64_t stored : {int64_t{7}, int64_t{0}, int64_t{-1}}) {
        SCOPED_TRACE(stored);
        writefile(path, rawfile(4));
        spy = FileSpy();
        NodeRecord r{};
        ASSERT_TRUE(noderead(2, &r, 1));
        r.flags = 0xFFFF;
        std::string newrec = noderecbytes(r);
        spy.shortwrite = stored;
        nodewrite(2, r);
        EXPECT_EQ(spy.writes.size(), 1u);
        EXPECT_EQ(spy.unlocks.size(), 1u);
        EXPECT_EQ(fakeout(), "\aError writing NODE.DAB for node 2\r\r\n");
        EXPECT_TRUE(otherscanlock(2));
        size_t kept = stored > 0 ? static_cast<size_t>(stored) : 0;
        EXPECT_EQ(readfile(path),
                  rawrecord(1) + newrec.substr(0, kept) + rawrecord(2).substr(kept) + rawrecord(3) + rawrecord(4));
    }
}

// A write without a locked read before it: the unlock is refused (or, with
// open-file locks, has nothing to do) and nothing is shown.
TEST_F(NodeRecTest, UnlockWithoutALock)
{
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        spy = FileSpy();
        spy.refuseunlock = refused;
        NodeRecord r{};
        r.status = NS_WAITCALL;
        r.user = 0x0102;
        nodewrite(4, r);
        EXPECT_EQ(spy.unlocks.size(), 1u);
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(readfile(path), rawfile(3) + std::string("\0\0\0\x02\x01\0\0\0\0\0\0\0\0\0\0", 15));
    }
}

// Node 0 has no record. Its offset, (0 - 1) * 15 in 32 bits, lies 4 GiB into
// the file: a write there grew the shared file to 4 GiB.
TEST_F(NodeRecTest, NodeZeroHasNoRecord)
{
    NodeRecord r{};
    EXPECT_FALSE(noderead(0, &r, 1));
    EXPECT_EQ(fakeout(), READERROR);
    nodewrite(0, r);
    EXPECT_EQ(fakeout(), "\aError writing NODE.DAB for node 0\r\r\n");
    EXPECT_TRUE(spy.reads.empty() && spy.locks.empty() && spy.writes.empty());
    EXPECT_EQ(readfile(path), rawfile(4));
}

// Two nodes change the same record at once, each its own flag bit, a
// thousand times over, in the kit's order (look, locked read, change, write):
// no update is lost and no other byte changes.
TEST_F(NodeRecTest, TwoProcessesLoseNoUpdate)
{
    const std::string rec("\x03\x00\x08\x2A\x00\x00\x00\x21\x04\x07\x00\x78\x56\x34\x12", 15);
    writefile(path, rec + rawrecord(2));
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<int> pids;
    for (uint16_t bit : {NF_USERMSG, NF_NODEMSG}) {
        int pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char c;
            if (read(gate[0], &c, 1) != 0)
                _exit(4);
            // A handle of its own: a lock belongs to an open file, and one
            // inherited across fork would be shared with the other process.
            session.nodefile = static_cast<int16_t>(platform->open(path.c_str(), 0x8044));
            if (session.nodefile < 0)
                _exit(5);
            int lost = 0, done = 0;
            bool set = false;  // what this process last wrote for its bit
            for (long guard = 0; done <= 1000 && guard < 1000000; guard++) {
                NodeRecord r;
                if (!noderead(1, &r, 0))
                    _exit(6);
                if (!noderead(1, &r, 1))
                    continue;  // the other held it for a hundred tries
                if (((r.flags & bit) != 0) != set)
                    lost++;
                // A thousand flips, then the bit is set for good.
                set = done < 1000 ? !set : true;
                r.flags = static_cast<uint16_t>(set ? r.flags | bit : r.flags & ~bit);
                nodewrite(1, r);
                done++;
            }
            _exit(lost ? 1 : done == 1001 ? 0 : 2);
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // both start now
    for (int pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::string want = rec;
    want[7] = '\x29';  // 0x0421 | NF_USERMSG | NF_NODEMSG
    want[8] = '\x0C';
    EXPECT_EQ(readfile(path), want + rawrecord(2));
}

}  // namespace
