// The console output stream: one ordered, buffered, text-mode stream for the
// output core and the plain messages, flushed before every wait for input and
// at exit, dropped by the abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/session/session.h"
#include "kit/term/output.h"
#include "tests/support/fake.h"

namespace {

// Every write the stream makes, and how many bytes of standard input were
// still unread at that moment.
struct Write {
    std::string bytes;
    int pendinginput;
};
std::vector<Write> writes;

void recordwrite(const char *buf, size_t len)
{
    int pending = -1;
    ioctl(STDIN_FILENO, FIONREAD, &pending);
    writes.push_back({std::string(buf, len), pending});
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

// Standard input replaced by a pipe for one test.
struct Stdin {
    int fds[2] = {-1, -1};
    int saved = -1;
    Stdin()
    {
        EXPECT_EQ(pipe(fds), 0);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
    }
    ~Stdin()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
        close(fds[0]);
        close(fds[1]);
    }
    void type(const std::string &keys) { EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
};

// The POSIX key and slice services flush the stream before they look at
// standard input: a caller on a pipe sees the prompt before it is asked for a
// key, even when the key is already there.
TEST_F(ConoutTest, WaitsForInputFlushFirst)
{
    Stdin in;
    struct Case {
        const char *name;
        void (*service)();
    } cases[] = {
        {"keyhit", [] { EXPECT_TRUE(posixplatform.keyhit()); }},
        {"getkey", [] { EXPECT_EQ(posixplatform.getkey(), 'k'); }},
        {"slice of a key wait", [] { posixplatform.mtslice(true); }},
        {"slice", [] { posixplatform.mtslice(false); }},
        {"multiplex release", [] { posixplatform.mpxrelease(); }},
        {"idle", [] { posixplatform.dosidle(); }},
    };
    for (const auto &c : cases) {
        writes.clear();
        in.type("k");
        termputs("Prompt: ");
        c.service();
        ASSERT_EQ(writes.size(), 1u) << c.name;
        EXPECT_EQ(writes[0].bytes, "Prompt: ") << c.name;
        // Take the key again, so that every case starts with one waiting.
        while (posixplatform.keyhit())
            posixplatform.getkey();
    }
    // keyhit and getkey: the key was still unread when the prompt went out.
    in.type("k");
    writes.clear();
    termputs("Again: ");
    EXPECT_TRUE(posixplatform.keyhit());
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].pendinginput, 1);
    EXPECT_EQ(posixplatform.getkey(), 'k');
}

// Runs end in a child process whose standard output is a pipe, after it put
// "pending\n" in the stream; what reached the pipe and the exit code.
struct Ending {
    std::string out;
    int code = -1;
};

Ending endchild(void (*end)())
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        platformrestore();
        condrop();
        conputs("pending\n");
        end();
        _exit(99);
    }
    close(fds[1]);
    Ending e;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        e.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        e.code = WEXITSTATUS(status);
    return e;
}

TEST(ProcessEnd, ExitFlushesAndAbortDrops)
{
    Ending exited = endchild([] { platexit(5); });
    EXPECT_EQ(exited.out, "pending\r\n");
    EXPECT_EQ(exited.code, 5);

    Ending aborted = endchild([] { platabort(); });
    EXPECT_EQ(aborted.out, "");
    EXPECT_EQ(aborted.code, 3);
}

}  // namespace
