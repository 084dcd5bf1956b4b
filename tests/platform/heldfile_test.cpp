// The file a writer writes to is the one its path names once the share mode
// is held. The file held open between appends: the next append to the same
// path takes it back with two calls instead of an open and a close, and
// only while the path still names it; meanwhile every other node finds it
// closed, and no handle the kit closed reaches it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

constexpr unsigned APPENDING = OF_WRITE | OF_CREATE | OF_APPEND | OF_DENYALL | OF_BINARY;

struct HeldFileTest : ::testing::Test {
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        fakeinstall();
        path = dir / "0001.MSG";
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
    AppendResult append(const std::string &bytes) { return nappend(path.c_str(), bytes.data(), bytes.size()); }
    // The path of a table's next case, and a name beside it to move its file to.
    int casecount = 0;
    std::string nextcase()
    {
        std::string n = std::to_string(casecount++);
        path = dir / ("CASE" + n);
        return dir / ("ASIDE" + n);
    }
};

bool isopen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

int opendescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; fd++)
        n += isopen(fd);
    return n;
}

// The descriptor the last append used: the one an open of the path for
// appending gets back.
int heldfd(const std::string &path)
{
    int64_t length;
    int h = posix_openlength(path.c_str(), APPENDING, &length);
    posix_close(h);
    return h;
}

// A second append to the same file opens and closes nothing: it looks at
// the held file, takes the share mode, looks at the path, writes and gives
// the share mode up again.
// A torn append through the held file is cut back as any other.
TEST_F(HeldFileTest, TheNextAppendTakesTheFileBack)
{
    ASSERT_EQ(append("one\r\n"), AP_DONE);
    for (const char *call : {"open", "close", "flock", "statx", "write"})
        faultcalls(call);
    ASSERT_EQ(append("two\r\n"), AP_DONE);
    EXPECT_EQ(faultcalls("open"), 0);
    EXPECT_EQ(faultcalls("close"), 0);
    EXPECT_EQ(faultcalls("flock"), 2);
    EXPECT_EQ(faultcalls("statx"), 2);
    EXPECT_EQ(faultcalls("write"), 1);
    EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");

    faultshort("write", 1, 3);
    faultfail("write", 2, EFBIG, true);
    EXPECT_EQ(append("three\r\n"), AP_SHORTWRITE);
    faultclear();
    EXPECT_EQ(append("four\r\n"), AP_DONE);
    EXPECT_EQ(readfile(path), "one\r\ntwo\r\nfour\r\n");
    EXPECT_EQ(fakeout(), "");
}

// A look at a file that a signal interrupts is made again: the append goes
// on in the file it opened or took back, as though nothing had come
// between, and the file is opened no more often.
TEST_F(HeldFileTest, AnInterruptedLookIsMadeAgain)
{
    struct Case {
        const char *name;
        bool held;  // appended to before, and so held
        long nth;   // the look interrupted
        long opens;
    } cases[] = {
        {"the look at a file just opened", false, 1, 1},
        {"the look at its path", false, 2, 1},
        {"the look at the held file", true, 1, 0},
        {"the look at the held file's path", true, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nextcase();
        if (c.held) {
            ASSERT_EQ(append("one\r\n"), AP_DONE);
        } else {
            writefile(path, "one\r\n");
        }
        faultcalls("open");
        faultfail("statx", c.nth, EINTR);
        EXPECT_EQ(append("two\r\n"), AP_DONE);
        EXPECT_EQ(faultcalls("open"), c.opens);
        faultclear();
        EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");
        EXPECT_EQ(fakeout(), "");
    }
}

// Between appends another node opens the file as if nobody had it; while
// that node holds it, the append waits and gives up as for any held file,
// and once it is let go the append goes on in the same file.
TEST_F(HeldFileTest, OtherNodesFindItClosed)
{
    ASSERT_EQ(append("one\r\n"), AP_DONE);
    {
        Holder writer([&] { return holdshare(path, true); });
        ASSERT_TRUE(writer.held) << "another node's writer is kept out by a held file";
        EXPECT_EQ(append("two\r\n"), AP_NOOPEN);
        EXPECT_EQ(fakeout(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");
    }
    EXPECT_EQ(append("three\r\n"), AP_DONE);
    EXPECT_EQ(readfile(path), "one\r\nthree\r\n");
}

// Another node takes the file away under its share mode and keeps it (it
// renames the file aside to show it, or puts a fresh one in its place, and
// holds the old one): the held file is that node's now, but the path names
// a file nobody holds, and the append goes there as a fresh open would.
TEST_F(HeldFileTest, AFileHeldElsewhereWhileThePathNamesAnother)
{
    struct Case {
        const char *name;
        bool replace;
        const char *now;
    } cases[] = {
        {"renamed aside", false, "two\r\n"},
        {"replaced by another file", true, "other\r\ntwo\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string aside = nextcase();
        ASSERT_EQ(append("one\r\n"), AP_DONE);
        Holder host([&] {
            if (rename(path.c_str(), aside.c_str()) != 0)
                return false;
            if (c.replace) {
                writefile(path + ".new", "other\r\n");
                if (rename((path + ".new").c_str(), path.c_str()) != 0)
                    return false;
            }
            return holdshare(aside, true);
        });
        ASSERT_TRUE(host.held);
        EXPECT_EQ(append("two\r\n"), AP_DONE);
        EXPECT_EQ(readfile(path), c.now);
        EXPECT_EQ(readfile(aside), "one\r\n");
        EXPECT_EQ(fakeout(), "");
    }
}

// The kit's own reader of the file finds the held file closed, as another
// node does; the kit's own writer takes it back, and while it has the file
// the reader is kept out as any reader is by a writer.
TEST_F(HeldFileTest, TheKitsOwnReaderAndWriterOfTheFile)
{
    ASSERT_EQ(append("one\r\n"), AP_DONE);
    std::string text;
    ASSERT_EQ(nread(path.c_str(), &text, 4096), RD_DONE);
    EXPECT_EQ(text, "one\r\n");

    faultcalls("open");
    int16_t h = nopen(path.c_str(), OF_WRITE | OF_CREATE | OF_APPEND);
    ASSERT_GE(h, 0);
    EXPECT_EQ(faultcalls("open"), 0) << "the held file taken back";
    EXPECT_EQ(nread(path.c_str(), &text, 4096), RD_NOOPEN);
    EXPECT_EQ(fakeout(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");
    EXPECT_EQ(platform->write(h, "two\r\n", 5), 5);
    platform->close(h);
    faultclear();

    faultcalls("open");
    ASSERT_EQ(append("three\r\n"), AP_DONE);
    EXPECT_EQ(faultcalls("open"), 0);
    ASSERT_EQ(nread(path.c_str(), &text, 4096), RD_DONE);
    EXPECT_EQ(text, "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(fakeout(), "");
}

// Whatever became of the path since the last append, the next one goes to
// what the path names now, or fails as an open of it would; the file held
// gets nothing more.
TEST_F(HeldFileTest, APathThatNamesAnotherFileNow)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &path, const std::string &aside)> change;
        AppendResult result;
        const char *now;    // what the path holds after the append (null: not a file)
        const char *aside;  // what the file moved aside holds (null: none)
    } cases[] = {
        {"deleted", [](const std::string &p, const std::string &) { unlink(p.c_str()); }, AP_DONE, "two\r\n", nullptr},
        {"renamed away", [](const std::string &p, const std::string &a) { ASSERT_EQ(rename(p.c_str(), a.c_str()), 0); },
         AP_DONE, "two\r\n", "one\r\n"},
        {"replaced by another file",
         [](const std::string &p, const std::string &a) {
             ASSERT_EQ(link(p.c_str(), a.c_str()), 0);
             std::string fresh = p + ".new";
             writefile(fresh, "other\r\n");
             ASSERT_EQ(rename(fresh.c_str(), p.c_str()), 0);
         },
         AP_DONE, "other\r\ntwo\r\n", "one\r\n"},
        {"emptied in place", [](const std::string &p, const std::string &) { ASSERT_EQ(truncate(p.c_str(), 0), 0); },
         AP_DONE, "two\r\n", nullptr},
        {"a link to the same file",
         [](const std::string &p, const std::string &a) {
             ASSERT_EQ(rename(p.c_str(), a.c_str()), 0);
             ASSERT_EQ(symlink(a.c_str(), p.c_str()), 0);
         },
         AP_DONE, "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"a link to /dev/null",
         [](const std::string &p, const std::string &a) {
             ASSERT_EQ(rename(p.c_str(), a.c_str()), 0);
             ASSERT_EQ(symlink("/dev/null", p.c_str()), 0);
         },
         AP_NOOPEN, nullptr, "one\r\n"},
        {"a FIFO",
         [](const std::string &p, const std::string &a) {
             ASSERT_EQ(rename(p.c_str(), a.c_str()), 0);
             ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
         },
         AP_NOOPEN, nullptr, "one\r\n"},
        {"a directory",
         [](const std::string &p, const std::string &a) {
             ASSERT_EQ(rename(p.c_str(), a.c_str()), 0);
             makedirs(p);
         },
         AP_NOOPEN, nullptr, "one\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string aside = nextcase();
        ASSERT_EQ(append("one\r\n"), AP_DONE);
        c.change(path, aside);
        EXPECT_EQ(append("two\r\n"), c.result);
        if (c.now) {
            EXPECT_EQ(readfile(path), c.now);
        }
        if (c.aside) {
            EXPECT_EQ(readfile(aside), c.aside);
        }
        EXPECT_EQ(fakeout(), "");
    }
}

// Another node empties the file between a writer's open and its share
// mode (it deletes the file, or puts another in its place, under a lock of
// its own): the writer finds that the path no longer names what it opened
// and opens it again, and the entry goes to the file the path names now. A
// path whose file moves at every try is a file another node holds.
std::string movepath;
int moves;
bool replace;

int flockaftermove(int fd, int how)
{
    if (!(how & LOCK_UN) && moves > 0) {
        moves--;
        if (replace) {
            writefile(movepath + ".new", "other\r\n");
            rename((movepath + ".new").c_str(), movepath.c_str());
        } else {
            unlink(movepath.c_str());
        }
    }
    return sysreal.flock(fd, how);
}

TEST_F(HeldFileTest, AFileThatMovesBeforeTheLockIsOpenedAgain)
{
    struct Case {
        const char *name;
        bool replace;
        int moves;
        AppendResult result;
        const char *after;
        const char *shown;
    } cases[] = {
        {"deleted", false, 1, AP_DONE, "two\r\n", ""},
        {"replaced", true, 1, AP_DONE, "other\r\ntwo\r\n", ""},
        {"replaced at every try", true, 1000, AP_NOOPEN, "other\r\n", "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nextcase();
        writefile(path, "one\r\n");
        movepath = path;
        moves = c.moves;
        replace = c.replace;
        sys.flock = flockaftermove;
        EXPECT_EQ(append("two\r\n"), c.result);
        sys.flock = sysreal.flock;
        EXPECT_EQ(readfile(path), c.after);
        EXPECT_EQ(fakeout(), c.shown);
    }
}

// A handle the kit has closed reaches nothing, though its descriptor is
// held: every service refuses it, and a second close closes the held file,
// so that the number, given to another file, is never taken for it.
TEST_F(HeldFileTest, AClosedHandleReachesNothing)
{
    ASSERT_EQ(append("one\r\n"), AP_DONE);
    int h = heldfd(path);
    ASSERT_TRUE(isopen(h));
    char buf[4];
    EXPECT_EQ(posix_write(h, "x", 1), -1);
    EXPECT_EQ(posix_writeat(h, 0, "x", 1), -1);
    EXPECT_EQ(posix_read(h, buf, sizeof buf), -1);
    EXPECT_EQ(posix_readat(h, 0, buf, sizeof buf), -1);
    EXPECT_EQ(posix_seek(h, 0), -1);
    EXPECT_EQ(posix_length(h), -1);
    EXPECT_EQ(posix_truncate(h, 0), PF_FAILED);
    EXPECT_EQ(posix_lock(h, 0, 1), PF_FAILED);
    EXPECT_EQ(posix_unlock(h, 0, 1), PF_FAILED);
    EXPECT_EQ(readfile(path), "one\r\n");

    posix_close(h);
    EXPECT_FALSE(isopen(h)) << "a second close closes the held file";
    std::string other = dir / "OTHER.DAT";
    writefile(other, "other");
    int o = posix_open(other.c_str(), OF_RDWR | OF_DENYALL | OF_BINARY);
    ASSERT_EQ(o, h) << "the number goes to the next file opened";
    ASSERT_EQ(append("two\r\n"), AP_DONE);
    posix_close(o);
    EXPECT_EQ(readfile(other), "other");
    EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");
}

// A door that closes a descriptor twice (its own, whose number the held file
// has since been given) closes the held file behind the kit's back, and the
// number goes to the next file opened, by the door itself or through the
// platform. That file is the door's: the next append goes to the path and
// nothing reaches the other file, which stays open and usable.
TEST_F(HeldFileTest, AHeldNumberClosedBehindTheKitsBack)
{
    struct Case {
        const char *name;
        bool throughplatform;
    } cases[] = {
        {"reopened by the door", false},
        {"reopened through the platform", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string other = nextcase();
        writefile(other, "other");
        ASSERT_EQ(append("one\r\n"), AP_DONE);
        int h = heldfd(path);
        ASSERT_EQ(close(h), 0);
        int o = c.throughplatform ? posix_open(other.c_str(), OF_RDWR | OF_DENYNONE | OF_BINARY)
                                  : open(other.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(o, h);
        if (c.throughplatform) {
            EXPECT_EQ(posix_writeat(o, 5, "!", 1), 1);
        } else {
            EXPECT_EQ(pwrite(o, "!", 1, 5), 1);
        }
        EXPECT_EQ(append("two\r\n"), AP_DONE);
        EXPECT_TRUE(isopen(o));
        if (c.throughplatform) {
            EXPECT_EQ(posix_length(o), 6);
            posix_close(o);
        } else {
            close(o);
        }
        EXPECT_FALSE(isopen(o));
        EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");
        EXPECT_EQ(readfile(other), "other!");
        EXPECT_EQ(fakeout(), "");
    }
}

// A file with a record lock taken is closed for good, the lock with it; so
// is one whose share mode cannot be given up, and a failed look or lock at
// the next append closes the held file and opens the path afresh.
TEST_F(HeldFileTest, WhatCannotBeHeldIsClosed)
{
    int64_t length;
    int h = posix_openlength(path.c_str(), APPENDING, &length);
    ASSERT_GE(h, 0);
    ASSERT_EQ(posix_lock(h, 0, 10), 0);
    posix_close(h);
    EXPECT_FALSE(isopen(h));
    Holder bytes([&] { return holdbytes(path, 0, 10); });
    EXPECT_TRUE(bytes.held) << "the record lock went with the close";
    bytes.release();

    struct Case {
        const char *name;
        std::function<void()> inject;  // at the first append
        std::function<void()> next;    // at the second
        long opens;                    // at the second
    } cases[] = {
        {"the share mode not given up", [] { faultfail("flock", 2, EIO); }, [] {}, 1},
        {"the look at the held file fails", [] {}, [] { faultfail("statx", 1, EIO); }, 1},
        {"the look at the path fails", [] {}, [] { faultfail("statx", 2, EIO); }, 1},
        {"the share mode not taken back", [] {}, [] { faultfail("flock", 1, EIO); }, 1},
        {"nothing fails", [] {}, [] {}, 0},
    };
    // Nothing is held now; after each case, the case's own file is.
    int none = opendescriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nextcase();
        c.inject();
        ASSERT_EQ(append("one\r\n"), AP_DONE);
        faultclear();
        faultcalls("open");
        c.next();
        EXPECT_EQ(append("two\r\n"), AP_DONE);
        EXPECT_EQ(faultcalls("open"), c.opens);
        faultclear();
        EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");
        EXPECT_EQ(opendescriptors(), none + 1) << "a file closed is left open as well";
    }
}

// A forked child closes its copy of the held file, which shares the share
// mode with its parent's; the parent's is still held, and both append in
// turn.
TEST_F(HeldFileTest, AForkedChildLetsGo)
{
    ASSERT_EQ(append("parent\r\n"), AP_DONE);
    int h = heldfd(path);
    ASSERT_TRUE(isopen(h));
    int status = inchild([&] {
        if (isopen(h))
            _exit(1);
        if (append("child\r\n") != AP_DONE)
            _exit(2);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(isopen(h));
    faultcalls("open");
    ASSERT_EQ(append("parent again\r\n"), AP_DONE);
    EXPECT_EQ(faultcalls("open"), 0);
    EXPECT_EQ(readfile(path), "parent\r\nchild\r\nparent again\r\n");
}

// A door that forks while it has the file open shares the open file, and
// with it the share mode, with its child: the parent's close leaves the
// child's share mode in place, as the close of any file shared so does,
// and other nodes stay out until the child lets go as well.
TEST_F(HeldFileTest, AForkedChildKeepsTheShareModeItShares)
{
    int64_t length;
    int h = posix_openlength(path.c_str(), APPENDING, &length);
    ASSERT_GE(h, 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char c;
        _exit(read(go[0], &c, 1) == 0 && isopen(h) ? 0 : 1);
    }
    close(go[0]);
    posix_close(h);
    {
        Holder other([&] { return holdshare(path, true); });
        EXPECT_FALSE(other.held) << "the child's share mode went with the parent's close";
    }
    close(go[1]);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Holder other([&] { return holdshare(path, true); });
    EXPECT_TRUE(other.held);
}

// The held file is one descriptor more than the door asked for: a door at
// its limit of descriptors lets it go for the file it opens, as it would
// have had the number free without it.
TEST_F(HeldFileTest, ADoorOutOfDescriptorsLetsTheHeldFileGo)
{
#ifdef WENDLOW_EMULATED
    GTEST_SKIP() << "the limit would hold the emulator's own descriptors as well";
#endif
    std::string other = dir / "OTHER.MSG";
    int status = inchild([&] {
        if (append("one\r\n") != AP_DONE)
            _exit(1);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        struct rlimit rl;
        if (null < 0 || getrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(2);
        rl.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
            _exit(3);
        while (dup(null) >= 0) {
        }
        if (errno != EMFILE)
            _exit(4);
        if (nappend(other.c_str(), "two\r\n", 5) != AP_DONE)
            _exit(5);
        if (append("three\r\n") != AP_DONE)
            _exit(6);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readfile(path), "one\r\nthree\r\n");
    EXPECT_EQ(readfile(other), "two\r\n");
}

// A held file goes when its path is deleted through the platform, and when
// the platform is reset as for a fresh process.
TEST_F(HeldFileTest, DeletedOrResetLetsGo)
{
    ASSERT_EQ(append("one\r\n"), AP_DONE);
    int h = heldfd(path);
    EXPECT_EQ(posix_remove(path.c_str()), 0);
    EXPECT_FALSE(isopen(h));

    ASSERT_EQ(append("two\r\n"), AP_DONE);
    h = heldfd(path);
    ASSERT_TRUE(isopen(h));
    posixreset();
    EXPECT_FALSE(isopen(h));
    EXPECT_EQ(readfile(path), "two\r\n");
}

// However appends, their paths and the handles open at once follow one
// another, one descriptor at most is held: none is left behind.
TEST_F(HeldFileTest, NoDescriptorLeftBehind)
{
    std::string other = dir / "OTHER.MSG";
    const unsigned shared = OF_WRITE | OF_CREATE | OF_APPEND | OF_DENYNONE | OF_BINARY;
    int before = opendescriptors();
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(append("a\r\n"), AP_DONE);
        ASSERT_EQ(nappend(other.c_str(), "b\r\n", 3), AP_DONE);
        ASSERT_EQ(append("a\r\n"), AP_DONE);
        unlink(path.c_str());
        ASSERT_EQ(append("a\r\n"), AP_DONE);
        int64_t length;
        int h1 = posix_openlength(other.c_str(), shared, &length);
        int h2 = posix_openlength(other.c_str(), shared, &length);
        ASSERT_GE(h1, 0);
        ASSERT_GE(h2, 0);
        posix_close(i % 2 ? h1 : h2);
        posix_close(i % 2 ? h2 : h1);
        ASSERT_LE(opendescriptors(), before + 1);
    }
    posixreset();
    EXPECT_EQ(opendescriptors(), before);
}

// A file system that gives no inode numbers cannot tell one file from
// another at the same path: nothing is held there, each append opens and
// closes its file, and the look at the path takes the file as the one
// opened rather than open it again and again.
int statxnoino(int dirfd, const char *p, int flags, unsigned mask, struct statx *st)
{
    int r = sysreal.statx(dirfd, p, flags, mask, st);
    if (r == 0) {
        st->stx_mask &= ~static_cast<unsigned>(STATX_INO);
        st->stx_ino = 0;
    }
    return r;
}

TEST_F(HeldFileTest, NoInodeNumbersNothingHeld)
{
    writefile(path, "");
    sys.statx = statxnoino;
    for (const char *line : {"one\r\n", "two\r\n"}) {
        faultcalls("open");
        faultcalls("close");
        EXPECT_EQ(append(line), AP_DONE);
        EXPECT_EQ(faultcalls("open"), 1);
        EXPECT_EQ(faultcalls("close"), 1);
        faultclear();
    }
    sys.statx = sysreal.statx;
    EXPECT_EQ(readfile(path), "one\r\ntwo\r\n");
    EXPECT_EQ(fakeout(), "");
}

// Only a file opened for appending alone, by the path as given, is held:
// one opened for reading and writing, one found under another spelling and
// one not appended to are closed.
TEST_F(HeldFileTest, OnlyAnAppendByItsOwnPathIsHeld)
{
    writefile(dir / "MIXED.MSG", "x");
    struct Case {
        const char *name;
        std::string path;
        unsigned flags;
    } cases[] = {
        {"read and write", dir / "RW.MSG", OF_RDWR | OF_CREATE | OF_APPEND | OF_DENYALL | OF_BINARY},
        {"another spelling", dir / "mixed.msg", APPENDING},
        {"written, not appended", dir / "PLAIN.MSG", OF_WRITE | OF_CREATE | OF_DENYALL | OF_BINARY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t length;
        int h = posix_openlength(c.path.c_str(), c.flags, &length);
        ASSERT_GE(h, 0);
        posix_close(h);
        EXPECT_FALSE(isopen(h));
    }
}

}  // namespace
