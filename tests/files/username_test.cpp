// User names read from USER\NAME.DAT.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sparse.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Checks how username turns a user number into a name by reading a fixed-width record from a real
// file in a temporary directory, on the fake platform. Before each test the fixture installs the
// platform, makes the USER directory and sets the two session fields username works from: the data
// directory and the record width. It writes no name file, so a test calls names first unless it
// wants the file missing. Tests that replace a platform call do so after this setup.
struct UsernameTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        fakeinstall();
        makedirs(dir / "USER");
        // The slash at the end is needed because the file name is joined on directly, as the path
        // in the message for a missing file shows.
        snprintf(session.datadir, sizeof session.datadir, "%s/", dir.path.c_str());
        session.namelen = 25;
    }
    void TearDown() override { fakeremove(); }
    void names(const std::string &bytes) { writefile(dir / "USER/NAME.DAT", bytes); }
};

const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";

// Fits a 30-wide record but is three characters longer than the longest name returned, so the
// cases expect name25 back. Both strings must stay above namecases, which is built from them in
// order of definition.
const std::string name28 = name25 + "Z12";

struct NameCase {
    const char *what;
    std::string file;
    uint8_t namelen;
    uint16_t user;
    const char *name;
};

// A record starts at (user - 1) * namelen: user 3 at width 25 starts at 50, exactly the end of a
// two-record file, and is unknown. A record that starts inside the file but is cut short still
// gives the characters it has.
const NameCase namecases[] = {
    {"user 1 is read from offset 0", namerecord("Ada Quill") + namerecord("Night Owl"), 25, 1, "Ada Quill"},
    {"user 2 follows the first record", namerecord("Ada Quill") + namerecord("Night Owl"), 25, 2, "Night Owl"},
    {"user 2 in a 30-wide file", namerecord("Ada Quill", 30) + namerecord("Night Owl", 30), 30, 2, "Night Owl"},
    {"a record beginning at the end of the file", namerecord("Ada Quill") + namerecord("Night Owl"), 25, 3,
     "UNKNOWN USER"},
    {"a record far beyond the end", namerecord("Ada Quill"), 30, 65535, "UNKNOWN USER"},
    {"25 characters without ETX", namerecord("Ada Quill") + namerecord(name25), 25, 2, name25.c_str()},
    {"28 characters in a 30-wide file", namerecord("Ada Quill", 30) + namerecord(name28, 30), 30, 2, name25.c_str()},
    {"25 characters in a 30-wide file", namerecord(name25, 30), 30, 1, name25.c_str()},
    {"ETX at the start", namerecord("Ada Quill") + namerecord(""), 25, 2, "DELETED USER"},
    {"NUL at the start", namerecord("Ada Quill") + namerecord(std::string("\0ld Name", 8)), 25, 2, "DELETED USER"},
    {"NUL inside the name ends it", namerecord(std::string("Ada\0Quill", 9)), 25, 1, "Ada"},
    {"an empty file", "", 25, 1, "UNKNOWN USER"},
    {"a record cut in the middle of the name", namerecord("Ada Quill") + "Nigh", 25, 2, "Nigh"},
    {"a record cut after its ETX", namerecord("Ada Quill") + "Night Owl\x03  ", 25, 2, "Night Owl"},
    {"a record cut to one ETX", namerecord("Ada Quill") + "\x03", 25, 2, "DELETED USER"},
};

TEST_F(UsernameTest, NamesByNumber)
{
    for (const auto &c : namecases) {
        names(c.file);
        session.namelen = c.namelen;
        EXPECT_EQ(std::string(username(c.user)), c.name) << c.what;
        EXPECT_EQ(fakeout(), "") << c.what;
    }
}

// Every call opens the file afresh: a name changed by the host between two
// calls comes back changed.
TEST_F(UsernameTest, ReadsTheFileOnEveryCall)
{
    names(namerecord("Ada Quill"));
    EXPECT_STREQ(username(1), "Ada Quill");
    names(namerecord("Ada Lovelace"));
    EXPECT_STREQ(username(1), "Ada Lovelace");
}

int opens = 0;
int countingopen(const char *path, unsigned flags)
{
    opens++;
    return posixplatform.open(path, flags);
}

TEST_F(UsernameTest, ZeroIsRefusedWithoutTouchingTheFile)
{
    names(namerecord("Ada Quill"));
    platform->open = countingopen;
    // The counter outlives a test, so it is cleared here.
    opens = 0;
    EXPECT_STREQ(username(0), "UNKNOWN USER");
    EXPECT_EQ(fakeout(), "\ausername: called with zero usernumber\r\r\n");
    EXPECT_EQ(opens, 0);
    EXPECT_STREQ(username(1), "Ada Quill");
    // Shows that the counter does see opens, so the zero above means the file was left alone.
    EXPECT_EQ(opens, 1);
}

TEST_F(UsernameTest, MissingFileIsReported)
{
    EXPECT_STREQ(username(1), "UNKNOWN USER");
    EXPECT_EQ(fakeout(), "\ausername: couldn't open " + dir.path + "/USER\\NAME.DAT\r\r\n");
}

// The opened file is closed again on every path, the one that finds no
// record included.
TEST_F(UsernameTest, ClosesTheFile)
{
    names(namerecord("Ada Quill"));
    // With one 25-byte record, these are a record found, one starting right at the end and one far
    // past it.
    for (uint16_t user : {1, 2, 3000}) {
        username(user);
        // A handle left open by username would still hold its share lock, and this deny-all open
        // would be refused.
        int h = platform->open((dir.path + "/USER/NAME.DAT").c_str(), OF_RDWR | OF_DENYALL);
        EXPECT_GE(h, 0) << "user " << user;
        platform->close(h);
    }
}

TEST_F(UsernameTest, ResultAreaIsShared)
{
    names(namerecord("Ada Quill") + namerecord("Night Owl"));
    const char *first = username(1);
    EXPECT_STREQ(first, "Ada Quill");
    const char *second = username(2);
    // Compares addresses, not text: a caller that needs a name after the next call must copy it
    // first.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Night Owl");
    EXPECT_EQ(username(0), first);
    EXPECT_STREQ(first, "UNKNOWN USER");
    fakeout();
}

// A name file of 4 GiB or more (sparse here) holds its records where they
// are: the length is compared in 64 bits, so a length that is small modulo
// 4 GiB does not make a record near the start look past the end.
TEST_F(UsernameTest, NameFileOfFourGiBOrMoreIsReadWhereItsRecordsAre)
{
    // Modulo 4 GiB this length is 10, so a 32-bit comparison would put user 2's record, at offset
    // 25, past the end.
    constexpr int64_t SIZE = (int64_t{4} << 30) + 10;
    std::string path = dir / "USER/NAME.DAT";
    std::string why = makesparse(path, SIZE, {{0, namerecord("Ada Quill") + namerecord("Night Owl")}});
    if (!why.empty())
        GTEST_SKIP() << why;
    EXPECT_STREQ(username(1), "Ada Quill");
    EXPECT_STREQ(username(2), "Night Owl");
    EXPECT_STREQ(username(3), "DELETED USER");  // zeros: a record that begins with NUL
    EXPECT_EQ(fakeout(), "");
    unlink(path.c_str());
}

// A read that fails leaves the unknown name, without a message.
int64_t failingreadat(int, uint32_t, void *, size_t)
{
    return -1;
}

TEST_F(UsernameTest, FailedReadGivesUnknown)
{
    names(namerecord("Ada Quill"));
    // Only the read is replaced: the open still succeeds, so the result comes from the failed read
    // and not from a missing file.
    platform->readat = failingreadat;
    EXPECT_STREQ(username(1), "UNKNOWN USER");
    EXPECT_EQ(fakeout(), "");
}

}  // namespace
