// The faults that tests inject through the table of system calls: a short
// write moves only the bytes it was given, and a call that cannot be made
// short is refused at once, not left to do nothing while the test that
// asked for it passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <wendlow/testing/tree.h>
#include "platform/syscall.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct SyscallTest : ::testing::Test {
    void TearDown() override { faultclear(); }
};

TEST_F(SyscallTest, ShortWritesMoveAtMostTheirLength)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    faultshort("write", 2, 3);
    EXPECT_EQ(sys.write(p[1], "ab", 2), 2);
    EXPECT_EQ(sys.write(p[1], "cdefgh", 6), 3);
    EXPECT_EQ(sys.write(p[1], "ij", 2), 2);
    char buf[16];
    ssize_t n = read(p[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "abcdeij");
    close(p[0]);
    close(p[1]);

    TempDir dir;
    std::string path = dir / "FILE.DAT";
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    faultshort("pwrite", 1, 4);
    EXPECT_EQ(sys.pwrite(fd, "0123456789", 10, 2), 4);
    close(fd);
    EXPECT_EQ(readfile(path), std::string("\0\0"
                                          "0123",
                                          6));
}

const char *const unshortened[] = {"read", "open", "ppoll", "nosuchcall"};

TEST_F(SyscallTest, ACallThatCannotBeShortIsRefused)
{
    for (const char *name : unshortened) {
        SCOPED_TRACE(name);
        try {
            faultshort(name, 1, 1);
            ADD_FAILURE() << "faultshort took " << name;
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("faultshort cannot shorten ") + name + ": only write, pwrite and pread");
        }
    }
}

}  // namespace
