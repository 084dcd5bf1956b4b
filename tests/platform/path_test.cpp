// DOS paths on POSIX: backslashes become slashes, a component that does not
// exist with its exact spelling is matched without regard to case, and a
// created file keeps the spelling given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <wendlow/platform.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Gives the names in dir without "." and "..", sorted because readdir promises no order and the
// tests compare whole lists. A directory that cannot be opened gives an empty list, the same as an
// empty one.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The whole content of a file opened through the platform, or "<n>" with the
// open's failure code.
std::string readvia(const std::string &dospath)
{
    int h = posixplatform.open(dospath.c_str(), OF_READ | OF_DENYNONE | OF_BINARY);
    if (h < 0)
        return "<" + std::to_string(h) + ">";
    // One read of at most 4096 bytes, which is ample for the few bytes these tests write; a longer
    // file would come back cut.
    std::string s(4096, '\0');
    int64_t n = posixplatform.read(h, &s[0], s.size());
    posixplatform.close(h);
    // A failed read gives an empty string, as an empty file does; only a failed open shows as
    // "<n>".
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

struct PathTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        // The directories are in mixed case, so an upper-case DOS path has no exact match here and
        // has to go through the caseless search.
        makedirs(dir / "Data/User");
        makedirs(dir / "Data/msgs");
        writefile(dir / "Data/User/Name.Dat", "names");
        // A neighbour that begins like Name.Dat: the lookup must compare whole names, and the path
        // ending in NAME alone must match neither file.
        writefile(dir / "Data/User/NAME.DAT.old", "old");
    }
};

TEST_F(PathTest, OpensAndFinds)
{
    const std::string root = dir.path;
    struct Case {
        std::string path, content;
    } cases[] = {
        {root + "/Data/User/Name.Dat", "names"},
        {root + "\\Data\\User\\Name.Dat", "names"},
        {root + "\\DATA\\USER\\NAME.DAT", "names"},
        {root + "/data\\user/name.dat", "names"},
        {root + "\\\\DATA\\\\user\\\\NAME.dat", "names"},
        {root + "\\DATA\\..\\Data\\USER\\.\\NAME.DAT", "names"},
        {root + "\\DATA\\USER\\NAME.DAT.OLD", "old"},
        {root + "\\DATA\\USER\\NAME", "<" + std::to_string(PF_FAILED) + ">"},
        {root + "\\NODATA\\USER\\NAME.DAT", "<" + std::to_string(PF_FAILED) + ">"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readvia(c.path), c.content) << c.path;
        // An expected content starting with "<" stands for a failed open, so findfile must say no
        // for just those rows.
        EXPECT_EQ(posixplatform.findfile(c.path.c_str()), c.content[0] != '<') << c.path;
    }
    EXPECT_FALSE(posixplatform.findfile((root + "\\DATA\\USER").c_str()));  // a directory
    // 5000 characters are more than the 4096 bytes Linux allows for a path, so both calls have to
    // fail on it.
    EXPECT_EQ(readvia(std::string(5000, 'a')), "<" + std::to_string(PF_FAILED) + ">");
    EXPECT_FALSE(posixplatform.findfile(std::string(5000, 'a').c_str()));
}

TEST_F(PathTest, RelativePathsFromTheCurrentDirectory)
{
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((dir / "Data/msgs").c_str()), 0);
    // The current directory belongs to the whole process, so the results are only stored here and
    // are checked after the old directory is back.
    std::string got = readvia("..\\USER\\name.dat");
    bool found = posixplatform.findfile("..\\user\\NAME.DAT");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(got, "names");
    EXPECT_TRUE(found);
}

TEST_F(PathTest, CreatedFilesKeepTheirSpelling)
{
    // Spelled unlike the Data/msgs on disk: the directories must be matched to the existing ones,
    // while the new file's own name is kept as given.
    const std::string msgs = dir.path + "\\DATA\\MSGS\\";
    for (const char *name : {"0001.MSG", "N001.msg"}) {
        int h = posixplatform.open((msgs + name).c_str(), OF_WRITE | OF_CREATE | OF_APPEND | OF_BINARY);
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(posixplatform.write(h, "a", 1), 1);
        posixplatform.close(h);
    }
    EXPECT_EQ(entries(dir / "Data/msgs"), (std::vector<std::string>{"0001.MSG", "N001.msg"}));

    // Another spelling of an existing file opens that file; no second file.
    int h = posixplatform.open((msgs + "0001.msg").c_str(), OF_WRITE | OF_CREATE | OF_APPEND | OF_BINARY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(posixplatform.write(h, "b", 1), 1);
    posixplatform.close(h);
    EXPECT_EQ(entries(dir / "Data/msgs"), (std::vector<std::string>{"0001.MSG", "N001.msg"}));
    // The "a" from the loop and the "b" appended through the other spelling are in one file.
    EXPECT_EQ(readfile(dir / "Data/msgs/0001.MSG"), "ab");

    // Deletion finds the file the same way.
    EXPECT_EQ(posixplatform.remove((msgs + "n001.MSG").c_str()), 0);
    EXPECT_EQ(entries(dir / "Data/msgs"), (std::vector<std::string>{"0001.MSG"}));
}

// A file that is not there, in a directory that is (a door's optional file
// at every start), is found missing by one look at the path and one read of
// its directory for another spelling; no directory above it is looked at.
// Where directories are spelt otherwise too, the search goes up only as far
// as they are missing (each directory that is not there one failed look),
// then down again through the spellings found.
TEST_F(PathTest, AMissingFileCostsOneLookAndOneDirectoryRead)
{
    const std::string root = dir.path;
    struct Case {
        std::string path;
        bool found;
        long stats, lstats, dirs;
    } cases[] = {
        {root + "/Data/User/INTRSBBS.DAT", false, 1, 0, 1},
        {root + "/Data/User/Name.Dat", true, 1, 0, 0},
        {root + "\\Data\\User\\NAME.DAT", true, 2, 0, 1},
        {root + "\\DATA\\USER\\NAME.DAT", true, 2, 2, 5},
        {root + "\\NODATA\\USER\\NAME.DAT", false, 1, 0, 3},
        // A name that is there but cannot be followed is no other spelling's.
        {root + "/Data/User/LOOP.DAT", false, 1, 0, 0},
    };
    ASSERT_EQ(symlink("LOOP.DAT", (dir / "Data/User/LOOP.DAT").c_str()), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        faultcalls("stat");
        faultcalls("lstat");
        faultcalls("opendir");
        EXPECT_EQ(posixplatform.findfile(c.path.c_str()), c.found);
        EXPECT_EQ(faultcalls("stat"), c.stats);
        EXPECT_EQ(faultcalls("lstat"), c.lstats);
        EXPECT_EQ(faultcalls("opendir"), c.dirs);
        faultclear();
    }
}

// The search goes up only past directories that are not there: one that
// cannot be read for another reason ends it, and the path is kept as given.
TEST_F(PathTest, AnUnreadableDirectoryEndsTheSearch)
{
    const std::string path = dir.path + "\\DATA\\USER\\NAME.DAT";
    faultfail("opendir", 1, EACCES);
    EXPECT_FALSE(posixplatform.findfile(path.c_str()));
    EXPECT_EQ(faultcalls("opendir"), 1);
    faultclear();
    EXPECT_TRUE(posixplatform.findfile(path.c_str()));
}

// A node's optional file, looked for at every start, in every mix of the
// spelling of its directory and of what the directory holds: only a regular
// file is found, whatever its case; a directory of that name, in any case,
// is not, nor anything in a directory that is not there.
TEST_F(PathTest, AnOptionalFileInEveryMixOfCase)
{
    struct Layout {
        const char *name;
        const char *entry;  // in Data/Node1, or none
        bool dir, found;
    } layouts[] = {
        {"none", nullptr, false, false},
        {"a file as asked for", "INTRSBBS.DAT", false, true},
        {"a file in another case", "intrsbbs.dat", false, true},
        {"a directory as asked for", "INTRSBBS.DAT", true, false},
        {"a directory in another case", "IntrSbbs.Dat", true, false},
    };
    const char *const dirs[] = {"\\Data\\Node1\\", "\\DATA\\NODE1\\", "/data/node1/"};
    for (const auto &l : layouts) {
        TempDir tree;
        makedirs(tree / "Data/Node1");
        if (l.entry && l.dir)
            makedirs(tree / "Data/Node1/" + l.entry);
        else if (l.entry)
            writefile(tree / "Data/Node1/" + l.entry, "1\r\n");
        for (const char *d : dirs) {
            SCOPED_TRACE(std::string(l.name) + ", " + d);
            EXPECT_EQ(posixplatform.findfile((tree.path + d + "INTRSBBS.DAT").c_str()), l.found);
            EXPECT_EQ(posixplatform.findfile((tree.path + d + "intrsbbs.dat").c_str()), l.found);
        }
        EXPECT_FALSE(posixplatform.findfile((tree.path + "\\Data\\NODE2\\INTRSBBS.DAT").c_str()));
    }
}

// A file created under directories spelt otherwise goes into the
// directories that are there, with its own spelling.
TEST_F(PathTest, CreatedUnderDirectoriesSpeltOtherwise)
{
    int h = posixplatform.open((dir.path + "\\DATA\\MSGS\\0002.MSG").c_str(),
                               OF_WRITE | OF_CREATE | OF_APPEND | OF_BINARY);
    ASSERT_GE(h, 0);
    posixplatform.close(h);
    EXPECT_EQ(entries(dir / "Data/msgs"), (std::vector<std::string>{"0002.MSG"}));
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"Data"}));
}

}  // namespace
