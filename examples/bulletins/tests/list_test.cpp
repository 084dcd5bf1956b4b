// The list of bulletins, BULLETIN.LST: what is offered from its lines, and a
// list that cannot be read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <wendlow/kit.h>
#include <wendlow/testing/testing.h>

#include "bulletins.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;  // file, title

Items items(const Board &b)
{
    Items r;
    for (int i = 0; i < b.count; i++)
        r.push_back({b.items[i].file, b.items[i].title});
    return r;
}

TEST(ListParse, WhatIsOffered)
{
    const std::string longname(FILEMAX, 'n');
    struct Case {
        const char *name;
        std::string list;
        Items offered;
    } cases[] = {
        {"file TAB title CR LF",
         "BULL1.ANS\tWelcome\r\nBULL2.ANS\tRules\r\n",
         {{"BULL1.ANS", "Welcome"}, {"BULL2.ANS", "Rules"}}},
        {"LF alone, and no line end last", "A.ANS\tOne\nB.ANS\tTwo", {{"A.ANS", "One"}, {"B.ANS", "Two"}}},
        {"a directory of the data directory", "NEWS\\WEEK.ANS\tThis week\r\n", {{"NEWS\\WEEK.ANS", "This week"}}},
        {"lines that offer nothing are passed over",
         "no tab\r\n\r\n\tno file\r\nNOTITLE.ANS\t\r\nOK.ANS\tkept\r\n",
         {{"OK.ANS", "kept"}}},
        {"a name of the longest kind, and one longer",
         longname + "\tfits\r\n" + longname + "x\tcut\r\n",
         {{longname, "fits"}}},
        {"titles lose control characters and are cut",
         "A\t\1rcodes\x1b[2J and\ttabs\r\nB\t" + std::string(50, 't') + "\r\n",
         {{"A", "rcodes[2J andtabs"}, {"B", std::string(TITLEMAX, 't')}}},
        {"a title of control characters alone offers nothing", "A\t\x1b\x01\r\n", {}},
        {"nine at most",
         "1\ta\r\n2\tb\r\n3\tc\r\n4\td\r\n5\te\r\n6\tf\r\n7\tg\r\n8\th\r\n9\ti\r\n10\tj\r\n",
         {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}, {"6", "f"}, {"7", "g"}, {"8", "h"}, {"9", "i"}}},
        {"nothing at all", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.count = 99;
        listparse(c.list.data(), c.list.size(), &b);
        EXPECT_EQ(items(b), c.offered);
    }
}

struct ListTest : ::testing::Test {
    BbsTree tree;
    std::string path;
    // The session as the door starts on node 1 of the tree, the start-up's
    // attribute reset taken.
    void SetUp() override
    {
        ASSERT_EQ(fakestart(tree), -1);
        EXPECT_EQ(fakeout(), "\x1b[0m");
        char p[PATHSIZE];
        listpath(p, sizeof p);
        path = p;
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(ListTest, ReadWhole)
{
    EXPECT_EQ(path, tree.data + "BULLETIN.LST");
    Board b;
    EXPECT_EQ(listread(path.c_str(), &b), LIST_NONE);
    EXPECT_EQ(b.count, 0);

    writefile(path, "A.ANS\tOne\r\n");
    EXPECT_EQ(listread(path.c_str(), &b), LIST_READ);
    EXPECT_EQ(items(b), (Items{{"A.ANS", "One"}}));

    // Longer than what is read: the line cut at the end is passed over.
    std::string list = "A.ANS\tOne\r\n" + std::string(LISTSIZE - 20, '\n') + "B.ANS\tcut off here";
    writefile(path, list);
    EXPECT_EQ(listread(path.c_str(), &b), LIST_READ);
    EXPECT_EQ(items(b), (Items{{"A.ANS", "One"}}));
    EXPECT_EQ(fakeout(), "");
}

TEST_F(ListTest, Unreadable)
{
    Board b;
    // A directory in its place is no list file at all.
    makedirs(path);
    EXPECT_EQ(listread(path.c_str(), &b), LIST_NONE);
    EXPECT_EQ(fakeout(), "");
    rmdir(path.c_str());

    // Another node writes it on: nopen gives up, and says so.
    writefile(path, "A.ANS\tOne\r\n");
    Holder writer([&] { return holdshare(path, true); });
    ASSERT_TRUE(writer.held);
    EXPECT_EQ(listread(path.c_str(), &b), LIST_UNREADABLE);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(fakeout(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");

    // A read that fails.
    writer.release();
    platform->read = [](int, void *, size_t) -> int64_t { return -1; };
    EXPECT_EQ(listread(path.c_str(), &b), LIST_UNREADABLE);
    EXPECT_EQ(b.count, 0);
}

}  // namespace
