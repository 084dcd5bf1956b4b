// The output core takes a run of printable characters at once: into the
// console stream, linebuf and the line view. What it leaves must be what
// the same bytes leave one at a time, over random text, at every edge a run
// can meet: the view's last column on screens of several widths, the end of
// linebuf (where it starts over), the console buffer's flush, an automatic
// pause that is due before a run, and a break that comes while a flush
// waits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include "kit/term/lineview.h"
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Random bytes for the view and the output core: mostly printable text, in
// runs long enough to pass the last column and linebuf's end, with the
// bytes of the kit's escape sequences, control bytes and high bytes among
// them. With codes false there is neither NUL nor Ctrl-A.
std::string randomtext(std::mt19937 &rng, size_t len, bool codes)
{
    static const char pieces[] = "\x1b[;0123456789mCDKJHsu\r\n\b\t\a\f\x7f";
    std::string s;
    while (s.size() < len) {
        unsigned kind = rng() % 16;
        if (kind < 11) {
            size_t run = rng() % (kind < 2 ? 600 : 30) + 1;
            for (size_t i = 0; i < run; i++)
                s += static_cast<char>(0x20 + rng() % 0x5F);
        } else if (kind < 14) {
            s += pieces[rng() % (sizeof pieces - 1)];
        } else {
            s += static_cast<char>(rng() % 256);
        }
    }
    s.resize(len);
    if (!codes)
        for (char &c : s)
            if (c == '\0' || c == '\1')
                c = 'z';
    return s;
}

std::string linebuf()
{
    return std::string(termstate.linebuf, static_cast<size_t>(termstate.linelen));
}

std::string viewbytes(const LineView &v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// A run of printable characters, after any bytes at all.
TEST(LineViewRunTest, ARunLeavesWhatItsBytesLeaveOneByOne)
{
    std::mt19937 rng(20240611);
    const int widths[] = {0, 1, 40, 80, 132, 255};
    fakeinstall();
    for (int trial = 0; trial < 3000; trial++) {
        session.screencols = static_cast<uint8_t>(widths[trial % 6]);
        LineView one, run;
        memset(&one, 0, sizeof one);
        memset(&run, 0, sizeof run);
        lineviewreset(&one);
        lineviewreset(&run);
        // A reset leaves the marks of an earlier line: any bits at all.
        for (auto &m : one.marks)
            m = static_cast<uint8_t>(rng());
        memcpy(run.marks, one.marks, sizeof run.marks);
        // A start anywhere in linebuf, from its first byte to beyond its end.
        int index = static_cast<int>(rng() % (LINEBUFSIZE + 40)) - 20;
        std::string before = randomtext(rng, rng() % 300, true);
        // The run holds no control byte; what comes before it may leave a
        // sequence unfinished, which the run's first bytes go on with.
        std::string bytes = randomtext(rng, rng() % 700 + 1, true);
        for (char &c : bytes)
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
                c = static_cast<char>(0x30 + rng() % 0x4F);
        for (size_t i = 0; i < before.size(); i++) {
            lineviewstore(&one, index + static_cast<int>(i), static_cast<uint8_t>(before[i]));
            lineviewstore(&run, index + static_cast<int>(i), static_cast<uint8_t>(before[i]));
        }
        index += static_cast<int>(before.size());
        for (size_t i = 0; i < bytes.size(); i++)
            lineviewstore(&one, index + static_cast<int>(i), static_cast<uint8_t>(bytes[i]));
        lineviewstorerun(&run, index, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        ASSERT_EQ(viewbytes(run), viewbytes(one)) << "trial " << trial;
    }
    fakeremove();
}

// What the output core leaves after a text: the terminal's bytes and the
// bookkeeping of the line and the page.
struct Left {
    std::string out, line, view;
    int linecount, linelen, lineattr, cursorrow, screenfresh, breakflag;

    bool operator==(const Left &o) const
    {
        return out == o.out && line == o.line && view == o.view && linecount == o.linecount && linelen == o.linelen &&
               lineattr == o.lineattr && cursorrow == o.cursorrow && screenfresh == o.screenfresh &&
               breakflag == o.breakflag;
    }
};

Left left()
{
    Left l;
    l.out = fakeout();
    l.line = linebuf();
    l.view = viewbytes(termstate.lineview);
    l.linecount = termstate.linecount;
    l.linelen = termstate.linelen;
    l.lineattr = termstate.lineattr;
    l.cursorrow = termstate.cursorrow;
    l.screenfresh = termstate.screenfresh;
    l.breakflag = session.breakflag;
    return l;
}

// The break comes while the console's nth write waits.
int breakat = 0;
int writes = 0;
void (*realwrite)(const char *, size_t) = nullptr;

void breakingwrite(const char *buf, size_t len)
{
    realwrite(buf, len);
    if (++writes == breakat)
        session.breakflag = 1;
}

struct Setting {
    uint8_t rows, cols, termflags, attr;
    int8_t linecount;  // where the page count stands before the text
    int breakat;       // the console write after which a break is set; 0: none
};

Setting randomsetting(std::mt19937 &rng)
{
    static const uint8_t rows[] = {0, 1, 3, 24};
    static const uint8_t cols[] = {0, 40, 80, 200};
    Setting s;
    s.rows = rows[rng() % 4];
    s.cols = cols[rng() % 4];
    s.termflags = rng() % 2 ? TERM_ANSI | TERM_COLOR : 0;
    s.attr = static_cast<uint8_t>(rng() % 256);
    // Now and then the pause is due before the first character.
    s.linecount = static_cast<int8_t>(rng() % 3 == 0 ? s.rows - 1 : 0);
    s.breakat = rng() % 3 == 0 ? static_cast<int>(rng() % 3 + 1) : 0;
    return s;
}

void prepare(const Setting &s, const std::string &before)
{
    fakeinstall();
    fakelimits();
    session.screenrows = s.rows;
    session.screencols = s.cols;
    session.termflags = s.termflags;
    // Keys for every pause the text may bring.
    fakekeys(std::string(400, ' '));
    termattr(s.attr);
    termputc('\n');  // the view takes its width at the line feed
    for (char c : before)
        termputc(static_cast<uint8_t>(c));
    fakeout();
    termstate.linecount = s.linecount;
    writes = 0;
    breakat = s.breakat;
    realwrite = platform->conwrite;
    platform->conwrite = breakingwrite;
}

// Each byte through termputc, as the core went before it took runs:
// termputs acts on Ctrl-A codes (the texts have none), termputtext shows a
// control byte as a caret and its character.
void onebyone(const std::string &text, bool outside)
{
    for (char c : text) {
        if (session.breakflag)
            break;
        uint8_t ch = static_cast<uint8_t>(c);
        if (outside && (ch < 0x20 || ch == 0x7F)) {
            termputc('^');
            termputc(static_cast<uint8_t>(ch ^ 0x40));
        } else {
            termputc(ch);
        }
    }
}

TEST(OutputRunTest, TextLeavesWhatItsCharactersLeaveOneByOne)
{
    std::mt19937 rng(7031);
    for (int trial = 0; trial < 1500; trial++) {
        Setting s = randomsetting(rng);
        bool outside = trial % 2;
        std::string before = randomtext(rng, rng() % 600, false);
        // Up to three console buffers, so that runs meet its flushes.
        std::string text = randomtext(rng, rng() % 12000 + 1, false);
        prepare(s, before);
        onebyone(text, outside);
        Left want = left();
        fakeremove();
        prepare(s, before);
        if (outside)
            termputtext(text.c_str());
        else
            termputs(text.c_str());
        Left got = left();
        fakeremove();
        ASSERT_TRUE(got == want) << "trial " << trial << ": output " << got.out.size() << " bytes against "
                                 << want.out.size() << ", linelen " << got.linelen << " against " << want.linelen;
    }
}

// The edges by name: a run that fills linebuf to its last byte and one that
// goes past it, one that ends in the view's last column and one that goes a
// column beyond it, and one that fills the console buffer to its flush.
TEST(OutputRunTest, RunsEndingAtTheEdges)
{
    struct Case {
        const char *name;
        size_t before, run;
    } cases[] = {
        {"to linebuf's last byte", 500, 12},
        {"a byte past linebuf's end", 500, 13},
        {"linebuf over twice", 0, 2 * LINEBUFSIZE + 1},
        {"to the view's last column", 70, 10},
        {"a column past the view", 70, 11},
        {"to the console's flush", 0, 4095},
        {"a byte past the console's flush", 0, 4096},
    };
    for (const auto &c : cases) {
        std::string before(c.before, 'b'), text;
        for (size_t i = 0; i < c.run; i++)
            text += static_cast<char>('a' + i % 26);
        Setting s = {24, 0, TERM_ANSI | TERM_COLOR, 0x1E, 0, 0};
        prepare(s, before);
        onebyone(text, false);
        Left want = left();
        fakeremove();
        prepare(s, before);
        termputs(text.c_str());
        Left got = left();
        fakeremove();
        EXPECT_TRUE(got == want) << c.name;
        EXPECT_EQ(got.out, text) << c.name;
    }
}

}  // namespace

namespace {

// The copy of outside text takes a run of plain characters at once: cut at
// the size, the run gives as many characters as fit, and nothing past them.
TEST(SafeCopyRunTest, ARunIsCutWhereTheSizeEnds)
{
    struct Case {
        const char *text;
        size_t size;
        const char *copy;
        bool whole;
    } cases[] = {
        {"abcdef", 4, "abc", false},
        {"abcdef", 6, "abcde", false},
        {"abcdef", 7, "abcdef", true},
        {"ab\x1b"
         "cd",
         5, "ab^[", false},
        {"ab\x1b"
         "cd",
         6, "ab^[c", false},
        {"ab\1rcd\x7f"
         "e",
         64, "ab\1rcd^?e", true},
    };
    for (const auto &c : cases) {
        char out[16];
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(termsafetext(out, c.size, c.text), c.whole) << c.text << " in " << c.size;
        EXPECT_EQ(std::string(out), c.copy) << c.text << " in " << c.size;
        if (c.size < sizeof out) {
            EXPECT_EQ(out[c.size], 'Z') << c.text << ": written past its size";
        }
    }
}

}  // namespace
