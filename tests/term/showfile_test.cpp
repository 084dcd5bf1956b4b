// Showing a text or ANSI file: its bytes through the output core, Ctrl-A
// codes when asked, nothing from the first 0x1A on, a SAUCE trailer
// without the mark left out only when it is whole, the
// pause and Ctrl-C as for any output, and every failure told.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"
#include "tests/support/sparse.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string E = "\x1b";

// A SAUCE record: "SAUCE00", a title and an author that would show if the
// record were taken as text, and the count of comment lines at offset 104.
std::string sauce(int comments)
{
    std::string r = "SAUCE00" + std::string("Title of the piece") + std::string(17, ' ') + "An artist" +
                    std::string(11, ' ');
    r += std::string(104 - r.size(), '\0');
    r += static_cast<char>(comments);
    r += std::string(128 - r.size(), '\0');
    return r;
}

std::string comments(int lines)
{
    std::string c = "COMNT";
    for (int i = 0; i < lines; i++)
        c += "comment line " + std::to_string(i) + std::string(64 - 13 - std::to_string(i).size(), ' ');
    return c;
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

struct ShowFileTest : ::testing::Test {
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        fakeinstall();
        fakecaller();
        ASSERT_EQ(fakeout(), E + "[0m");  // the start-up's attribute reset
        session.screenrows = 1;           // no pause, but where a case asks for one
        path = dir / "SHOW.ANS";
    }
    void TearDown() override
    {
        faultclear();
        fakeremove();
    }
};

TEST_F(ShowFileTest, BytesAsTheyAre)
{
    const std::string art = std::string("\xc9\xcd\xbb\r\n\xba") + E + "[1;31mRed" + E + "[0m\xba\r\n\xc8\xcd\xbc";
    struct Case {
        const char *name;
        std::string file;
        uint16_t mode;
        std::string out;
    } cases[] = {
        {"line ends go out as the console sends them", "one\r\ntwo\nthree", 0, "one\r\r\ntwo\r\nthree"},
        {"PC characters and escape sequences untouched, then a reset", art, 0,
         std::string("\xc9\xcd\xbb\r\r\n\xba") + E + "[1;31mRed" + E + "[0m\xba\r\r\n\xc8\xcd\xbc" + E + "[0m"},
        {"Ctrl-A codes are bytes without SF_CODES", "\1rRed\1n", 0, "\1rRed\1n"},
        {"and codes with it", "\1rRed\1n plain \1h\1yX", SF_CODES,
         E + "[31mRed" + E + "[0m plain " + E + "[1m" + E + "[33mX"},
        {"a Ctrl-A last in the file is dropped", "ab\1", SF_CODES, "ab"},
        {"a NUL is a byte like another, a code of nothing", std::string("a\0b\1\0c", 6), SF_CODES,
         std::string("a\0bc", 4)},
        {"an empty file", "", 0, ""},
        {"a 0x1A ends the file without a trailer too", "text\x1amore\r\n", 0, "text"},
        {"a file that begins with it shows nothing",
         "\x1a"
         "text",
         0, ""},
        {"the mark past the first piece read",
         std::string(5000, 'x') + "\x1a"
                                  "junk",
         0, std::string(5000, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writefile(path, c.file);
        EXPECT_TRUE(termshowfile(path.c_str(), c.mode));
        EXPECT_EQ(fakeout(), c.out);
    }
}

// The trailer: 128 bytes from "SAUCE00" and the comment block the record
// counts. After a 0x1A nothing is shown, whether a whole trailer, a record
// that is off or junk follows; without the mark, whatever is not a whole
// trailer is text.
TEST_F(ShowFileTest, SauceTrailer)
{
    const std::string text = "\x1b[32mArt\x1b[0m\r\n";
    const std::string shown = "\x1b[32mArt\x1b[0m\r\r\n\x1b[0m";  // and the reset after it
    struct Case {
        const char *name;
        std::string file;
        uint16_t mode;
        std::string out;
    } cases[] = {
        {"the record and its 0x1A", text + "\x1a" + sauce(0), 0, shown},
        {"the record without a 0x1A", text + sauce(0), 0, shown},
        {"with two comment lines", text + "\x1a" + comments(2) + sauce(2), 0, shown},
        {"the first of two 0x1A ends it", "a\x1a\x1a" + sauce(0), 0, "a"},
        {"a mark in the middle, a trailer at the end", "one\x1atwo" + sauce(0), 0, "one"},
        {"a comment count that does not match, after the mark", text + "\x1a" + comments(1) + sauce(3), 0, shown},
        {"a comment block without its record, after the mark", text + "\x1a" + comments(2), 0, shown},
        {"a record that is not the last 128 bytes, after the mark", text + "\x1a" + sauce(0) + "!", 0, shown},
        {"junk after the mark", text + "\x1a" + "\x1b[2Jjunk\r\n", 0, shown},
        {"a file of the trailer alone", "\x1a" + comments(1) + sauce(1), 0, ""},
        {"exactly the record", sauce(0), 0, ""},
        {"a 0x1A after a Ctrl-A is the mark, not a code", "ab\1\x1a" + sauce(0), SF_CODES, "ab"},
        {"more comment lines than the file holds", "x" + sauce(200), 0, "x" + sauce(200)},
        {"one comment line more than there is", comments(1) + sauce(2), 0, comments(1) + sauce(2)},
        {"no COMNT where the record says", std::string(100, '-') + sauce(1), 0, std::string(100, '-') + sauce(1)},
        {"another version after the mark", text + "\x1a" + "SAUCE01" + sauce(0).substr(7), 0, shown},
        {"another version without the mark is text", text + "SAUCE01" + sauce(0).substr(7), 0,
         "\x1b[32mArt\x1b[0m\r\r\n"
         "SAUCE01" +
             sauce(0).substr(7) + "\x1b[0m"},
        {"a record that is not the last 128 bytes", text + sauce(0) + "!", 0,
         "\x1b[32mArt\x1b[0m\r\r\n" + sauce(0) + "!\x1b[0m"},
        {"a file shorter than a record", "SAUCE00 and a little", 0, "SAUCE00 and a little"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writefile(path, c.file);
        EXPECT_TRUE(termshowfile(path.c_str(), c.mode));
        EXPECT_EQ(fakeout(), c.out);
    }
}

// The file's own SGR sequences change the terminal's attribute behind the
// kit's: after a file with an Escape in it, an ANSI terminal is reset and
// given the kit's attribute anew, and the next change of attribute is sent
// whole. Ctrl-A codes change the kit's attribute itself; without ANSI
// nothing is sent.
TEST_F(ShowFileTest, AttributeAfterTheFile)
{
    struct Case {
        const char *name;
        uint8_t termflags, attr;
        std::string file;
        uint16_t mode;
        std::string out;
        uint8_t after;
    } cases[] = {
        {"from yellow, a file in red", TERM_ANSI | TERM_COLOR, 0x0E, E + "[31mred", 0,
         E + "[31mred" + E + "[0m" + E + "[1m" + E + "[33m", 0x0E},
        {"the attribute its codes left", TERM_ANSI | TERM_COLOR, 7, E + "[5mX\1b\1hY", SF_CODES,
         E + "[5mX" + E + "[34m" + E + "[1mY" + E + "[0m" + E + "[1m" + E + "[34m", 0x09},
        {"no Escape, no reset", TERM_ANSI | TERM_COLOR, 0x0E, "plain\1r", SF_CODES, "plain" + E + "[31m", 0x0C},
        {"no ANSI, nothing sent", 0, 0, E + "[31mred", 0, E + "[31mred", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session.termflags = c.termflags;
        termstate.curattr = c.attr;
        writefile(path, c.file);
        EXPECT_TRUE(termshowfile(path.c_str(), c.mode));
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_EQ(termstate.curattr, c.after);
    }
}

// A file many times the size of a read: every byte shown in order, the
// codes acted on also where they fall on the boundary of a read, and no
// read asks for more than a small piece of the file.
TEST_F(ShowFileTest, LargeFileStreams)
{
    std::string file(1 << 20, '.');
    std::string out;
    size_t from = 0;
    struct Code {
        size_t at;
        char code;
        std::string sent;
    } codes[] = {
        {0, 'r', E + "[31m"},    {4095, 'n', E + "[0m"},           {8191, 'r', E + "[31m"},
        {65535, 'n', E + "[0m"}, {(1 << 20) - 2, 'r', E + "[31m"},
    };
    for (const Code &c : codes) {
        file[c.at] = '\1';
        file[c.at + 1] = c.code;
        out += file.substr(from, c.at - from) + c.sent;
        from = c.at + 2;
    }
    writefile(path, file + "\x1a" + sauce(0));
    fake.files.clear();
    EXPECT_TRUE(termshowfile(path.c_str(), SF_CODES));
    EXPECT_EQ(fakeout(), out);
    size_t largest = 0;
    for (const FileCall &c : fakefiles("read"))
        largest = c.len > largest ? c.len : largest;
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, 65536u);
}

// A file past 4 GiB: the host's offsets are 32 bits, so a trailer at its
// end cannot be reached, and the whole file is text. A look for it at the
// offset cut to 32 bits would read other bytes of the file, here a SAUCE
// record where the cut lands, and take a trailer that is not there. The
// read is ended after its first piece, as for a file cut while shown.
TEST_F(ShowFileTest, FilePastFourGiBIsAllText)
{
    const int64_t size = (int64_t{1} << 32) + 256;
    std::string why = makesparse(path, size, {{0, "head"}, {128, sauce(0)}});
    if (!why.empty())
        GTEST_SKIP() << why;
    static int reads;
    reads = 0;
    platform->read = [](int h, void *buf, size_t len) -> int64_t {
        if (reads++ > 0 || len < 4)
            return 0;
        return posixplatform.read(h, buf, 4);
    };
    fake.files.clear();
    EXPECT_TRUE(termshowfile(path.c_str(), 0));
    EXPECT_EQ(fakeout(), "head");
    EXPECT_TRUE(fakefiles("readat").empty());
    remove(path.c_str());
}

// A full screen pauses as any output does; a Ctrl-C at the pause ends the
// showing there, and a break before it shows nothing.
TEST_F(ShowFileTest, PauseAndCtrlC)
{
    const std::string prompt = E + "[31m" + E + "[1m[Hit a key] ";
    const std::string unprompt = repeat("\b \b", 12) + E + "[0m";
    session.screenrows = 4;
    writefile(path, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
    fakekeys("  ");
    EXPECT_TRUE(termshowfile(path.c_str(), 0));
    EXPECT_EQ(fakeout(),
              "1\r\r\n2\r\r\n3\r\r\n" + prompt + unprompt + "4\r\r\n5\r\r\n6\r\r\n" + prompt + unprompt + "7\r\r\n");

    for (uint16_t mode : {uint16_t{0}, uint16_t{SF_CODES}}) {
        SCOPED_TRACE(mode);
        termstate.linecount = 0;
        fakekeys("\x03");
        EXPECT_TRUE(termshowfile(path.c_str(), mode));
        EXPECT_EQ(fakeout(), "1\r\r\n2\r\r\n3\r\r\n" + prompt);
        EXPECT_EQ(session.breakflag, 1);
        EXPECT_TRUE(termshowfile(path.c_str(), mode));
        EXPECT_EQ(fakeout(), "");
        session.breakflag = 0;
    }
}

// A file another node holds, even as a writer, is shown at once: the
// showing takes no share lock, so nobody waits for a caller at a pause.
TEST_F(ShowFileTest, ShownWhileAWriterHoldsIt)
{
    writefile(path, "news\r\n");
    Holder writer([&] { return holdshare(path, true); });
    ASSERT_TRUE(writer.held);
    EXPECT_TRUE(termshowfile(path.c_str(), 0));
    EXPECT_EQ(fakeout(), "news\r\r\n");
    EXPECT_EQ(fakefiles("open").size(), 1u);
}

// A file that cannot be opened, and one that cannot be read, are told as
// the kit tells its other failed opens; what was shown before a failed
// read stays shown.
TEST_F(ShowFileTest, Failures)
{
    const std::string body(10000, 'x');
    struct Case {
        const char *name;
        std::string file;  // "" for no file at all
        std::function<void()> inject;
        bool opens;
        bool someshown;  // a part of the file before the message
    } cases[] = {
        {"no such file", "", [] {}, false, false},
        {"a directory in its place", "/", [] {}, false, false},
        {"the length cannot be learned", "abc", [] { faultfail("fstat", 1, EIO); }, true, false},
        {"the record cannot be read", "abc" + sauce(0), [] { faultfail("pread", 1, EIO); }, true, false},
        {"the comment block cannot be read", "abc" + comments(1) + sauce(1), [] { faultfail("pread", 2, EIO); }, true,
         false},
        {"the first read fails", "abc", [] { faultfail("read", 1, EIO); }, true, false},
        {"a later read fails", body, [] { faultfail("read", 2, EIO, true); }, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = dir / "FAIL.ANS";
        remove(p.c_str());
        rmdir(p.c_str());
        if (c.file == "/")
            makedirs(p);
        else if (!c.file.empty())
            writefile(p, c.file);
        c.inject();
        EXPECT_FALSE(termshowfile(p.c_str(), 0));
        faultclear();
        std::string message = "\r\r\n\a" + std::string(c.opens ? "Error reading " : "Error opening ") + p + "\r\r\n";
        std::string out = fakeout();
        ASSERT_GE(out.size(), message.size());
        EXPECT_EQ(out.substr(out.size() - message.size()), message);
        std::string shown = out.substr(0, out.size() - message.size());
        if (c.someshown) {
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(shown, c.file.substr(0, shown.size()));
        } else {
            EXPECT_EQ(shown, "");
        }
        size_t opened = 0;
        for (const FileCall &o : fakefiles("open"))
            opened += o.result >= 0;
        EXPECT_EQ(fakefiles("close").size(), opened);
        fake.files.clear();
    }
}

// A file that ends sooner than its length said (cut while it was shown)
// is shown as far as it goes, without a message.
TEST_F(ShowFileTest, FileCutWhileShown)
{
    writefile(path, std::string(9000, 'y'));
    static int reads;
    reads = 0;
    platform->read = [](int h, void *buf, size_t len) -> int64_t {
        if (reads++ > 0)
            return 0;
        return posixplatform.read(h, buf, len < 100 ? len : 100);
    };
    EXPECT_TRUE(termshowfile(path.c_str(), 0));
    EXPECT_EQ(fakeout(), std::string(100, 'y'));
}

}  // namespace
