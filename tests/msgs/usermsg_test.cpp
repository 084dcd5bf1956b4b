// usermsgsend: the user's message file and the marking of the user's nodes,
// on the fake platform over real files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The offsets of every record write, in order.
std::vector<uint32_t> writeats()
{
    // The message text goes out through write, so the writeat calls are the node records' alone.
    // Records are 15 bytes long: offset 30 is node 3.
    std::vector<uint32_t> offsets;
    for (const auto &c : fakefiles("writeat"))
        offsets.push_back(c.offset);
    return offsets;
}

// Unlike the node message tests, each test here lays out its own NODE.DAB with writenodes, which
// also sets the node count and opens the file for the session.
struct UserMsgTest : ::testing::Test {
    TempDir dir;
    std::string nodepath;

    void SetUp() override
    {
        fakeinstall();
        makedirs(dir / "MSGS");
        std::string datadir = dir.path + "/";
        // Strictly less, because the copy below takes the terminator along: a path as long as the
        // buffer would write one byte past it.
        ASSERT_LT(datadir.size(), sizeof session.datadir);
        memcpy(session.datadir, datadir.c_str(), datadir.size() + 1);
        nodepath = dir / "NODE.DAB";
        session.nodefile = -1;
    }
    void TearDown() override { fakeremove(); }

    void writenodes(const std::vector<NodeRecord> &recs)
    {
        // The file is written before it is opened, and the count is taken from the same list, so
        // the session and the file agree on how many nodes there are. The count is 8 bits wide: a
        // list of 256 would give 0.
        writefile(nodepath, noderecbytes(recs));
        session.nodecount = static_cast<uint8_t>(recs.size());
        ASSERT_GE(fakenodefile(nodepath), 0);
    }

    std::string nodes() const { return readfile(nodepath); }
    // For the expected error messages only: the data directory's closing slash, then the backslash
    // form of the rest. The files themselves are read back through dir with forward slashes.
    std::string msgpath(const std::string &name) const { return dir.path + "/MSGS\\" + name; }
};

TEST_F(UserMsgTest, AppendsRawBytesToTheUsersFile)
{
    writenodes({NodeRecord{}});
    usermsgsend(7, "\1H\1RFirst\1N\r\n");
    // A lone LF and a lone CR must arrive as they are, with no line end translated or added.
    usermsgsend(7, "second\nthird\r");
    usermsgsend(12345, "five digits\r\n");
    // The largest 16-bit user number. Names are padded to four digits but not cut to them, so this
    // one has five.
    usermsgsend(65535, "largest\r\n");
    EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"), "\1H\1RFirst\1N\r\nsecond\nthird\r");
    EXPECT_EQ(readfile(dir / "MSGS/12345.MSG"), "five digits\r\n");
    EXPECT_EQ(readfile(dir / "MSGS/65535.MSG"), "largest\r\n");
    EXPECT_EQ(fakeout(), "");
    EXPECT_TRUE(writeats().empty());
}

TEST_F(UserMsgTest, AppendsToWhatTheFileHolds)
{
    writenodes({NodeRecord{}});
    writefile(dir / "MSGS/0003.MSG", "waiting already\r\n");
    usermsgsend(3, "new\r\n");
    EXPECT_EQ(readfile(dir / "MSGS/0003.MSG"), "waiting already\r\nnew\r\n");
}

TEST_F(UserMsgTest, MarksEveryNodeInUseByTheUserOnce)
{
    const uint16_t other = NF_ANON | NF_MARK_L | NF_DONTBUG | NF_NODEMSG | 0x8400;
    std::vector<NodeRecord> before = {
        {NS_ONLINE, 1, NA_READMSGS, 7, 33600, other, 0x1234, 0xDEADBEEF},  // marked
        {NS_HIDDEN, 2, NA_SYSOPWORK, 7, 0, 0, 0xFFFF, 0x01020304},         // marked
        {NS_WAITCALL, 3, NA_MAINMENU, 7, 2400, other, 5, 6},               // waits for a call
        {NS_ONLINE, 4, NA_EXTERNAL, 8, 9600, 0, 1, 2},                     // another user
        {NS_ONLINE, 5, NA_DOWNLOAD, 7, 28800, NF_USERMSG | other, 99, 7},  // flag set already
        {NS_LOGONPROMPT, 6, 0, 7, 0, 0, 0, 0},
        {NS_OFFLINE, 7, 0, 7, 0, 0, 0, 0},
        {NS_ONLINE, 8, NA_QWK, 0x0107, 0, 0, 0, 0},                          // low byte only matches
        {NS_HIDDEN, 9, NA_CHANNEL, 7, 1200, NF_MARK_D, 0x0A01, 0xFFFFFFFF},  // marked
    };
    std::vector<NodeRecord> after = before;
    after[0].flags = other | NF_USERMSG;
    after[1].flags = NF_USERMSG;
    after[8].flags = NF_MARK_D | NF_USERMSG;
    writenodes(before);

    usermsgsend(7, "hello\r\n");

    EXPECT_EQ(nodes(), noderecbytes(after));
    EXPECT_EQ(writeats(), (std::vector<uint32_t>{0, 15, 120}));
    EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"), "hello\r\n");
    EXPECT_EQ(fakeout(), "");

    // A second message finds every flag set and writes no record.
    fake.files.clear();
    usermsgsend(7, "again\r\n");
    EXPECT_EQ(nodes(), noderecbytes(after));
    EXPECT_TRUE(writeats().empty());
    EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"), "hello\r\nagain\r\n");
}

TEST_F(UserMsgTest, EmptyTextCreatesTheFileAndStillMarks)
{
    writenodes({{NS_ONLINE, 0, 0, 4, 0, 0, 0, 0}});
    usermsgsend(4, "");
    EXPECT_TRUE(exists(dir / "MSGS/0004.MSG"));
    EXPECT_EQ(readfile(dir / "MSGS/0004.MSG"), "");
    EXPECT_EQ(nodes(), noderecbytes({{NS_ONLINE, 0, 0, 4, 0, NF_USERMSG, 0, 0}}));
}

TEST_F(UserMsgTest, UserOnNoNodeWritesNoRecord)
{
    // Both nodes are in use, so it is the user number alone that keeps them from being marked.
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 1, 0, 0, 0, 0}, {NS_HIDDEN, 0, 0, 2, 0, 0, 0, 0}};
    writenodes(recs);
    usermsgsend(3, "x");
    EXPECT_EQ(nodes(), noderecbytes(recs));
    EXPECT_TRUE(writeats().empty());
    EXPECT_EQ(readfile(dir / "MSGS/0003.MSG"), "x");
}

TEST_F(UserMsgTest, LockedRecordIsNotWrittenBackAndTheOthersAreMarked)
{
    // The last field differs in each record, so one written back in another's place would show.
    std::vector<NodeRecord> before = {
        {NS_ONLINE, 0, 0, 5, 0, 0, 0, 11},
        {NS_ONLINE, 0, 0, 5, 0, NF_DONTBUG, 0, 22},  // its lock is held elsewhere
        {NS_HIDDEN, 0, 0, 5, 0, 0, 0, 33},
    };
    writenodes(before);
    std::vector<NodeRecord> after = before;
    after[0].flags = NF_USERMSG;
    after[2].flags = NF_USERMSG;
    {
        // Held for this block only: the send runs against the lock, and the check after the block
        // needs it released.
        Holder holder([&] { return holdrecord(nodepath, 2); });
        ASSERT_TRUE(holder.held);
        usermsgsend(5, "msg\r\n");
        EXPECT_EQ(fakeout(), "\aError unlocking and reading NODE.DAB\r\r\n");
        EXPECT_EQ(nodes(), noderecbytes(after));
        // Nodes 1 and 3. The failure at offset 15 is reported once and does not stop the pass over
        // the nodes.
        EXPECT_EQ(writeats(), (std::vector<uint32_t>{0, 30}));
    }
    // No lock of this door is left on the record: once the other process
    // has let go, a third opener can lock it.
    int h = platform->open(nodepath.c_str(), OF_RDWR | OF_DENYNONE | OF_BINARY);
    ASSERT_GE(h, 0);
    // Offset 15, length 15: exactly node 2's record.
    EXPECT_EQ(platform->lock(h, 15, 15), 0);
    platform->close(h);
    EXPECT_EQ(readfile(dir / "MSGS/0005.MSG"), "msg\r\n");
}

// The offset and length of every record read, in order.
std::vector<std::pair<uint32_t, size_t>> readats()
{
    std::vector<std::pair<uint32_t, size_t>> reads;
    for (const auto &c : fakefiles("readat"))
        reads.emplace_back(c.offset, c.len);
    return reads;
}

// Every node's record is looked at in one read of the file, and only the
// records to change are read again, each under its lock, and written.
TEST_F(UserMsgTest, LooksAtEveryNodeInOneRead)
{
    for (unsigned count : {1u, 255u}) {
        SCOPED_TRACE(count);
        std::vector<NodeRecord> before(count);
        for (unsigned i = 0; i < count; i++)
            before[i] = {NS_ONLINE, 0, NA_MAINMENU, static_cast<uint16_t>(i + 100), 0, 0, 0, i};
        std::vector<uint32_t> marks = {0};
        before[0].user = 9;
        if (count == 255) {
            before[127].user = 9;
            before[254] = {NS_HIDDEN, 0, NA_MAINMENU, 9, 0, NF_MARK_E, 0, 0xFFFFFFFF};
            marks = {0, 127 * 15, 254 * 15};
        }
        std::vector<NodeRecord> after = before;
        for (uint32_t off : marks)
            after[off / 15].flags |= NF_USERMSG;
        writenodes(before);
        fake.files.clear();

        usermsgsend(9, "hi\r\n");

        std::vector<std::pair<uint32_t, size_t>> reads = {{0, count * 15}};
        for (uint32_t off : marks)
            reads.emplace_back(off, 15);
        EXPECT_EQ(readats(), reads);
        EXPECT_EQ(writeats(), marks);
        EXPECT_EQ(nodes(), noderecbytes(after));
        EXPECT_EQ(fakeout(), "");
        fakenodeclose();
    }
    EXPECT_EQ(readfile(dir / "MSGS/0009.MSG"), "hi\r\nhi\r\n");
}

// nodecount names more nodes than NODE.DAB holds: the records there are
// marked, and each missing one, whole or cut off, is tried and reported on
// its own as a single look would be.
TEST_F(UserMsgTest, RecordsBeyondTheEndAreEachReported)
{
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 6, 0, 0, 0, 1}, {NS_ONLINE, 0, 0, 6, 0, 0, 0, 2}};
    std::vector<NodeRecord> after = recs;
    after[0].flags = NF_USERMSG;
    after[1].flags = NF_USERMSG;
    std::string tail = noderecbytes(NodeRecord{NS_ONLINE, 0, 0, 6, 0, 0, 0, 3}).substr(0, 7);
    writenodes(recs);
    writefile(nodepath, noderecbytes(recs) + tail);
    session.nodecount = 4;

    usermsgsend(6, "m\r\n");

    EXPECT_EQ(fakeout(),
              "\aError unlocking and reading NODE.DAB\r\r\n"
              "\aError unlocking and reading NODE.DAB\r\r\n");
    EXPECT_EQ(nodes(), noderecbytes(after) + tail);
    EXPECT_EQ(writeats(), (std::vector<uint32_t>{0, 15}));
    EXPECT_EQ(readfile(dir / "MSGS/0006.MSG"), "m\r\n");
}

struct LookFault {
    const char *name;
    std::function<void()> inject;
    int64_t lookgot;  // what the one read of the three records gave
    const char *out;  // what the caller sees
    bool marked;      // the user's nodes are marked
};

// Faults of the one read reach the marks as they would reach reads of each
// record: a read that fails once is made again record by record; one that
// always fails is each record's own read error, and nothing is marked.
const LookFault lookfaults[] = {
    {"fails once", [] { faultfail("pread", 1, EIO); }, -1, "", true},
    {"short, then fails once",
     [] {
         faultshort("pread", 1, 20);
         faultfail("pread", 2, EIO);
     },
     20, "", true},
    {"always fails", [] { faultfail("pread", 1, EIO, true); }, -1,
     "\aError unlocking and reading NODE.DAB\r\r\n"
     "\aError unlocking and reading NODE.DAB\r\r\n"
     "\aError unlocking and reading NODE.DAB\r\r\n",
     false},
};

TEST_F(UserMsgTest, FaultsOfTheLookAreThoseOfEachRecord)
{
    std::vector<NodeRecord> recs = {
        {NS_ONLINE, 0, 0, 3, 0, 0, 0, 1}, {NS_ONLINE, 0, 0, 4, 0, 0, 0, 2}, {NS_HIDDEN, 0, 0, 3, 0, 0, 0, 3}};
    std::vector<NodeRecord> marked = recs;
    marked[0].flags = NF_USERMSG;
    marked[2].flags = NF_USERMSG;
    for (const auto &c : lookfaults) {
        SCOPED_TRACE(c.name);
        writenodes(recs);
        fake.files.clear();
        c.inject();
        usermsgsend(3, "x");
        faultclear();
        std::vector<FileCall> reads = fakefiles("readat");
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].len, 45u);
        EXPECT_EQ(reads[0].result, c.lookgot);
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_EQ(nodes(), noderecbytes(c.marked ? marked : recs));
        fakenodeclose();
    }
}

// Another node changes a record between the look and the lock: the change
// is made on the fresh copy read under the lock, which keeps the other
// node's change, and the look's tests are not made again on it.
TEST_F(UserMsgTest, RecordChangedBetweenTheLookAndTheLockKeepsTheChange)
{
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 8, 0, 0, 0, 1}, {NS_ONLINE, 0, 0, 8, 0, 0, 0, 2}};
    writenodes(recs);
    static std::string changepath;
    changepath = nodepath;
    // At the first lock, node 2's user logs off, and node 1 gains a mark.
    platform->lock = [](int h, uint32_t offset, uint32_t len) {
        static bool changed = false;
        if (!changed) {
            changed = true;
            std::vector<NodeRecord> now = {{NS_ONLINE, 0, 0, 8, 0, NF_MARK_A, 0, 1},
                                           {NS_WAITCALL, 0, 0, 8, 0, 0, 0, 2}};
            writefile(changepath, noderecbytes(now));
        }
        return posixplatform.lock(h, offset, len);
    };
    usermsgsend(8, "y");
    std::vector<NodeRecord> after = {{NS_ONLINE, 0, 0, 8, 0, NF_MARK_A | NF_USERMSG, 0, 1},
                                     {NS_WAITCALL, 0, 0, 8, 0, NF_USERMSG, 0, 2}};
    EXPECT_EQ(nodes(), noderecbytes(after));
    EXPECT_EQ(fakeout(), "");
}

TEST_F(UserMsgTest, OpenFailureMarksNoNode)
{
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 2, 0, 0, 0, 0}};
    writenodes(recs);
    // The directory is still empty here, so it can be removed, and the open for append then fails.
    rmdir((dir / "MSGS").c_str());
    usermsgsend(2, "lost?\r\n");
    EXPECT_EQ(fakeout(), "\aError opening/creating " + msgpath("0002.MSG") + " for creat/append access\r\r\n");
    EXPECT_EQ(nodes(), noderecbytes(recs));
    EXPECT_TRUE(writeats().empty());
}

int64_t shortwrite(int h, const void *buf, size_t len)
{
    // Of the 12 bytes sent below, 3 reach the file. The send takes the short count as a failure;
    // writing on in threes, it would get the whole message out in four calls and report nothing.
    return posixplatform.write(h, buf, len > 3 ? 3 : len);
}

TEST_F(UserMsgTest, ShortWriteIsReportedAndMarksNoNode)
{
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 2, 0, 0, 0, 0}};
    writenodes(recs);
    // With an older message in place, the test can tell a cut back to the old length from a file
    // emptied altogether.
    writefile(dir / "MSGS/0002.MSG", "earlier\r\n");
    platform->write = shortwrite;
    usermsgsend(2, "0123456789\r\n");
    EXPECT_EQ(fakeout(), "\aError writing 12 bytes to " + msgpath("0002.MSG") + "\r\r\n");
    // The part that reached the file is cut off again: the file holds whole
    // messages only.
    EXPECT_EQ(readfile(dir / "MSGS/0002.MSG"), "earlier\r\n");
    EXPECT_EQ(nodes(), noderecbytes(recs));
    EXPECT_TRUE(writeats().empty());
    // The file was closed: another writer can have it.
    int h = platform->open((dir / "MSGS/0002.MSG").c_str(), OF_WRITE | OF_DENYALL);
    // Opening with all sharing denied is the proof, as it asks for the file with no other opener.
    EXPECT_GE(h, 0);
    if (h >= 0)
        platform->close(h);
}

// An open that cannot tell the file's length (a file system that keeps it
// to itself).
int lengthunknown(const char *path, unsigned flags, int64_t *length)
{
    int h = posixplatform.openlength(path, flags, length);
    *length = -1;
    return h;
}

// An append that the system cuts short or refuses (a full disk, the
// file-size limit, an I/O error) leaves the file as it was: a fragment would
// have the next message glued onto it for good. The failure is reported as a
// short write, and no node is marked.
struct AppendFault {
    const char *name;
    // Run just before the send, so that the numbered calls are counted from there.
    std::function<void()> inject;
    bool whole;         // the message arrives after all
    const char *after;  // the file afterwards (when not whole)
};

const AppendFault appendfaults[] = {
    {"disk full", [] { faultfail("write", 1, ENOSPC); }, false, "earlier\r\n"},
    {"file-size limit", [] { faultfail("write", 1, EFBIG); }, false, "earlier\r\n"},
    {"short, then disk full",
     [] {
         faultshort("write", 1, 10);
         faultfail("write", 2, ENOSPC, true);
     },
     false, "earlier\r\n"},
    {"short, then an I/O error",
     [] {
         faultshort("write", 1, 1);
         faultfail("write", 2, EIO);
     },
     false, "earlier\r\n"},
    {"the length unknown: nothing written", [] { platform->openlength = lengthunknown; }, false, "earlier\r\n"},
    {"the cut fails too: the fragment stays",
     [] {
         faultshort("write", 1, 4);
         faultfail("write", 2, ENOSPC);
         faultfail("ftruncate", 1, EIO, true);
     },
     false, "earlier\r\n0123"},
    {"short alone is written on", [] { faultshort("write", 1, 5); }, true, nullptr},
    {"interrupted is written again", [] { faultfail("write", 1, EINTR); }, true, nullptr},
};

TEST_F(UserMsgTest, FailedAppendLeavesTheFileAsItWas)
{
    std::vector<NodeRecord> recs = {{NS_ONLINE, 0, 0, 2, 0, 0, 0, 0}};
    std::vector<NodeRecord> marked = recs;
    marked[0].flags = NF_USERMSG;
    const std::string text = "0123456789 a message\r\n";
    for (const auto &c : appendfaults) {
        SCOPED_TRACE(c.name);
        writefile(dir / "MSGS/0002.MSG", "earlier\r\n");
        writenodes(recs);
        const Platform installed = *platform;
        c.inject();
        usermsgsend(2, text.c_str());
        faultclear();
        *platform = installed;
        if (c.whole) {
            EXPECT_EQ(fakeout(), "");
            EXPECT_EQ(readfile(dir / "MSGS/0002.MSG"), "earlier\r\n" + text);
            EXPECT_EQ(nodes(), noderecbytes(marked));
        } else {
            EXPECT_EQ(fakeout(), "\aError writing 22 bytes to " + msgpath("0002.MSG") + "\r\r\n");
            EXPECT_EQ(readfile(dir / "MSGS/0002.MSG"), c.after);
            EXPECT_EQ(nodes(), noderecbytes(recs));
        }
        fakenodeclose();
    }
}

}  // namespace
