// The POSIX file services at their error paths, with faults injected into
// the system calls below them, over real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include <wendlow/files.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct FilesTest : ::testing::Test {
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        fakeinstall();
        path = dir / "FILE.DAT";
        writefile(path, "0123456789");
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
    int openrw() { return posix_open(path.c_str(), OF_RDWR | OF_DENYALL | OF_BINARY); }
};

// An interrupted call is made again, and the service does what it would have
// done without the signal.
struct EintrCase {
    const char *call;
    std::function<bool(FilesTest &)> op;  // true when the service did its work
};

const EintrCase eintrcases[] = {
    {"open",
     [](FilesTest &t) {
         int h = t.openrw();
         posix_close(h);
         return h >= 0;
     }},
    {"flock",
     [](FilesTest &t) {
         int h = t.openrw();
         posix_close(h);
         return h >= 0;
     }},
    {"read",
     [](FilesTest &t) {
         int h = t.openrw();
         char buf[10];
         int64_t n = posix_read(h, buf, sizeof buf);
         posix_close(h);
         return n == 10 && std::string(buf, 10) == "0123456789";
     }},
    {"write",
     [](FilesTest &t) {
         int h = t.openrw();
         int64_t n = posix_write(h, "abc", 3);
         posix_close(h);
         return n == 3 && readfile(t.path) == "abc3456789";
     }},
    {"pread",
     [](FilesTest &t) {
         int h = t.openrw();
         char buf[4];
         int64_t n = posix_readat(h, 6, buf, sizeof buf);
         posix_close(h);
         return n == 4 && std::string(buf, 4) == "6789";
     }},
    {"pwrite",
     [](FilesTest &t) {
         int h = t.openrw();
         int64_t n = posix_writeat(h, 2, "xy", 2);
         posix_close(h);
         return n == 2 && readfile(t.path) == "01xy456789";
     }},
    {"fcntl",
     [](FilesTest &t) {
         int h = t.openrw();
         int r = posix_lock(h, 0, 15);
         posix_close(h);
         return r == 0;
     }},
    {"ftruncate",
     [](FilesTest &t) {
         int h = t.openrw();
         int r = posix_truncate(h, 4);
         posix_close(h);
         return r == 0 && readfile(t.path) == "0123";
     }},
};

// sgets fills at most the n bytes it is given, and an n with no room for a
// character reads nothing: the line is still there for the next call.
TEST_F(FilesTest, LineReadsKeepToTheBufferGiven)
{
    writefile(path, "first line\r\nsecond\r\n");
    Stream st;
    ASSERT_TRUE(sopen(&st, path.c_str(), true));
    char buf[8];
    memset(buf, '#', sizeof buf);
    for (int n : {-1, 0, 1}) {
        EXPECT_FALSE(sgets(buf, n, &st)) << n;
        EXPECT_EQ(std::string(buf, sizeof buf), "########") << n;
    }
    EXPECT_TRUE(sgets(buf, 6, &st));
    EXPECT_EQ(std::string(buf, sizeof buf), std::string("first\0##", 8));
    EXPECT_TRUE(sgets(buf, sizeof buf, &st));
    EXPECT_STREQ(buf, " line\n");
    EXPECT_TRUE(sgets(buf, sizeof buf, &st));
    EXPECT_STREQ(buf, "second\n");
    EXPECT_FALSE(sgets(buf, sizeof buf, &st));
    sclose(&st);
}

// A stream tells an end that a failed read made from the end of its file,
// and goes on telling it after the read that failed: no later call reads on.
TEST_F(FilesTest, StreamEndedByAFailedReadSaysSo)
{
    writefile(path, "first\nsecond\n");
    char buf[16];
    Stream whole;
    ASSERT_TRUE(sopen(&whole, path.c_str(), true));
    EXPECT_TRUE(sgets(buf, sizeof buf, &whole));
    EXPECT_TRUE(sgets(buf, sizeof buf, &whole));
    EXPECT_FALSE(sgets(buf, sizeof buf, &whole));
    EXPECT_FALSE(sfailed(&whole));
    sclose(&whole);

    Stream cut;
    ASSERT_TRUE(sopen(&cut, path.c_str(), true));
    faultfail("read", 1, EIO);
    EXPECT_FALSE(sgets(buf, sizeof buf, &cut));
    EXPECT_TRUE(sfailed(&cut));
    faultclear();
    EXPECT_FALSE(sgets(buf, sizeof buf, &cut));
    EXPECT_TRUE(sfailed(&cut));
    sclose(&cut);
}

// A copy of a stream would share its handle with the original.
static_assert(!std::is_copy_constructible<Stream>::value && !std::is_copy_assignable<Stream>::value,
              "a Stream is not copied");

// A closed stream reads nothing more, the bytes its buffer still held
// among them, and a stream that could not be opened reads no handle: its
// handle number is no file's, and another file may hold it meanwhile.
TEST_F(FilesTest, ClosedOrUnopenedStreamReadsNothing)
{
    writefile(path, "first\nsecond\n");
    char buf[16] = "untouched";
    Stream st;
    ASSERT_TRUE(sopen(&st, path.c_str(), true));
    ASSERT_TRUE(sgets(buf, sizeof buf, &st));
    EXPECT_STREQ(buf, "first\n");
    sclose(&st);
    faultcalls("read");
    EXPECT_FALSE(sgets(buf, sizeof buf, &st));
    EXPECT_FALSE(sread(buf, 1, &st));
    EXPECT_STREQ(buf, "first\n");
    EXPECT_FALSE(sfailed(&st));
    sclose(&st);
    EXPECT_EQ(faultcalls("read"), 0);

    Stream none;
    EXPECT_FALSE(sopen(&none, (dir / "MISSING.DAT").c_str(), true));
    EXPECT_FALSE(sgets(buf, sizeof buf, &none));
    EXPECT_FALSE(sread(buf, 1, &none));
    EXPECT_FALSE(sfailed(&none));
    sclose(&none);
    EXPECT_EQ(faultcalls("read"), 0);
    EXPECT_EQ(faultcalls("close"), 0);
}

TEST_F(FilesTest, InterruptedCallsAreMadeAgain)
{
    for (const auto &c : eintrcases) {
        SCOPED_TRACE(c.call);
        writefile(path, "0123456789");
        faultfail(c.call, 1, EINTR);
        EXPECT_TRUE(c.op(*this));
        EXPECT_EQ(faultcalls(c.call), 2);
        faultclear();
    }
}

// Linux has closed the descriptor even when close reports EINTR: a second
// close could close a descriptor opened in the meantime.
TEST_F(FilesTest, InterruptedCloseIsNotMadeAgain)
{
    int h = openrw();
    ASSERT_GE(h, 0);
    faultfail("close", 1, EINTR);
    posix_close(h);
    EXPECT_EQ(faultcalls("close"), 1);
    close(h);  // the injected EINTR left it open
}

// How a failed open is reported: a refusal for access, sharing or locking is
// PF_DENIED (retried by the shared-file open), anything else PF_FAILED.
TEST_F(FilesTest, OpenFailuresByErrno)
{
    struct {
        const char *call;
        int err;
        int result;
    } cases[] = {
        {"open", EACCES, PF_DENIED},       {"open", EPERM, PF_DENIED},   {"open", EAGAIN, PF_DENIED},
        {"open", EMFILE, PF_FAILED},       {"open", EIO, PF_FAILED},     {"open", ELOOP, PF_FAILED},
        {"flock", EWOULDBLOCK, PF_DENIED}, {"flock", ENOLCK, PF_FAILED}, {"statx", EIO, PF_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + strerror(c.err));
        faultcalls("close");
        faultfail(c.call, 1, c.err);
        EXPECT_EQ(openrw(), c.result);
        // A descriptor the open made before the failure is closed again.
        EXPECT_EQ(faultcalls("close"), std::string(c.call) == "open" ? 0 : 1);
        faultclear();
    }
}

// The open's one look at the file gives its type and its length; a file
// system that does not tell the type is no regular file, one that does not
// tell the length gives the open with the length unknown.
int statxwithout(unsigned drop, int dirfd, const char *p, int flags, unsigned mask, struct statx *st)
{
    int r = sysreal.statx(dirfd, p, flags, mask, st);
    st->stx_mask &= ~drop;
    return r;
}

TEST_F(FilesTest, OpenLengthFromTheLookAtTheType)
{
    int64_t length = 0;
    int h = posix_openlength(path.c_str(), OF_WRITE | OF_APPEND | OF_DENYALL | OF_BINARY, &length);
    ASSERT_GE(h, 0);
    EXPECT_EQ(length, 10);
    posix_close(h);

    sys.statx = [](int dirfd, const char *p, int flags, unsigned mask, struct statx *st) {
        return statxwithout(STATX_SIZE, dirfd, p, flags, mask, st);
    };
    length = 0;
    h = posix_openlength(path.c_str(), OF_READ | OF_DENYWRITE | OF_BINARY, &length);
    EXPECT_GE(h, 0);
    EXPECT_EQ(length, -1);
    posix_close(h);

    sys.statx = [](int dirfd, const char *p, int flags, unsigned mask, struct statx *st) {
        return statxwithout(STATX_TYPE, dirfd, p, flags, mask, st);
    };
    faultcalls("close");
    length = 0;
    EXPECT_EQ(posix_openlength(path.c_str(), OF_READ | OF_DENYWRITE | OF_BINARY, &length), PF_FAILED);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(faultcalls("close"), 1);
    sysrestore();
}

// The kit's handles are 16 bits: a descriptor above 0x7FFF is no handle,
// and the open that got one closes it again and fails, rather than hand the
// kit a number that would turn negative and leave the file open for good.
// The descriptor comes from a table that numbers the real one so (no limit
// on descriptors need allow that many).
constexpr int HIGHFD = 0x8000;
int highreal = -1, highclosed = 0;

int highopen(const char *p, int flags, mode_t mode)
{
    highreal = sysreal.open(p, flags, mode);
    return highreal < 0 ? highreal : HIGHFD;
}

int highstatx(int fd, const char *p, int flags, unsigned mask, struct statx *st)
{
    return sysreal.statx(fd == HIGHFD ? highreal : fd, p, flags, mask, st);
}

int highclose(int fd)
{
    if (fd != HIGHFD)
        return sysreal.close(fd);
    highclosed++;
    return sysreal.close(highreal);
}

TEST_F(FilesTest, DescriptorBeyondTheHandlesIsClosed)
{
    sys.open = highopen;
    sys.statx = highstatx;
    sys.close = highclose;
    highclosed = 0;
    EXPECT_EQ(posix_open(path.c_str(), OF_RDWR | OF_BINARY), PF_FAILED);
    EXPECT_EQ(highclosed, 1);
    sys.open = sysreal.open;
    sys.statx = sysreal.statx;
    sys.close = sysreal.close;
}

// The shared-file open takes EACCES and EPERM as another node holding the
// file: it tries again, and opens it once the refusal is over.
TEST_F(FilesTest, DeniedOpensAreRetriedByTheSharedFileOpen)
{
    for (int err : {EACCES, EPERM}) {
        SCOPED_TRACE(strerror(err));
        faultfail("open", 1, err);
        int16_t h = nopen(path.c_str(), OF_READ);
        EXPECT_GE(h, 0);
        EXPECT_EQ(faultcalls("open"), 2);
        EXPECT_EQ(fakeout(), "");
        posix_close(h);
        faultclear();
    }
}

// Only regular files are opened, at once and without waiting for a FIFO's
// other end; a link is followed first.
struct NotFileCase {
    const char *name;
    std::function<void(const std::string &)> make;
    unsigned flags;
};

int fifowriter = -1;

const NotFileCase notfilecases[] = {
    {"directory", [](const std::string &p) { makedirs(p); }, OF_READ},
    {"link to /dev/zero", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, OF_READ},
    {"link to /dev/urandom", [](const std::string &p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); }, OF_READ},
    {"link to /dev/null, for appending", [](const std::string &p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
     OF_WRITE | OF_CREATE | OF_APPEND},
    {"FIFO with an idle writer",
     [](const std::string &p) {
         ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
         fifowriter = open(p.c_str(), O_RDWR);
     },
     OF_READ},
    {"FIFO without a reader, for appending", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     OF_WRITE | OF_CREATE | OF_APPEND},
    {"socket",
     [](const std::string &p) {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un a = {};
         a.sun_family = AF_UNIX;
         snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
     },
     OF_READ},
};

TEST_F(FilesTest, OnlyRegularFilesOpen)
{
    int i = 0;
    for (const auto &c : notfilecases) {
        SCOPED_TRACE(c.name);
        std::string p = dir / ("N" + std::to_string(i++));
        c.make(p);
        EXPECT_EQ(posix_open(p.c_str(), c.flags | OF_DENYALL | OF_BINARY), PF_FAILED);
        if (fifowriter >= 0)
            close(fifowriter);
        fifowriter = -1;
    }
    std::string link = dir / "LINK";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    int h = posix_open(link.c_str(), OF_READ | OF_DENYWRITE | OF_BINARY);
    EXPECT_GE(h, 0) << "a link to a regular file";
    posix_close(h);
}

}  // namespace
