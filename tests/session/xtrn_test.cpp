// The XTRN.DAT loader and its text helpers, over real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// A whole file, every line telling apart. Indexes are line number - 1.
std::vector<std::string> fulllines()
{
    return {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",  // 1: 30 characters
        "Second Alias  ",                  // 2
        "The Console",                     // 3
        "Chat Partner\t(ignored)",         // 4
        "/bbs/ctrl/",                      // 5
        "/bbs/data/   ",                   // 6
        "260",                             // 7: 260 & 0xFF = 4
        "  3",                             // 8
        "70000",                           // 9: 70000 & 0xFFFF = 4464
        "Y",                               // 10
        "-1",                              // 11
        "3000000000",                      // 12
        "95",                              // 13
        "line fourteen",                   // 14
        "ABCDEFGHIJ",                      // 15
        "Q",                               // 16
        "-2",                              // 17
        "12/31/99",                        // 18
        "2",                               // 19
        "38400",                           // 20
        "3f8  \tcomment",                  // 21
        "+4",                              // 22
        "y",                               // 23
        "N",                               // 24
        "text 25",
        "text 26",
        "text 27",
        "text 28",
        "text 29",
        "text 30, which is a good deal longer than forty characters",
        "4026531840",  // 31
        "2",           // 32
        "  Prog One  \tcomment",
        "PROG TWO",
        "tail one",
        "tail two, longer than twenty-six characters",
        "tail three",
        "tail four",
        "DEADbeef  ",
        "  six  ",
        "seven",
        "eight and more",
        "nine",
        "ten",
        "65539",
        "Twelfth line text, long enough to be cut",
        "a line that is never read",
    };
}

struct XtrnTest : ::testing::Test {
    TempDir dir;

    void SetUp() override
    {
        // The kit never frees the name list; fakeremove frees every block
        // allocated through the fake.
        fakeinstall();
        setnodedir(dir.path + "/");
    }
    void TearDown() override { fakeremove(); }
    void setnodedir(const std::string &d)
    {
        ASSERT_LT(d.size(), sizeof session.nodedir);
        strcpy(session.nodedir, d.c_str());
    }
    // Loads bytes as XTRN.DAT into a fresh session; the exit code, or -1.
    int load(const std::string &bytes)
    {
        std::string nodedir = session.nodedir;
        memset(&session, 0, sizeof session);
        strcpy(session.nodedir, nodedir.c_str());
        writefile(dir / "XTRN.DAT", bytes);
        return catchexit(xtrnload);
    }
    std::string name(int i) const { return session.prognames[i]; }
};

TEST_F(XtrnTest, EveryFieldOfAWholeFile)
{
    ASSERT_EQ(load(crlflines(fulllines())), -1);
    const Session &s = session;
    EXPECT_STREQ(s.uname, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(s.line2text, "Second Alias");
    EXPECT_STREQ(s.consolename, "The Console");
    EXPECT_STREQ(s.chatname, "Chat Partner");
    EXPECT_STREQ(s.ctrldir, "/bbs/ctrl/");
    EXPECT_STREQ(s.datadir, "/bbs/data/");
    EXPECT_EQ(s.nodecount, 4);
    EXPECT_EQ(s.thisnode, 3);
    EXPECT_EQ(s.timelimit, 4464);
    EXPECT_EQ(s.termflags, TERM_ANSI | TERM_COLOR);
    EXPECT_EQ(s.screenrows, 255);
    EXPECT_EQ(s.line12value, 3000000000u);
    EXPECT_EQ(s.seclevel, 95);
    EXPECT_STREQ(s.line15text, "ABCDEFGH");
    EXPECT_EQ(s.line16char, 'Q');
    EXPECT_EQ(s.usernum, 65534);
    EXPECT_STREQ(s.line18text, "12/31/99\n");  // as read: the newline stays
    EXPECT_EQ(s.comport, 2);
    EXPECT_EQ(s.line20value, 38400);
    EXPECT_EQ(s.line21hex, 0x3F8);
    EXPECT_EQ(s.line22value, 4);
    EXPECT_EQ(s.yesbits, 1);
    EXPECT_STREQ(s.line25texts[0], "text 25");
    EXPECT_STREQ(s.line25texts[4], "text 29");
    EXPECT_STREQ(s.line25texts[5], "text 30, which is a good deal longer tha");
    EXPECT_EQ(s.linestatusaddr, 4026531840u);
    ASSERT_EQ(s.progcount, 2);
    EXPECT_EQ(name(0), "  Prog One");
    EXPECT_EQ(name(1), "PROG TWO");
    EXPECT_STREQ(s.tail1text, "tail one\n");
    EXPECT_STREQ(s.tail2text, "tail two, longer than twen");
    EXPECT_STREQ(s.tail3text, "tail three\n");
    EXPECT_STREQ(s.tail4text, "tail four\n");
    EXPECT_EQ(s.tail5hex, 0xDEADBEEFu);
    EXPECT_STREQ(s.tail6text, "  six");
    EXPECT_STREQ(s.tail7text, "seven");
    EXPECT_STREQ(s.tail8text, "eight and");
    EXPECT_STREQ(s.tail9text, "nine\n");
    EXPECT_STREQ(s.tail10text, "ten\n");
    EXPECT_EQ(s.slicemode, 3);
    EXPECT_STREQ(s.tail12text, "Twelfth line text, long e");
}

// A host that ends its lines with LF alone gives the same session: a field
// read as it is keeps the LF either way, since the CR of a CR LF never
// reaches a value.
TEST_F(XtrnTest, LinesEndedByLineFeedAlone)
{
    std::string lf;
    for (const auto &line : fulllines())
        lf += line + "\n";
    ASSERT_EQ(load(lf), -1);
    const Session &s = session;
    EXPECT_STREQ(s.uname, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(s.datadir, "/bbs/data/");
    EXPECT_EQ(s.nodecount, 4);
    EXPECT_EQ(s.timelimit, 4464);
    EXPECT_EQ(s.termflags, TERM_ANSI | TERM_COLOR);
    EXPECT_EQ(s.comport, 2);
    EXPECT_STREQ(s.line18text, "12/31/99\n");
    EXPECT_EQ(s.line21hex, 0x3F8);
    EXPECT_EQ(s.linestatusaddr, 4026531840u);
    ASSERT_EQ(s.progcount, 2);
    EXPECT_EQ(name(1), "PROG TWO");
    EXPECT_STREQ(s.tail1text, "tail one\n");
    EXPECT_EQ(s.tail5hex, 0xDEADBEEFu);
    EXPECT_EQ(s.slicemode, 3);
    EXPECT_STREQ(s.tail12text, "Twelfth line text, long e");
}

TEST_F(XtrnTest, MissingFileEndsWithItsPath)
{
    EXPECT_EQ(catchexit(xtrnload), 1);
    EXPECT_EQ(fakeout(), "Can't open " + dir.path + "/XTRN.DAT\r\n");
}

// A read takes at most 80 characters: the rest of a longer line, or the
// newline alone after a line of exactly 80, is the next line.
TEST_F(XtrnTest, LinesOfEightyCharactersAndMore)
{
    struct Case {
        size_t len;
        const char *consolename, *chatname, *ctrldir;
    } cases[] = {
        {79, "The Console", "Chat Partner", "/bbs/ctrl/"},
        {80, "", "The Console", "Chat Partner"},
        {81, "X", "The Console", "Chat Partner"},
        {165, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "XXXXX", "The Console"},
    };
    for (const auto &c : cases) {
        auto lines = fulllines();
        lines[1] = std::string(c.len, 'X');
        ASSERT_EQ(load(crlflines(lines)), -1) << c.len;
        EXPECT_STREQ(session.line2text, std::string(40, 'X').c_str()) << c.len;
        EXPECT_STREQ(session.consolename, c.consolename) << c.len;
        EXPECT_STREQ(session.chatname, c.chatname) << c.len;
        EXPECT_STREQ(session.ctrldir, c.ctrldir) << c.len;
    }
}

TEST_F(XtrnTest, FileEndingAfterLine20RepeatsLine20)
{
    auto lines = fulllines();
    lines.resize(20);
    lines[19] = "1234 \t x";
    ASSERT_EQ(load(crlflines(lines)), -1);
    const Session &s = session;
    EXPECT_EQ(s.line20value, 1234);
    // Line 21 trims the buffer in place; every later read finds the end.
    EXPECT_EQ(s.line21hex, 0x1234);
    EXPECT_EQ(s.line22value, 1234);
    EXPECT_EQ(s.yesbits, 0);
    for (const auto &t : s.line25texts)
        EXPECT_STREQ(t, "1234");
    EXPECT_EQ(s.linestatusaddr, 1234u);
    EXPECT_EQ(s.progcount, 0);
    EXPECT_EQ(s.prognames, nullptr);
    EXPECT_STREQ(s.tail1text, "1234");
    EXPECT_STREQ(s.tail4text, "1234");
    EXPECT_EQ(s.tail5hex, 0x1234u);
    for (const char *t : {s.tail6text, s.tail7text, s.tail8text, s.tail9text, s.tail10text, s.tail12text})
        EXPECT_STREQ(t, "");
    EXPECT_EQ(s.slicemode, 0);
}

TEST_F(XtrnTest, ShortFilesAfterTheNameList)
{
    auto lines = fulllines();
    // Two names announced, one left: both entries hold it, and the tail is
    // read from it too.
    lines.resize(33);
    lines[32] = "Only One\t";
    ASSERT_EQ(load(crlflines(lines)), -1);
    ASSERT_EQ(session.progcount, 2);
    EXPECT_EQ(name(0), "Only One");
    EXPECT_EQ(name(1), "Only One");
    EXPECT_STREQ(session.tail1text, "Only One");
    EXPECT_STREQ(session.tail6text, "");
    EXPECT_EQ(session.slicemode, 0);

    // Ending after the tenth tail line: no slice mode, and the twelfth repeats
    // the tenth.
    lines = fulllines();
    lines.resize(34 + 10);
    ASSERT_EQ(load(crlflines(lines)), -1);
    EXPECT_EQ(session.slicemode, 0);
    EXPECT_STREQ(session.tail12text, "ten\n");

    // No line 32: no name list.
    lines.resize(31);
    ASSERT_EQ(load(crlflines(lines)), -1);
    EXPECT_EQ(session.progcount, 0);
    EXPECT_EQ(session.prognames, nullptr);
}

TEST_F(XtrnTest, Directories)
{
    const std::string nd = session.nodedir;
    struct Case {
        std::string line, ctrldir;
    } cases[] = {
        {".\\..\\ctrl\\   ", nd + ".\\..\\ctrl\\"},
        {"..\\CTRL\\", nd + "..\\CTRL\\"},
        {"./" + std::string(70, 'c') + "/", nd + "./" + std::string(70, 'c') + "/"},
        {"C:\\SBBS\\CTRL\\", "C:\\SBBS\\CTRL\\"},
        {"  /ctrl/", "  /ctrl/"},
        // An absolute directory is kept whole: cut to 40 characters it would
        // name another directory.
        {"/" + std::string(48, 'd') + "/", "/" + std::string(48, 'd') + "/"},
        {"/bbs/" + std::string(34, 'x') + " /ctrl/  ", "/bbs/" + std::string(34, 'x') + " /ctrl/"},
        {"/" + std::string(77, 'e') + "/", "/" + std::string(77, 'e') + "/"},
    };
    for (const auto &c : cases) {
        auto lines = fulllines();
        lines[4] = c.line;
        lines[5] = c.line;
        ASSERT_EQ(load(crlflines(lines)), -1) << c.line;
        EXPECT_EQ(std::string(session.ctrldir), c.ctrldir) << c.line;
        EXPECT_EQ(std::string(session.datadir), c.ctrldir) << c.line;
    }
}

TEST_F(XtrnTest, RelativeDirectoryOfTheLongestNodeDirectoryFits)
{
    // 255 characters of node directory (padded with "./", so it still names
    // the test's directory) and an 80-character line beginning with a full stop.
    std::string nd = dir.path + "/";
    while (nd.size() < 255)
        nd += "./";
    nd.resize(255);
    nd.back() = '/';
    setnodedir(nd);
    auto lines = fulllines();
    std::string rel = "." + std::string(79, 'r');
    lines[4] = rel;
    ASSERT_EQ(load(crlflines(lines)), -1);
    EXPECT_EQ(std::string(session.ctrldir), nd + rel);
    EXPECT_EQ(strlen(session.ctrldir), 335u);
}

TEST_F(XtrnTest, TerminalAndYesLines)
{
    struct Term {
        const char *line;
        uint8_t termflags;
    } terms[] = {
        {"Y", 3}, {"YES", 3}, {"M", 1}, {"y", 0}, {"m", 0}, {"N", 0}, {"", 0}, {" Y", 0},
    };
    for (const auto &c : terms) {
        auto lines = fulllines();
        lines[9] = c.line;
        ASSERT_EQ(load(crlflines(lines)), -1) << c.line;
        EXPECT_EQ(session.termflags, c.termflags) << '"' << c.line << '"';
    }

    struct Yes {
        const char *line23, *line24;
        uint8_t yesbits;
    } yes[] = {
        {"Y", "N", 1}, {"y", "n", 1}, {"N", "Y", 2}, {"n", "yes", 2}, {"Yes", "y", 3}, {"", " Y", 0}, {"M", "1", 0},
    };
    for (const auto &c : yes) {
        auto lines = fulllines();
        lines[22] = c.line23;
        lines[23] = c.line24;
        ASSERT_EQ(load(crlflines(lines)), -1) << c.line23 << "/" << c.line24;
        EXPECT_EQ(session.yesbits, c.yesbits) << '"' << c.line23 << "\" \"" << c.line24 << '"';
    }
}

// The DOS table size (four bytes a name, in 16 bits) would wrap from 16384
// names on; every count up to 65535 loads whole here.
TEST_F(XtrnTest, LargeProgramCounts)
{
    for (unsigned count : {16384u, 65535u}) {
        auto lines = fulllines();
        lines.resize(31);
        lines.push_back(std::to_string(count));
        for (unsigned i = 0; i < count; i++)
            lines.push_back("Program " + std::to_string(i));
        lines.push_back("after the list");
        ASSERT_EQ(load(crlflines(lines)), -1) << count;
        ASSERT_EQ(session.progcount, count);
        EXPECT_EQ(name(0), "Program 0");
        EXPECT_EQ(name(16383), "Program 16383");
        EXPECT_EQ(name(static_cast<int>(count - 1)), "Program " + std::to_string(count - 1));
        EXPECT_STREQ(session.tail1text, "after the list\n");
    }
    // A count above 65535 keeps its low 16 bits.
    auto lines = fulllines();
    lines[31] = "65537";
    ASSERT_EQ(load(crlflines(lines)), -1);
    ASSERT_EQ(session.progcount, 1);
    EXPECT_EQ(name(0), "  Prog One");
    EXPECT_STREQ(session.tail1text, "PROG TWO\n");
}

TEST_F(XtrnTest, AllocationFailuresEndTheRun)
{
    auto lines = fulllines();
    lines[31] = "3";
    lines[32] = "first";
    lines[33] = "second";
    lines[34] = "third";
    struct Case {
        long failat;
        std::string out;
    } cases[] = {
        // The table's size as the host counts it, four bytes a name, on
        // every processor.
        {0, "Allocation error 1: 12\r\r\n"},
        {2, "Allocation error 2 (1): 7\r\r\n"},
    };
    for (const auto &c : cases) {
        fake.allocfailat = c.failat;
        EXPECT_EQ(load(crlflines(lines)), 1) << c.failat;
        EXPECT_EQ(fakeout(), c.out);
    }
    // The size in 16 bits: 16385 names are 65540 bytes, which wrap to 4.
    lines[31] = "16385";
    fake.allocfailat = 0;
    EXPECT_EQ(load(crlflines(lines)), 1);
    EXPECT_EQ(fakeout(), "Allocation error 1: 4\r\r\n");
}

// Whatever the file holds, the loader ends with every text field terminated
// inside its array (and the sanitizer build sees no access out of bounds).
void expectsound(const char *what)
{
    const Session &s = session;
    auto terminated = [](const char *field, size_t size) { return memchr(field, '\0', size) != nullptr; };
#define FIELD(f) EXPECT_TRUE(terminated(s.f, sizeof s.f)) << what << ": " #f
    FIELD(uname);
    FIELD(line2text);
    FIELD(consolename);
    FIELD(chatname);
    FIELD(ctrldir);
    FIELD(datadir);
    FIELD(line15text);
    FIELD(line18text);
    FIELD(tail1text);
    FIELD(tail2text);
    FIELD(tail3text);
    FIELD(tail4text);
    FIELD(tail6text);
    FIELD(tail7text);
    FIELD(tail8text);
    FIELD(tail9text);
    FIELD(tail10text);
    FIELD(tail12text);
#undef FIELD
    for (const auto &t : s.line25texts)
        EXPECT_TRUE(terminated(t, sizeof t)) << what;
    EXPECT_EQ(s.progcount == 0, s.prognames == nullptr) << what;
    for (unsigned i = 0; i < s.progcount; i++)
        EXPECT_LE(strlen(s.prognames[i]), 80u) << what;
}

TEST_F(XtrnTest, BadFilesLoadSafely)
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one line", "Joe\r\n"},
        {"one line without newline", "Joe"},
        {"three lines", "Joe\r\nAlias\r\n.\r\n"},
        {"NUL bytes only", std::string(1000, '\0')},
        {"one 1 MB line of letters", std::string(1 << 20, 'A')},
        {"one 1 MB line of digits", std::string(1 << 20, '9') + "\r\n" + crlflines(fulllines())},
        {"lone CRs", std::string(500, '\r')},
    };
    std::string withnul = crlflines(fulllines());
    withnul[2] = '\0';  // "AB\0DEF...": uname stops at the NUL
    files.push_back({"NUL in a line", withnul});
    std::mt19937 rng(20260501);
    for (int i = 0; i < 20; i++) {
        std::string bytes(rng() % 20000, '\0');
        for (auto &b : bytes)
            b = static_cast<char>(rng());
        // Half of them with many line ends, so that the tail is reached too.
        if (i % 2)
            for (size_t k = 0; k < bytes.size(); k += 1 + rng() % 40)
                bytes[k] = '\n';
        files.push_back({"random " + std::to_string(i), bytes});
    }
    for (const auto &f : files) {
        EXPECT_EQ(load(f.second), -1) << f.first;
        expectsound(f.first.c_str());
    }

    ASSERT_EQ(load(withnul), -1);
    EXPECT_STREQ(session.uname, "AB");
    EXPECT_STREQ(session.line2text, "Second Alias");

    ASSERT_EQ(load("Joe\r\n"), -1);
    EXPECT_STREQ(session.uname, "Joe");
    EXPECT_STREQ(session.ctrldir, "Joe");
    EXPECT_STREQ(session.line18text, "Joe\n");
    EXPECT_STREQ(session.tail1text, "Joe");
    EXPECT_EQ(session.progcount, 0);
}

TEST(TextHelpers, Trimline)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"abc\tdef", "abc"},   {"   ", ""},         {"", ""},
        {"  ab  ", "  ab"},    {"ab\r\n", "ab"},    {"a b\x01\x1f \n", "a b"},
        {"\tabc", ""},         {"ab \t cd ", "ab"}, {"ab\xff", "ab\xff"},
        {"ab\x7f ", "ab\x7f"},
    };
    for (const auto &c : cases) {
        char buf[128];
        strcpy(buf, c.in);
        trimline(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
    // Longer than the DOS routine's signed 8-bit counter allowed.
    std::string longtext = std::string(300, 'x') + std::string(100, ' ');
    trimline(&longtext[0]);
    EXPECT_EQ(strlen(longtext.c_str()), 300u);
}

TEST(TextHelpers, Hextoul)
{
    struct Case {
        const char *in;
        uint32_t out;
    } cases[] = {
        {"3F8", 0x3F8},    {"3f8", 0x3F8}, {"12 34", 0x12},          {"", 0},
        {" 5", 0},         {"G", 16},      {"ffffffff", 0xFFFFFFFF}, {"123456789", 0x23456789},  // wraps in 32 bits
        {"0x10", 0x1110},   // 'x' is 8 + 9 = 17: no character is rejected
        {"2F8\n", 0x2F8A},  // a newline is a digit too: the loader trims first
    };
    for (const auto &c : cases)
        EXPECT_EQ(hextoul(c.in), c.out) << '"' << c.in << '"';
}

TEST(TextHelpers, Decval)
{
    struct Case {
        const char *in;
        uint32_t out;
    } cases[] = {
        {"0", 0},
        {"-5", 0xFFFFFFFB},
        {"abc", 0},
        {"", 0},
        {"32768", 32768},
        {"65535", 65535},
        {"65536", 65536},
        {"65543", 65543},
        {"  +12x", 12},
        {"\t\r\n\v\f 42", 42},
        {"+-3", 0},
        {"- 3", 0},
        {"4294967297", 1},  // wraps in 32 bits
        {"-65534", 0xFFFF0002},
        {"007", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decval(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
