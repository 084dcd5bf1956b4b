// nread, the whole read of a shared file: every byte into the room given and
// never past it, a longer file told, a writer waited for as nopen waits, and
// readers that see only whole entries while real processes append.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const char DENIED[] = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a";
constexpr char GUARD = '\xEE';

struct NreadTest : ::testing::Test {
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        fakeinstall();
        path = dir / "SCORES.DAT";
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
};

struct SizeCase {
    const char *name;
    std::string file;
    size_t room;
    ReadResult result;
    std::string read;
};

const SizeCase sizecases[] = {
    {"an empty file", "", 10, RD_DONE, ""},
    {"an empty file, no room", "", 0, RD_DONE, ""},
    {"shorter than the room", "12345", 10, RD_DONE, "12345"},
    {"exactly the room", "0123456789", 10, RD_DONE, "0123456789"},
    {"one byte more", "0123456789!", 10, RD_TOOBIG, "0123456789"},
    {"no room for a byte", "x", 0, RD_TOOBIG, ""},
    {"bytes as they are", std::string("a\0b\r\n\x1a\xff", 7), 7, RD_DONE, std::string("a\0b\r\n\x1a\xff", 7)},
    {"many reads' worth", std::string(100000, 'z'), 100000, RD_DONE, std::string(100000, 'z')},
    {"many reads' worth, cut", std::string(100000, 'z') + "tail", 100000, RD_TOOBIG, std::string(100000, 'z')},
};

// Into the caller's buffer: the bytes, how many, and nothing written past
// the room (a guard after it stays as it was).
TEST_F(NreadTest, IntoABuffer)
{
    for (const SizeCase &c : sizecases) {
        SCOPED_TRACE(c.name);
        writefile(path, c.file);
        std::vector<char> buf(c.room + 16, GUARD);
        size_t len = 12345;
        EXPECT_EQ(nread(path.c_str(), buf.data(), c.room, &len), c.result);
        EXPECT_EQ(len, c.read.size());
        EXPECT_EQ(std::string(buf.data(), len), c.read);
        EXPECT_EQ(std::string(buf.data() + c.room, 16), std::string(16, GUARD));
        EXPECT_EQ(fakeout(), "");
        EXPECT_EQ(fakefiles("close").size(), 1u);
        fake.files.clear();
    }
    // A null length is not written.
    writefile(path, "abc");
    char small[4];
    EXPECT_EQ(nread(path.c_str(), small, sizeof small, nullptr), RD_DONE);
    EXPECT_EQ(std::string(small, 3), "abc");
}

TEST_F(NreadTest, IntoAString)
{
    for (const SizeCase &c : sizecases) {
        SCOPED_TRACE(c.name);
        writefile(path, c.file);
        std::string text = "what was here before";
        EXPECT_EQ(nread(path.c_str(), &text, c.room), c.result);
        EXPECT_EQ(text, c.read);
        EXPECT_LE(text.capacity(), c.room < 32 ? 32 : c.room);
        EXPECT_EQ(fakeout(), "");
    }
}

// The readers' share mode through nopen: a reader beside it is no
// obstacle; a writer that holds the file on is, until nopen gives up with
// its message; a writer that lets go during the retries is waited for.
TEST_F(NreadTest, SharedWithOtherNodes)
{
    writefile(path, "entry one\r\n");
    char buf[64];
    size_t len = 0;
    std::string text;
    {
        Holder reader([&] { return holdshare(path, false); });
        ASSERT_TRUE(reader.held);
        EXPECT_EQ(nread(path.c_str(), buf, sizeof buf, &len), RD_DONE);
        EXPECT_EQ(std::string(buf, len), "entry one\r\n");
        EXPECT_EQ(fakefiles("open").back().flags, OF_READ | OF_DENYWRITE | OF_BINARY);
    }
    {
        Holder writer([&] { return holdshare(path, true); });
        ASSERT_TRUE(writer.held);
        EXPECT_EQ(nread(path.c_str(), buf, sizeof buf, &len), RD_NOOPEN);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(fakeout(), DENIED);
        EXPECT_EQ(nread(path.c_str(), &text, 64), RD_NOOPEN);
        EXPECT_EQ(text, "");
        EXPECT_EQ(fakeout(), DENIED);
    }
    static Holder *late;
    static int attempts;
    Holder writer([&] { return holdshare(path, true); });
    ASSERT_TRUE(writer.held);
    late = &writer;
    attempts = 0;
    platform->open = [](const char *p, unsigned flags) {
        if (++attempts == 5)
            late->release();
        return posixplatform.open(p, flags);
    };
    EXPECT_EQ(nread(path.c_str(), &text, 64), RD_DONE);
    EXPECT_EQ(text, "entry one\r\n");
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(fakeout(), "");
}

// Every failure leaves nothing to use: no length, an empty string, and the
// file closed again. nread shows nothing of its own.
TEST_F(NreadTest, Failures)
{
    struct Case {
        const char *name;
        std::string file;  // "" for no file
        std::function<void()> inject;
        ReadResult result;
    } cases[] = {
        {"no such file", "", [] {}, RD_NOOPEN},
        {"the read fails", "scores", [] { faultfail("read", 1, EIO); }, RD_READERROR},
        {"a later read fails", std::string(20000, 's'), [] { faultfail("read", 2, EIO, true); }, RD_READERROR},
        {"the look for one byte more fails", "0123456789", [] { faultfail("read", 2, EIO); }, RD_READERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(path.c_str());
        if (!c.file.empty())
            writefile(path, c.file);
        char buf[10];
        size_t len = 99;
        c.inject();
        EXPECT_EQ(nread(path.c_str(), buf, sizeof buf, &len), c.result);
        faultclear();
        EXPECT_EQ(len, 0u);
        std::string text = "stale";
        c.inject();
        EXPECT_EQ(nread(path.c_str(), &text, c.file.size() == 10 ? 10 : 100000), c.result);
        faultclear();
        EXPECT_EQ(text, "");
        EXPECT_EQ(fakeout(), "");
        size_t opened = 0;
        for (const FileCall &o : fakefiles("open"))
            opened += o.result >= 0;
        EXPECT_EQ(fakefiles("close").size(), opened);
        fake.files.clear();
    }
}

// Memory that runs out for the string is a result, never an exception
// through the door: a large max for a file that keeps coming. The test's own
// operator new (below) refuses any block above a size the test sets.
size_t refusenewabove = SIZE_MAX;

TEST_F(NreadTest, AStringThatRunsOutOfMemory)
{
    writefile(path, std::string(300000, 'm'));
    std::string text = "stale";
    refusenewabove = 100000;
    ReadResult r = nread(path.c_str(), &text, SIZE_MAX);
    refusenewabove = SIZE_MAX;
    EXPECT_EQ(r, RD_NOMEMORY);
    EXPECT_EQ(text, "");
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(fakefiles("close").size(), 1u);
    // With the memory there, the same read is whole.
    EXPECT_EQ(nread(path.c_str(), &text, SIZE_MAX), RD_DONE);
    EXPECT_EQ(text, std::string(300000, 'm'));
}

// Ten real processes append entries with nappend while five others read the
// file whole with nread, on the POSIX platform: every read holds whole
// entries only, each process's in the order it wrote them.
TEST_F(NreadTest, ReadersSeeWholeEntriesWhileOthersAppend)
{
    constexpr int WRITERS = 10, READERS = 5, ENTRIES = 40, READS = 40;
    auto entry = [](int p, int e) {
        return "p" + std::to_string(p) + " e" + std::to_string(e) + " " + std::string(1 + (p * 11 + e) % 60, 'x') +
               "\r\n";
    };
    // A read is good when it is a run of whole entries, each writer's in
    // order from its first.
    auto whole = [&](const std::string &all) {
        std::vector<int> next(WRITERS, 0);
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find("\r\n", pos);
            if (end == std::string::npos)
                return false;
            std::string line = all.substr(pos, end + 2 - pos);
            int p = -1, e = -1;
            if (sscanf(line.c_str(), "p%d e%d ", &p, &e) != 2 || p < 0 || p >= WRITERS || e != next[p] ||
                line != entry(p, e))
                return false;
            next[p]++;
            pos = end + 2;
        }
        return true;
    };
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < WRITERS + READERS; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platformrestore();
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0)
                _exit(2);
            int bad = 0;
            if (p < WRITERS) {
                for (int e = 0; e < ENTRIES; e++) {
                    std::string s = entry(p, e);
                    bad += nappend(path.c_str(), s.data(), s.size()) != AP_DONE;
                }
            } else {
                std::string text;
                for (int r = 0; r < READS; r++) {
                    ReadResult res = nread(path.c_str(), &text, 1 << 20);
                    bad += (res != RD_DONE && res != RD_NOOPEN) || !whole(text);
                }
            }
            _exit(bad ? 1 : 0);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (size_t i = 0; i < pids.size(); i++) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (i < WRITERS ? "a writer lost an append" : "a reader saw a torn or missing entry");
    }
    std::string all;
    EXPECT_EQ(nread(path.c_str(), &all, 1 << 20), RD_DONE);
    EXPECT_TRUE(whole(all));
    size_t lines = 0;
    for (size_t i = 0; (i = all.find("\r\n", i)) != std::string::npos; i += 2)
        lines++;
    EXPECT_EQ(lines, static_cast<size_t>(WRITERS * ENTRIES));
}

}  // namespace

// The whole test program's operator new, as the language lets a program
// replace it: malloc's, but a block above refusenewabove is refused.
void *operator new(size_t n)
{
    void *p = n > refusenewabove ? nullptr : std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}
