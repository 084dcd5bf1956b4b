// The door's functions on the kit's fake platform over a BBS tree: keys in,
// the screen's bytes and the wall file's bytes out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wendlow/kit.h>
#include <wendlow/testing/testing.h>

#include "oneliners.h"
#include "screens.h"

using namespace wendlow;
using namespace wendlow::testing;
using namespace screens;

namespace {

struct WallTest : ::testing::Test {
    BbsTree tree;
    // The caller "Test Caller" on node 1 of the tree, as the door starts.
    void SetUp() override
    {
        ASSERT_EQ(fakestart(tree), -1);
        EXPECT_EQ(fakeout(), START);
    }
    void TearDown() override { fakeremove(); }

    void setdatadir(const std::string &dir)
    {
        ASSERT_LT(dir.size(), sizeof session.datadir);
        strcpy(session.datadir, dir.c_str());
    }
    std::string wallfile() const { return tree.data + "ONELINER.TXT"; }
};

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, text

// Lines of the wall file as the door writes them, and the entries as the
// wall shows them.
std::string lines(const Entries &entries)
{
    std::string s;
    for (const auto &e : entries)
        s += e.first + "\t" + e.second + "\r\n";
    return s;
}

// The wall's rows showing the entries.
std::string shown(const Entries &entries)
{
    std::vector<std::string> rows;
    for (const auto &e : entries)
        rows.push_back(entry(e.first, e.second));
    return wall(rows);
}

// Caller's entries "line 0001" and so on.
Entries numbered(int from, int to)
{
    Entries e;
    char text[16];
    for (int i = from; i <= to; i++) {
        snprintf(text, sizeof text, "line %04d", i);
        e.push_back({"Caller", text});
    }
    return e;
}

TEST_F(WallTest, ShowsTheLastTenEntries)
{
    struct Case {
        const char *name;
        bool exists;
        std::string file, screen;
    } cases[] = {
        {"no file yet", false, "", wall({EMPTY})},
        {"an empty file", true, "", wall({EMPTY})},
        {"three entries, oldest first", true, lines({{"Ann", "first!"}, {"Bo", "hi Ann"}, {"Ann", "\xE1 is ok"}}),
         wall({entry("Ann", "first!"), entry("Bo", "hi Ann"), entry("Ann", "\xE1 is ok")})},
        {"twelve entries: the last ten", true, lines(numbered(1, 12)), shown(numbered(3, 12))},
        {"lines of other writers", true,
         "lf alone\tends a line\n"
         "\r\n\n"
         "no tab at all\r\n"
         "Eve\tcodes \1R\1H and \x1b[2Jescapes\7 go\r\n"
         "Long Name Of Thirty Letters..\t" +
             std::string(60, 't') +
             "\r\n"
             "Last\tno line end",
         wall({entry("lf alone", "ends a line"), entry("", "no tab at all"), entry("Eve", "codes RH and [2Jescapes go"),
               entry("Long Name Of Thirty Lette", std::string(50, 't')), entry("Last", "no line end")})},
        {"a long wall: only its tail is read", true, lines(numbered(1, 1000)), shown(numbered(991, 1000))},
        {"a line that begins before the tail is not shown", true,
         lines({{"Old", "gone"}}) + "Huge\t" + std::string(9000, 'h') + "\r\n" + lines({{"Ann", "a"}, {"Bo", "b"}}),
         wall({entry("Ann", "a"), entry("Bo", "b")})},
        {"the tail begins with a whole line", true,
         lines({{"Old", "gone"}}) + "Whole\t" + std::string(TAILSIZE - 8, 'w') + "\r\n",
         wall({entry("Whole", std::string(50, 'w'))})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(wallfile().c_str());
        if (c.exists)
            writefile(wallfile(), c.file);
        Wall w;
        wallshow(&w);
        EXPECT_EQ(fakeout(), c.screen);
        EXPECT_EQ(exists(wallfile()), c.exists) << "showing the wall made or removed it";
        EXPECT_EQ(readfile(wallfile()), c.file);
    }
}

std::string times(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

int64_t failedlength(int)
{
    return -1;
}

int64_t failedreadat(int, uint32_t, void *, size_t)
{
    return -1;
}

// A wall that exists but cannot be read is said so; another node reading it
// meanwhile is no hindrance, one writing it is (nopen waits for it, then
// gives up).
TEST_F(WallTest, AWallThatCannotBeRead)
{
    struct Case {
        const char *name;
        int held;  // 0 none, 1 a reader, 2 a writer holds the file
        std::function<void()> inject;
        std::string screen;
        int reads;  // readat calls made
    } cases[] = {
        {"another node reads it", 1, [] {}, wall({entry("Ann", "hi")}), 1},
        {"another node writes it", 2, [] {}, DENIED + wall({cantread(wallfile())}), 0},
        {"its length cannot be learned", 0, [] { platform->length = failedlength; }, wall({cantread(wallfile())}), 0},
        {"it cannot be read", 0, [] { platform->readat = failedreadat; }, wall({cantread(wallfile())}), 0},
    };
    const Platform installed = *platform;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writefile(wallfile(), lines({{"Ann", "hi"}}));
        Holder holder([&] { return c.held == 0 || holdshare(wallfile(), c.held == 2); });
        ASSERT_TRUE(holder.held);
        fake.files.clear();
        c.inject();
        Wall w;
        wallshow(&w);
        *platform = installed;
        EXPECT_EQ(fakeout(), c.screen);
        EXPECT_EQ(fakefiles("readat").size(), static_cast<size_t>(c.reads));
    }
}

TEST_F(WallTest, AddsTheTypedLine)
{
    struct Case {
        const char *name;
        std::string before, keys, screen, after;
    } cases[] = {
        {"to a new wall", "", "Hello, wall!\r", field("Hello, wall!"), lines({{"Test Caller", "Hello, wall!"}})},
        {"after what the wall holds", lines({{"Ann", "first"}}), "second\r", field("second"),
         lines({{"Ann", "first"}, {"Test Caller", "second"}})},
        {"after a last line that LF alone ends", "Ann\tfirst\n", "second\r", field("second"),
         "Ann\tfirst\n" + lines({{"Test Caller", "second"}})},
        {"on a line of its own after a last line without its line end", "Ann\tno line end", "second\r", field("second"),
         "Ann\tno line end\r\n" + lines({{"Test Caller", "second"}})},
        {"without its trailing blanks", "", "  indented   \r", field("  indented   "),
         lines({{"Test Caller", "  indented"}})},
        {"at most 50 characters", "", std::string(55, 'x') + "\r", field(std::string(50, 'x')),
         lines({{"Test Caller", std::string(50, 'x')}})},
        {"as edited", "", "helo\blo\r", field("helo\b \blo"), lines({{"Test Caller", "hello"}})},
        {"nothing for an empty line", "", "\r", field("") + NOTHING, ""},
        {"nothing for blanks alone", lines({{"Ann", "first"}}), "   \r", field("   ") + NOTHING,
         lines({{"Ann", "first"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(wallfile().c_str());
        if (!c.before.empty())
            writefile(wallfile(), c.before);
        fakekeys(c.keys);
        walladd();
        EXPECT_EQ(fakeout(), c.screen);
        EXPECT_EQ(readfile(wallfile()), c.after);
        EXPECT_EQ(exists(wallfile()), !c.after.empty()) << "an empty line made the file";
    }
}

// Another node in the middle of its append: the wall's last line is half
// written, and the node holds the file as a writer until it has written the
// rest. Here the first look at the wall as a reader is refused, and the
// other node's entry ends meanwhile; the look after it finds the line end,
// so the new entry follows on a line of its own, with no empty line before
// it. (A look that did not wait for the writer would take the half entry
// for a last line without its line end.)
std::string halfwall;  // the file the open below finishes

int openwhileanotherwrites(const char *path, unsigned flags)
{
    static bool refused = false;
    if (!refused && (flags & OF_DENYWRITE)) {
        refused = true;
        writefile(halfwall, "Ann\tfirst\r\nBob\tsecond\r\n");
        return PF_DENIED;
    }
    if (!refused)  // the file while the other node's write is under way
        writefile(halfwall, "Ann\tfirst\r\nBob\tsec");
    return posixplatform.open(path, flags);
}

TEST_F(WallTest, WaitsForAnotherNodesEntryToEnd)
{
    halfwall = wallfile();
    writefile(wallfile(), "Ann\tfirst\r\nBob\tsec");
    const Platform installed = *platform;
    platform->open = openwhileanotherwrites;
    fakekeys("third\r");
    walladd();
    *platform = installed;
    EXPECT_EQ(fakeout(), field("third"));
    EXPECT_EQ(readfile(wallfile()), lines({{"Ann", "first"}, {"Bob", "second"}, {"Test Caller", "third"}}));
}

// A wall that another node makes at the moment this one looks: the look
// finds no file, and the other node's entry is there a moment later. The
// line is added after it all the same, never taken for one that cannot be
// opened (the open that found no file is made here to fail after the other
// node made the wall).
int openasanothermakesit(const char *path, unsigned flags)
{
    if ((flags & OF_DENYWRITE) && !exists(halfwall)) {
        writefile(halfwall, "Ann\tfirst\r\n");
        return PF_FAILED;
    }
    return posixplatform.open(path, flags);
}

TEST_F(WallTest, AddsToAWallAnotherNodeMakesMeanwhile)
{
    halfwall = wallfile();
    remove(wallfile().c_str());
    const Platform installed = *platform;
    platform->open = openasanothermakesit;
    fakekeys("mine\r");
    walladd();
    *platform = installed;
    EXPECT_EQ(fakeout(), field("mine"));
    std::string after = readfile(wallfile());
    EXPECT_NE(after.find(lines({{"Test Caller", "mine"}})), std::string::npos) << after;
}

int64_t shortwrite(int h, const void *buf, size_t len)
{
    return posixplatform.write(h, buf, len > 3 ? 3 : len);
}

// A line that cannot be added is said so, and the wall stays as it was: no
// part of the line is left in it.
TEST_F(WallTest, ALineThatCannotBeAdded)
{
    const std::string before = lines({{"Ann", "first"}});
    struct Case {
        const char *name;
        int held;  // 0 none, 1 a reader, 2 a writer holds the file
        std::function<void()> inject;
        std::function<std::string()> screen;
    } cases[] = {
        {"another node reads it", 1, [] {}, [&] { return field("mine") + DENIED + cantopen(wallfile()); }},
        {"another node writes it", 2, [] {}, [&] { return field("mine") + DENIED + cantopen(wallfile()); }},
        {"a short write", 0, [] { platform->write = shortwrite; },
         [&] { return field("mine") + cantwrite(wallfile()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writefile(wallfile(), before);
        Holder holder([&] { return c.held == 0 || holdshare(wallfile(), c.held == 2); });
        ASSERT_TRUE(holder.held);
        const Platform installed = *platform;
        c.inject();
        fakekeys("mine\r");
        walladd();
        *platform = installed;
        EXPECT_EQ(fakeout(), c.screen());
        holder.release();
        EXPECT_EQ(readfile(wallfile()), before);
    }

    // No data directory: the wall cannot be made, and nothing is asked of a
    // handle that did not open.
    setdatadir(tree.data + "GONE/");
    fakekeys("mine\r");
    fake.files.clear();
    walladd();
    EXPECT_EQ(fakeout(), field("mine") + cantopen(tree.data + "GONE/ONELINER.TXT"));
    EXPECT_FALSE(exists(tree.data + "GONE"));
    EXPECT_EQ(fakefiles("length").size() + fakefiles("close").size(), 0u);
}

// The whole door in the test process: the kit's start-up from the tree's
// XTRN.DAT, the banner, the wall, a line added, the wall again, and the end.
struct DoorTest : ::testing::Test {
    BbsTree tree;
    void SetUp() override
    {
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
    }
    void TearDown() override { fakeremove(); }
    int run()
    {
        static char name[] = "oneliners";
        static char *argv[] = {name, nullptr};
        return catchexit([] { doormain(1, argv); });
    }
};

TEST_F(DoorTest, AddsALineAndQuits)
{
    writefile(tree.data + "ONELINER.TXT", lines({{"Second User", "was here"}}));
    fakekeys("aHello\rq");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + BANNER + wall({entry("Second User", "was here")}) + MENU + "A\r\n" + LINE +
                             field("Hello") + wall({entry("Second User", "was here"), entry("Test Caller", "Hello")}) +
                             MENU + "Q\r\n");
    EXPECT_EQ(readfile(tree.data + "ONELINER.TXT"), lines({{"Second User", "was here"}, {"Test Caller", "Hello"}}));
}

// What the line editor said stays on the screen below the wall, drawn anew,
// until the next line is asked for.
TEST_F(DoorTest, NothingAddedStaysShownUntilTheNextLine)
{
    fakekeys("a\raHi\rq");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + BANNER + wall({EMPTY}) + MENU + "A\r\n" + LINE + field("") + NOTHING +
                             wall({EMPTY}) + MENU + "A\r\n" + LINE + field("Hi") + wall({entry("Test Caller", "Hi")}) +
                             MENU + "Q\r\n");
}

// At the choice only A and Q act, in either case; the cursor keys, Enter,
// digits and Escape do nothing.
TEST_F(DoorTest, TheChoiceTakesOnlyAOrQ)
{
    fakekeys("x1 \r\x1b");
    fakescan(0x48);
    fakescan(0x50);
    fakekeys("Q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + BANNER + wall({EMPTY}) + MENU + "Q\r\n");
    EXPECT_FALSE(exists(tree.data + "ONELINER.TXT"));
}

// While the caller sits at the choice, the wall is read again every ten
// seconds: a line that another node adds shows up by itself, drawn over the
// old rows, and the cursor goes back to the choice. A wall that is the same
// is not drawn again.
TEST_F(DoorTest, TheWallShowsWhatOtherNodesAdd)
{
    const int64_t start = fake.clock;
    std::string path = tree.data + "ONELINER.TXT";
    writefile(path, lines({{"Ann", "first"}}));
    // The key waits give the processor away, as on a host: the other node
    // writes during one of them, 15 seconds on.
    fake.mtversion = 1;
    bool added = false;
    fake.onslice = [&] {
        if (!added && fake.clock >= start + 15) {
            writefile(path, lines({{"Ann", "first"}, {"Bo", "from node 2"}}));
            added = true;
        }
    };
    fakekeys("q", start + 35);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + BANNER + wall({entry("Ann", "first")}) + MENU +
                             wall({entry("Ann", "first"), entry("Bo", "from node 2")}) + AGAIN + "Q\r\n");
}

// The sysop's title screen, when the data directory holds one: ONELINER.ANS
// on an ANSI terminal (its SAUCE trailer left out, Ctrl-A codes acted on),
// ONELINER.ASC on any other; then the kit's pause and the wall.
TEST_F(DoorTest, TheSysopsTitleScreen)
{
    std::string sauce = "SAUCE00" + std::string(121, '\0');
    writefile(tree.data + "ONELINER.ANS", "\x1b[1;36mTHE WALL\x1b[0m \1h\1ygo on\1n\r\n\x1a" + sauce);
    writefile(tree.data + "ONELINER.ASC", "The wall\r\n");
    fakekeys(" q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + "\x1b[1;36mTHE WALL\x1b[0m \x1b[1m\x1b[33mgo on\x1b[0m\r\r\n\x1b[0m\r\n" +
                             PAUSE + CLEAR + BANNER + wall({EMPTY}) + MENU + "Q\r\n");

    // Without ANSI: the plain one, and the screen as a terminal without
    // ANSI can take it (the kit's form feed, line ends, nothing erased).
    fakeinstall();
    fake.env["SBBSNODE"] = tree.node;
    tree.xtrn.term = "N";
    tree.writextrn();
    fakekeys(" q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), "\fThe wall\r\r\n\r\n[Hit a key] " + times("\b \b", 12) +
                             "\fOne-liners, a wall that every node may write on" + times("\r\n", 2) +
                             "The wall is empty." + times("\r\n", 9 + 2) + "[A]dd a line or [Q]uit: Q\r\n");
}

// A Ctrl-C at the title screen's pause leaves breakflag set until the next
// key wait, and the kit writes nothing through termputs meanwhile: the wall
// and the choice were swallowed but for their cursor placements, and the
// caller was left on the title screen, asked nothing. The wall, a new
// screen, ends the break; on an ANSI terminal it starts from normal, since
// the pause's prompt left the terminal in its red.
TEST_F(DoorTest, ACtrlCAtTheTitleScreensPause)
{
    std::string sauce = "SAUCE00" + std::string(121, '\0');
    writefile(tree.data + "ONELINER.ANS", "\x1b[1;36mTHE WALL\x1b[0m\r\n\x1a" + sauce);
    writefile(tree.data + "ONELINER.ASC", "The wall\r\n");
    fakekeys("\x03q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), START + CLEAR + "\x1b[1;36mTHE WALL\x1b[0m\r\r\n\x1b[0m\r\n\x1b[31m\x1b[1m[Hit a key] " +
                             "\x1b[0m" + CLEAR + BANNER + wall({EMPTY}) + MENU + "Q\r\n");

    fakeinstall();
    fake.env["SBBSNODE"] = tree.node;
    tree.xtrn.term = "N";
    tree.writextrn();
    fakekeys("\x03q");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakeout(), "\fThe wall\r\r\n\r\n[Hit a key] \fOne-liners, a wall that every node may write on" +
                             times("\r\n", 2) + "The wall is empty." + times("\r\n", 9 + 2) +
                             "[A]dd a line or [Q]uit: Q\r\n");
}

// The kit's limits hold at the door's waits: the run ends with exit code 0.
TEST_F(DoorTest, TheKitsLimitsEndTheRun)
{
    struct Case {
        const char *name;
        int timelimit;
        std::string keys, screen;
    } cases[] = {
        {"300 seconds without a key", 3600, "",
         START + CLEAR + BANNER + wall({EMPTY}) + MENU + "\a\a\a\a\a\r\r\nInactive too long.\r\r\n"},
        {"the caller's time is up at the choice", 60, "",
         START + CLEAR + BANNER + wall({EMPTY}) + MENU + "\r\n\x1b[31m\x1b[1mTime's up.\r\n"},
        {"the caller's time is up in the line editor", 60, "a",
         START + CLEAR + BANNER + wall({EMPTY}) + MENU + "A\r\n" + LINE + FIELD +
             "\x1b[0m\r\n\x1b[31m\x1b[1mTime's up.\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        tree.xtrn.timelimit = c.timelimit;
        tree.writextrn();
        fakekeys(c.keys);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(fakeout(), c.screen);
    }
}

}  // namespace
