// The console output stream: one ordered, buffered, text-mode stream for the
// output core and the plain messages, flushed at exit and dropped by the
// abort. That every wait flushes it first is tested with the waits
// (tests/wait).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Every write the stream makes.
struct Write {
    std::string bytes;
};
std::vector<Write> writes;

void recordwrite(const char *buf, size_t len)
{
    writes.push_back({std::string(buf, len)});
}

std::string written()
{
    std::string s;
    for (const auto &w : writes)
        s += w.bytes;
    return s;
}

struct ConoutTest : ::testing::Test {
    void SetUp() override
    {
        fakeinstall();
        writes.clear();
        platform->conwrite = recordwrite;
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(ConoutTest, OneOrderedStreamInTextMode)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    session.curattr = 7;
    termputs("core \1rred\n");
    conprintf("plain %d\r\n", 1);
    termputc('c');
    conputs("\rd\n");
    termprintf("\1n%s\n", "e");
    EXPECT_TRUE(writes.empty());  // buffered until a flush
    conflush();
    EXPECT_EQ(written(), "core \x1b[31mred\r\nplain 1\r\r\nc\rd\r\n\x1b[0me\r\n");
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(ConoutTest, FullBufferIsWrittenInOrder)
{
    std::string text;
    for (int i = 0; i < 10000; i++)
        text += static_cast<char>(i % 7 ? 'a' + i % 26 : '\n');
    for (char ch : text)
        conputc(ch);
    EXPECT_GE(writes.size(), 2u);
    conflush();
    std::string expected;
    for (char ch : text)
        expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(written(), expected);
}

// Runs end in a child process whose standard output is a pipe, after it put
// "pending\n" in the stream; what reached the pipe and the exit code.
ChildRun endchild(void (*end)())
{
    return runchild([end] {
        platformrestore();
        condrop();
        conputs("pending\n");
        end();
        _exit(99);
    });
}

TEST(ProcessEnd, ExitFlushesAndAbortDrops)
{
    ChildRun exited = endchild([] { platexit(5); });
    EXPECT_EQ(exited.out, "pending\r\n");
    EXPECT_EQ(exited.code, 5);

    ChildRun aborted = endchild([] { platabort(); });
    EXPECT_EQ(aborted.out, "");
    EXPECT_EQ(aborted.code, 3);
}

}  // namespace
