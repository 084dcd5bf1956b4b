// The console output stream: one ordered, buffered, text-mode stream for the
// output core and the plain messages, flushed at exit and dropped by the
// abort. That every wait flushes it first is tested with the waits
// (tests/wait).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/fake.h>
#include "kit/term/state.h"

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
    termstate.curattr = 7;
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

// A door's own clean-up at the end of the run. Its exit handler and its
// static object write straight to the descriptor, so that the bytes show when
// each ran against the stream's flushes; the handler also leaves a last word
// in the stream.
void note(const char *text)
{
    if (write(STDOUT_FILENO, text, strlen(text)) < 0)
        _exit(98);
}

struct Noted {
    const char *text;
    ~Noted() { note(text); }
};

ChildRun endwithcleanup(void (*end)())
{
    return runchild([end] {
        platformrestore();
        condrop();
        platformstart();
        static Noted made{"static object\n"};
        atexit([] {
            note("exit handler\n");
            conputs("last word\n");
        });
        Noted onstack{"stack object\n"};
        conputs("pending\n");
        end();
        _exit(99);
    });
}

// A limit at a key wait ends the run through platexit: the stream (with the
// limit's message) goes out first, then the process ends through exit, which
// runs the door's exit handler and destroys its static object; what the
// handler wrote goes out after them. Nothing on the stack is destroyed. A
// door that returns from main or calls exit gets the same flush, only after
// its handlers; the abort runs none of them and sends nothing.
TEST(ProcessEnd, DoorCleanUpAtTheEndOfTheRun)
{
    ChildRun limit = endwithcleanup([] {
        memset(&session, 0, sizeof session);
        memset(&termstate, 0, sizeof termstate);
        session.hangupsecs = 300;
        session.warnsecs = 180;
        session.timelimit = 0;
        session.starttime = static_cast<uint32_t>(platform->now()) - 10;
        session.screenrows = 24;
        keywait(0);
    });
    EXPECT_EQ(limit.out, "pending\r\n\r\nTime's up.\r\nexit handler\nstatic object\nlast word\r\n");
    EXPECT_EQ(limit.code, 0);

    ChildRun exited = endwithcleanup([] { exit(7); });
    EXPECT_EQ(exited.out, "exit handler\nstatic object\npending\r\nlast word\r\n");
    EXPECT_EQ(exited.code, 7);

    ChildRun aborted = endwithcleanup([] { platabort(); });
    EXPECT_EQ(aborted.out, "");
    EXPECT_EQ(aborted.code, 3);
}

// A child that a started door forks inherits the exit handler and what the
// stream holds. One that ends with exit (as after a failed exec) sends none
// of it: the caller sees the door's pending bytes once, when the door sends
// them.
TEST(ProcessEnd, ForkedChildThatEndsWithExitSendsNothingOfTheDoors)
{
    ChildRun r = runchild([] {
        platformrestore();
        condrop();
        platformstart();
        conputs("pending\n");
        pid_t child = fork();
        if (child == 0)
            exit(5);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 5)
            _exit(90);
        conputs("after\n");
        platexit(0);
    });
    EXPECT_EQ(r.out, "pending\r\nafter\r\n");
    EXPECT_EQ(r.code, 0);
}

}  // namespace
