// nappend, the append to a shared file: whole entries in, a failed one cut
// back, other openers kept out, and many real processes appending at once,
// also while a host takes the entries away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sparse.h"
#include "tests/support/sysfault.h"
#include "tests/support/take.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct NappendTest : ::testing::Test {
    TempDir dir;
    void SetUp() override { fakeinstall(); }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
};

AppendResult append(const std::string &path, const std::string &bytes)
{
    return nappend(path.c_str(), bytes.data(), bytes.size());
}

// The bytes go in as they are, NUL and line ends included, after whatever
// the file held; a missing file is created, also for no bytes at all.
TEST_F(NappendTest, AppendsTheBytesWhole)
{
    struct Case {
        const char *name;
        bool existed;
        std::string before, data;
    } cases[] = {
        {"a missing file is created", false, "", std::string("one\tline\r\n")},
        {"after what the file holds", true, "first\r\n", "second\r\n"},
        {"a NUL is a byte like another", true, "x", std::string("a\0b\r\n\1N", 7)},
        {"no bytes: created, nothing added", false, "", ""},
        {"no bytes to an existing file", true, "kept", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "WALL.TXT";
        remove(path.c_str());
        if (c.existed)
            writefile(path, c.before);
        EXPECT_EQ(append(path, c.data), AP_DONE);
        EXPECT_EQ(readfile(path), c.before + c.data);
        EXPECT_EQ(fakeout(), "");
    }
}

// An open that cannot tell the file's length (a file system that keeps it
// to itself).
int lengthunknown(const char *path, unsigned flags, int64_t *length)
{
    int h = posixplatform.openlength(path, flags, length);
    *length = -1;
    return h;
}

// Every failure leaves the file as it was (but for a cut that fails too),
// with nothing shown by nappend itself: nopen's own message is all.
TEST_F(NappendTest, AFailedAppendLeavesTheFileAsItWas)
{
    struct Case {
        const char *name;
        std::function<void()> inject;
        int held;  // 0 none, 1 a reader, 2 a writer holds the file
        AppendResult result;
        const char *after;
        const char *shown;
    } cases[] = {
        {"disk full", [] { faultfail("write", 1, ENOSPC); }, 0, AP_SHORTWRITE, "earlier\r\n", ""},
        {"short, then the file-size limit",
         [] {
             faultshort("write", 1, 3);
             faultfail("write", 2, EFBIG, true);
         },
         0, AP_SHORTWRITE, "earlier\r\n", ""},
        {"the length unknown: nothing written", [] { platform->openlength = lengthunknown; }, 0, AP_SHORTWRITE,
         "earlier\r\n", ""},
        {"the cut fails too: the fragment stays",
         [] {
             faultshort("write", 1, 4);
             faultfail("write", 2, ENOSPC);
             faultfail("ftruncate", 1, EIO, true);
         },
         0, AP_SHORTWRITE, "earlier\r\nnew ", ""},
        {"a reader holds it", [] {}, 1, AP_NOOPEN, "earlier\r\n", "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"},
        {"a writer holds it", [] {}, 2, AP_NOOPEN, "earlier\r\n", "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"},
        {"short alone is written on", [] { faultshort("write", 1, 5); }, 0, AP_DONE, "earlier\r\nnew entry\r\n", ""},
    };
    std::string path = dir / "WALL.TXT";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writefile(path, "earlier\r\n");
        Holder holder([&] { return c.held == 0 || holdshare(path, c.held == 2); });
        ASSERT_TRUE(holder.held);
        const Platform installed = *platform;
        c.inject();
        EXPECT_EQ(append(path, "new entry\r\n"), c.result);
        faultclear();
        *platform = installed;
        holder.release();
        EXPECT_EQ(readfile(path), c.after);
        EXPECT_EQ(fakeout(), c.shown);
    }
}

// A file of 4 GiB or more (sparse here) gets nothing, whether the write
// would fail or not: the cut back takes a 32-bit length, and a failed
// append cut back to the length modulo 4 GiB would have lost all but the
// file's last bytes.
TEST_F(NappendTest, AFileOfFourGiBOrMoreGetsNothing)
{
    constexpr int64_t SIZE = (int64_t{4} << 30) + 9;
    std::string path = dir / "WALL.TXT";
    for (bool writefails : {true, false}) {
        SCOPED_TRACE(writefails ? "the write would fail" : "the write would succeed");
        std::string why = makesparse(path, SIZE, {{SIZE - 9, "earlier\r\n"}});
        if (!why.empty())
            GTEST_SKIP() << why;
        if (writefails)
            faultfail("write", 1, ENOSPC);
        EXPECT_EQ(append(path, "new entry\r\n"), AP_SHORTWRITE);
        faultclear();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<int64_t>(st.st_size), SIZE);
        char tail[10] = {};
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pread(fd, tail, 9, static_cast<off_t>(SIZE - 9)), 9);
        close(fd);
        EXPECT_STREQ(tail, "earlier\r\n");
        EXPECT_EQ(fakeout(), "");
        unlink(path.c_str());
    }
}

TEST_F(NappendTest, AFileThatCannotBeOpenedIsNotCreated)
{
    std::string path = dir / "NODIR/WALL.TXT";
    EXPECT_EQ(append(path, "lost?\r\n"), AP_NOOPEN);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(fakeout(), "");
}

// Runs work(p) in procs real processes on the POSIX platform, all started
// at once (when a pipe they wait on closes), and expects each to return true.
void atonce(int procs, const std::function<bool(int)> &work, const char *failure)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platformrestore();
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0)
                _exit(2);
            _exit(work(p) ? 0 : 1);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
    }
}

// Entry e of process p. Lengths differ, so that two interleaved entries
// could not pass for whole ones.
std::string entry(int p, int e)
{
    return "p" + std::to_string(p) + " e" + std::to_string(e) + " " + std::string(1 + (p * 7 + e) % 40, 'x') + "\r\n";
}

// all holds every entry of procs processes, entries each, once and whole,
// each process's in the order it appended them, and nothing else; an entry
// torn(p, e) names is not there at all, not even a piece of it.
void expectentries(
    const std::string &all, int procs, int entries,
    const std::function<bool(int, int)> &torn = [](int, int) { return false; })
{
    std::map<int, int> next;  // process -> its next entry that is not torn
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "a fragment at the end: " << all.substr(pos);
        std::string line = all.substr(pos, end + 2 - pos);
        int p = -1, e = -1;
        ASSERT_EQ(sscanf(line.c_str(), "p%d e%d ", &p, &e), 2) << line;
        ASSERT_TRUE(p >= 0 && p < procs) << line;
        while (torn(p, next[p]))
            next[p]++;
        EXPECT_EQ(line, entry(p, next[p])) << "a fragment, or an entry lost, doubled or out of order";
        next[p]++;
        pos = end + 2;
    }
    for (int p = 0; p < procs; p++) {
        while (next[p] < entries && torn(p, next[p]))
            next[p]++;
        EXPECT_EQ(next[p], entries) << "entries of process " << p << " lost";
    }
}

// Twenty real processes append 50 entries each to one file at once, on the
// POSIX platform: every entry is in the file once, whole, and each
// process's entries stand in the order it appended them.
TEST_F(NappendTest, ManyProcessesAtOnce)
{
    constexpr int PROCS = 20, ENTRIES = 50;
    std::string path = dir / "WALL.TXT";
    atonce(
        PROCS,
        [&](int p) {
            int failed = 0;
            for (int e = 0; e < ENTRIES; e++)
                failed += append(path, entry(p, e)) != AP_DONE;
            return failed == 0;
        },
        "a process lost an append");
    expectentries(readfile(path), PROCS, ENTRIES);
}

// What the appenders and the taker below tell each other, in memory they
// share.
struct TakeShare {
    std::atomic<int> takes{0};      // the taker's takes of a file with entries
    std::atomic<int> appenders{0};  // appenders done
    std::atomic<int> takerdone{0};
    std::atomic<int> ways[TAKEWAYS] = {};
};

// Waits for the taker's nth take of the file at path, by one who has
// appended since the taker's (n - 1)th: true once it is counted, or under
// way (the file at path is empty or gone, so a take has its entries or they
// were written elsewhere and are lost, which the entries left then show), or
// once the taker has ended; false when none of this comes in a minute.
bool awaittake(TakeShare *share, int n, const std::string &path)
{
    double until = nowsecs() + 60;
    struct stat st;
    while (share->takes.load() < n && share->takerdone.load() == 0 &&
           (stat(path.c_str(), &st) == 0 && st.st_size > 0)) {
        if (nowsecs() > until)
            return false;
        sched_yield();
    }
    return true;
}

// The taker: takes the entries away as a host does whenever the file holds
// some, emptying it the ways a fixed seed draws, until all the appenders are
// done or it has taken `most` times. Its takes follow one another under the
// file's lock, so the archive and then the file left are one sequence.
bool takeentries(const std::string &path, const std::string &aside, int archive, TakeShare *share, int appenders,
                 int most)
{
    std::mt19937 rng(31);
    TakeWay way = static_cast<TakeWay>(rng() % TAKEWAYS);
    bool ok = true;
    while (ok && share->takes.load() < most && share->appenders.load() < appenders) {
        struct stat st;
        if (stat(path.c_str(), &st) < 0 || st.st_size == 0) {
            sched_yield();
            continue;
        }
        size_t bytes = 0;
        std::string why;
        TakeResult r = takemessages(path, way, aside, archive, &bytes, &why);
        if (r == TAKE_FAILED) {
            fprintf(stderr, "the taker: %s\n", why.c_str());
            ok = false;
        } else if (r == TAKEN && bytes > 0) {
            share->ways[way]++;
            share->takes++;
            way = static_cast<TakeWay>(rng() % TAKEWAYS);
        }
    }
    share->takerdone = 1;
    return ok;
}

// Four real processes append 200 entries each to one file while a fifth
// takes the entries away as a host does, deleting the file, truncating it or
// renaming it aside: an appender whose file was emptied away from under it
// (the file it holds between appends, or one it opened afresh) writes to the
// file the path names, so every entry stands whole and exactly once in the
// takes or the file left, each process's in the order it appended them.
// Every 20 entries each appender waits for one more take, so that at least
// nine takes fall among the appends, whatever the scheduling.
TEST_F(NappendTest, EntriesTakenAwayMeanwhileAreNeitherLostNorDoubled)
{
    constexpr int PROCS = 4, ENTRIES = 200, GATE = 20, MOSTTAKES = 100;
    std::string path = dir / "0001.MSG";
    void *mem = mmap(nullptr, sizeof(TakeShare), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    TakeShare *share = new (mem) TakeShare;
    int archive = open((dir / "takes").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(archive, 0);
    atonce(
        PROCS + 1,
        [&](int p) {
            if (p == PROCS)
                return takeentries(path, dir / "aside", archive, share, PROCS, MOSTTAKES);
            int failed = 0;
            for (int e = 0; e < ENTRIES && failed == 0; e++) {
                if (e > 0 && e % GATE == 0 && !awaittake(share, e / GATE, path))
                    failed++;
                failed += append(path, entry(p, e)) != AP_DONE;
            }
            share->appenders++;
            return failed == 0;
        },
        "an append was lost, a take failed or the taker never came");
    close(archive);

    EXPECT_GE(share->takes.load(), ENTRIES / GATE - 1);
    // The first nine ways the seed draws hold every way.
    for (int w = 0; w < TAKEWAYS; w++)
        EXPECT_GT(share->ways[w].load(), 0) << "way " << w;
    expectentries(readfile(dir / "takes") + readfile(path), PROCS, ENTRIES);
    munmap(mem, sizeof(TakeShare));
}

// Real processes append to one file at once, and every third append of half
// of them is torn (a short write, then the file-size limit): each torn one
// is cut back to the length the file had under its writer's hold, so no
// entry another process appended before or after it is cut with it, and
// nothing of the torn ones is left.
TEST_F(NappendTest, ATornAppendIsCutBackAmongOtherWriters)
{
    constexpr int PROCS = 12, ENTRIES = 40;
    std::string path = dir / "WALL.TXT";
    auto torn = [](int p, int e) { return p % 2 == 1 && e % 3 == 0; };
    atonce(
        PROCS,
        [&](int p) {
            int wrong = 0;
            for (int e = 0; e < ENTRIES; e++) {
                if (torn(p, e)) {
                    faultshort("write", 1, 4);
                    faultfail("write", 2, EFBIG, true);
                }
                wrong += append(path, entry(p, e)) != (torn(p, e) ? AP_SHORTWRITE : AP_DONE);
                faultclear();
            }
            return wrong == 0;
        },
        "an append did not end as it should");

    expectentries(readfile(path), PROCS, ENTRIES, torn);
}

}  // namespace
