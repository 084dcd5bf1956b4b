// pstrtosz: length-prefixed texts into NUL-terminated ones, and the checks
// that end the program with exit code 3.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <wendlow/platform.h>
#include <wendlow/testing/door.h>
#include "app/request.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Checks pstrtosz from two sides: what it copies, and what happens when a precondition is broken.
// The copy cases run in this process and compare the whole output buffer, filler included. The
// failing calls end their process, so they run through runpstrtosz in a child whose exit code and
// output are then compared. The expected message names a source line, which checkline looks up in
// app/wendlow.cpp, so that source must be readable when the test runs.
struct CopyCase {
    const char *name;
    std::string in;  // length byte and the bytes behind it
    uint16_t size;
    std::string want;
};

// The length is given apart from the characters, so a case can claim more or fewer bytes than it
// supplies.
std::string pstr(unsigned len, const std::string &chars)
{
    return std::string(1, static_cast<char>(len)) + chars;
}

// The expected text is as long as the smaller of the length byte and size - 1: length 200 with
// size 31 gives 30 characters, length 5 gives 5.
TEST(PstrtoszTest, CopiesTheTextOrTheReservedPart)
{
    const std::string thirty = "Abcdefghijklmnopqrstuvwxyz0123";
    std::string bytes255;
    // The values run from 1 to 254 and then start again at 1. None is 0, which would end the
    // result early when it is read as a C string.
    for (int i = 0; i < 255; i++)
        bytes255 += static_cast<char>(1 + i % 254);
    const CopyCase cases[] = {
        {"length 0", pstr(0, "junk"), 31, ""},
        {"short text, the field's rest ignored", pstr(5, "Ada Qjunk"), 31, "Ada Q"},
        {"200 into 31", pstr(200, thirty + "beyond the reserve"), 31, thirty},
        {"12 into 9",
         pstr(12, "12/20/26" + std::string("\x1e"
                                           "Ada")),
         9, "12/20/26"},
        {"exactly the reserve", pstr(8, "12/20/26xx"), 9, "12/20/26"},
        {"one above the reserve", pstr(9, "12/20/26xx"), 9, "12/20/26"},
        {"31 into 31", pstr(31, thirty + "+"), 31, thirty},
        {"255 into 256", pstr(255, bytes255), 256, bytes255},
        {"size 1 holds only the NUL", pstr(3, "abc"), 1, ""},
        {"Ctrl-A and high bytes copied as they are",
         pstr(6,
              "\1R\x8e\xff"
              "ab"),
         31,
         "\1R\x8e\xff"
         "ab"},
    };
    for (const auto &c : cases) {
        std::string in = c.in;
        // The padding gives a length byte such as 200 enough real bytes behind it to be read
        // within the string.
        in.resize(300, 'X');
        // The filler differs from the input's padding, so a byte written past the NUL shows up.
        std::vector<char> out(300, 'Z');
        pstrtosz(out.data(), reinterpret_cast<const uint8_t *>(in.data()), c.size);
        EXPECT_EQ(std::string(out.data()), c.want) << c.name;
        // Nothing is written behind the NUL.
        EXPECT_EQ(std::string(out.begin() + static_cast<long>(c.want.size()) + 1, out.end()),
                  std::string(300 - c.want.size() - 1, 'Z'))
            << c.name;
    }
}

// The line of app/wendlow.cpp that holds a check's condition text.
int checkline(const std::string &condition)
{
    // The root is what precedes "tests/app/" in this file's path as compiled. If that path is
    // relative, the source is looked for from the current directory.
    std::string self = __FILE__;
    std::string root = self.substr(0, self.rfind("tests/app/"));
    std::ifstream src(root + "app/wendlow.cpp");
    std::string line;
    // The first line that contains the text wins, so a condition must not appear earlier in that
    // source, not even in a comment.
    for (int n = 1; std::getline(src, line); n++)
        if (line.find(condition) != std::string::npos)
            return n;
    return -1;
}

// Runs pstrtosz in a child process on the POSIX platform, after some output
// that waits in the console buffer.
ChildRun runpstrtosz(char *out, const uint8_t *in, uint16_t size)
{
    return runchild([=] {
        platformrestore();
        // This text is still waiting when a check fails; the failing cases expect empty output,
        // which shows that it was dropped.
        conputs("buffered output\n");
        pstrtosz(out, in, size);
    });
}

TEST(PstrtoszTest, EachFailedCheckAbortsWithItsMessage)
{
    char buf[64];
    uint8_t text[64] = {3, 'a', 'b', 'c'};
    struct FailCase {
        const char *condition;
        char *out;
        const uint8_t *in;
        uint16_t size;
    } cases[] = {
        {"szOut != sIn", reinterpret_cast<char *>(text), text, 10},
        {"szOut != sIn", nullptr, nullptr, 10},  // the first check comes first
        {"szOut != NULL", nullptr, text, 10},
        {"sIn != NULL", buf, nullptr, 10},
        {"cbMaxSize <= 256", buf, text, 257},
        {"cbMaxSize <= 256", buf, text, 65535},
    };
    for (const auto &c : cases) {
        int line = checkline(c.condition);
        // A condition that is not found gives -1 and stops the test here, before a wrong line
        // number is compared.
        ASSERT_GT(line, 0) << c.condition;
        ChildRun run = runpstrtosz(c.out, c.in, c.size);
        EXPECT_EQ(run.code, 3) << c.condition;
        EXPECT_EQ(run.err, "Assertion failed: " + std::string(c.condition) + ", file wendlow.cpp, line " +
                               std::to_string(line) + "\nAbnormal program termination\r\n")
            << c.condition;
        EXPECT_EQ(run.out, "") << c.condition << ": buffered output must be dropped";
    }
}

TEST(PstrtoszTest, PassingArgumentsDoNotAbort)
{
    char buf[300];
    // Length 255 and size 256 are the largest pair that passes: 255 characters and the NUL fill
    // the 256 bytes exactly, while size 257 is among the failing cases.
    uint8_t text[300] = {255};
    ChildRun run = runpstrtosz(buf, text, 256);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
