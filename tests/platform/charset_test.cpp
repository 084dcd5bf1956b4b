// The caller's character set at the POSIX console and keyboard: the PC
// characters 0x80-0xFF to and from UTF-8, typed UTF-8 split across reads,
// bytes that are no UTF-8, and the probe that asks the terminal, with
// standard input and output on pipes and the waits on the virtual clock.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include <wendlow/testing/fake.h>
#include "platform/charset.h"
#include "platform/keydecode.h"
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

using Keys = std::vector<uint16_t>;

// The characters of the PC bytes 0x80 to 0xFF, sixteen a row, as code page
// 437 shows them; the last one is the no-break space.
const char *const glyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ",        "Æ", "ô", "ö", "ò",
    "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",        "¿", "⌐", "¬", "½",
    "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜",        "╛", "┐", "└", "┴",
    "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙",        "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ",        "Ω", "δ", "∞", "φ",
    "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",
};

std::string allbytes()
{
    std::string s;
    for (int c = 0; c < 256; c++)
        s += static_cast<char>(c);
    return s;
}

constexpr int64_t MS = 1000000;
constexpr int64_t T0 = 1800000000LL * SEC;

struct CharsetTest : ::testing::Test {
    StdPipe *in = nullptr, *out = nullptr;
    void SetUp() override
    {
        fakeinstall();
        in = new StdPipe(STDIN_FILENO);
        out = new StdPipe(STDOUT_FILENO);
        vclockinstall(T0);
    }
    void TearDown() override
    {
        faultclear();
        delete out;
        delete in;
        fakeremove();
    }
    static Keys keys()
    {
        Keys k;
        while (posix_keyhit())
            k.push_back(posix_getkey());
        return k;
    }
    static void later(int64_t ns)
    {
        vclock.real += ns;
        vclock.mono += ns;
    }
};

// ---- The mapping ----------------------------------------------------------------

// Every byte through the console: below 0x80 as it is, above as its
// character in UTF-8; in the PC set every byte as it is.
TEST_F(CharsetTest, ConsoleSendsEachHighByteAsItsCharacter)
{
    std::string expected = allbytes().substr(0, 128);
    for (const char *g : glyphs)
        expected += g;
    posix_charset(CS_UTF8);
    posix_conwrite(allbytes().data(), 256);
    EXPECT_EQ(out->drain(), expected);

    posix_charset(CS_CP437);
    posix_conwrite(allbytes().data(), 256);
    EXPECT_EQ(out->drain(), allbytes());
}

// Each character typed gives its PC byte; in the PC set the same bytes are
// keys of their own, one a byte.
TEST_F(CharsetTest, KeyboardTakesEachCharacterAsItsByte)
{
    std::string typed;
    Keys expected;
    for (int i = 0; i < 128; i++) {
        typed += glyphs[i];
        expected.push_back(static_cast<uint16_t>(0x80 + i));
    }
    posix_charset(CS_UTF8);
    in->put(typed);
    EXPECT_EQ(keys(), expected);

    posix_charset(CS_CP437);
    in->put("é");
    EXPECT_EQ(keys(), (Keys{0xC3, 0xA9}));
}

// What the console sends for all 256 bytes, typed back, is the 256 bytes;
// and the two tables agree entry by entry.
TEST_F(CharsetTest, RoundTrip)
{
    posix_charset(CS_UTF8);
    posix_conwrite(allbytes().data(), 256);
    in->put(out->drain());
    Keys expected;
    for (int c = 0; c < 256; c++)
        expected.push_back(static_cast<uint16_t>(c));
    EXPECT_EQ(keys(), expected);
    for (int c = 0; c < 256; c++) {
        char u[3];
        size_t n = pctoutf8(static_cast<uint8_t>(c), u);
        EXPECT_EQ(std::string(u, n), c < 128 ? std::string(1, static_cast<char>(c)) : glyphs[c - 128]) << c;
        EXPECT_EQ(unicodetopc(c < 128 ? static_cast<uint32_t>(c) : cp437high[c - 128]), c) << c;
    }
}

// Characters the PC set lacks are '?': the glyphs that code page 437 shows
// for its control bytes and for DEL among them, which must never type a
// control.
TEST_F(CharsetTest, CharacterThePcSetLacksIsAQuestionMark)
{
    const struct {
        const char *name;
        std::string typed;
    } cases[] = {
        {"euro sign", "€"},
        {"white smiling face, the glyph of 0x01", "☺"},
        {"black right-pointing pointer, the glyph of 0x10 (Ctrl-P)", "►"},
        {"house, the glyph of 0x7F", "⌂"},
        {"Greek small beta, which looks like 0xE1 ß", "β"},
        {"a C1 control, U+0085", "\xC2\x85"},
        {"grinning face, four bytes", "😀"},
        {"the last code point, U+10FFFF", "\xF4\x8F\xBF\xBF"},
    };
    posix_charset(CS_UTF8);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        in->put(c.typed + "!");
        EXPECT_EQ(keys(), (Keys{'?', '!'}));
    }
}

// ---- Bytes that are no UTF-8, and characters split across reads ------------------

// The UTF-8 stage and the key decoder, fed as the keyboard feeds them.
struct Stages {
    Utf8Decoder u;
    KeyDecoder d;
    Keys out;
    explicit Stages(bool utf8 = true)
    {
        u8reset(&u, utf8);
        kdreset(&d);
    }
    void take()
    {
        uint16_t k;
        while (kdtake(&d, &k))
            out.push_back(k);
    }
    void feed(const std::string &bytes, int64_t ms)
    {
        for (unsigned char c : bytes) {
            u8feed(&u, &d, c, ms);
            take();
        }
    }
    // No byte came up to ms.
    void expire(int64_t ms)
    {
        u8expire(&u, &d, ms);
        take();
    }
    void end()
    {
        u8end(&u, &d);
        take();
    }
};

Keys whole(const std::string &bytes)
{
    Stages s;
    s.feed(bytes, 0);
    s.end();
    return s.out;
}

// A byte that begins no UTF-8 character is the PC character it is; a
// character cut short gives each byte it had, and the byte that cut it
// begins afresh.
TEST(Utf8Stage, BytesThatAreNoUtf8AreThePcCharactersTheyAre)
{
    const struct {
        const char *name;
        std::string typed;
        Keys keys;
    } cases[] = {
        {"a PC-set terminal's e acute, 0x82", "\x82", {0x82}},
        {"a continuation byte alone", "\xA9x", {0xA9, 'x'}},
        {"C0 and C1 never begin one", "\xC0\x80\xC1\xBF", {0xC0, 0x80, 0xC1, 0xBF}},
        {"F5 to FF never begin one", "\xF5\x80\xFF", {0xF5, 0x80, 0xFF}},
        {"nor with three continuations after them",
         "\xF5\x80\x80\x80\xF7\xBF\xBF\xBF",
         {0xF5, 0x80, 0x80, 0x80, 0xF7, 0xBF, 0xBF, 0xBF}},
        {"overlong three bytes", "\xE0\x9F\xBF", {0xE0, 0x9F, 0xBF}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {0xF0, 0x8F, 0xBF, 0xBF}},
        {"a UTF-16 surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x80}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
        {"cut by a letter", "\xC3x", {0xC3, 'x'}},
        {"cut by another lead byte", "\xE2\x94\xC3\xA9", {0xE2, 0x94, 0x82}},
        {"cut at the end of input", "ab\xF0\x9F\x98", {'a', 'b', 0xF0, 0x9F, 0x98}},
        {"cut by a key sequence", "\xE2\x94\x1b[A", {0xE2, 0x94, 0x4800}},
        {"a character inside a key sequence breaks it", "\x1b[\xC3\xA9x", {0x82, 'x'}},
        {"characters around a key sequence", "é\x1b[Dü", {0x82, 0x4B00, 0x81}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole(c.typed), c.keys);
    }
}

// A character whose bytes come in several reads, each within the wait of
// the one before, is one character; held bytes that wait longer are given up
// as PC characters, at their deadline and not before. Times in ms.
TEST(Utf8Stage, CharacterSplitAcrossReadsWithinTheWaitIsOneCharacter)
{
    struct Read {
        int64_t at;
        std::string bytes;
    };
    const struct {
        const char *name;
        std::vector<Read> reads;
        Keys keys;
    } cases[] = {
        {"two bytes 100 ms apart", {{0, "\xC3"}, {100, "\xA9"}}, {0x82}},
        {"four bytes, 249 ms apart", {{0, "\xF0"}, {249, "\x9F"}, {498, "\x98"}, {747, "\x80"}}, {'?'}},
        {"the rest 250 ms late", {{0, "\xC3"}, {250, "\xA9"}}, {0xC3, 0xA9}},
        {"a box corner and an Escape key after it", {{0, "\xE2\x95"}, {200, "\x94\x1b"}}, {0xC9, 0x1B}},
        // The key decoder's pending CSI waits as long as the character
        // that follows it, and is broken by it as if both came at once.
        {"a character held behind a sequence", {{0, "\x1b["}, {200, "\xC3"}, {400, "\xA9"}}, {0x82}},
        {"a lone lead byte behind a sequence", {{0, "\x1b["}, {200, "\xC3"}}, {0xC3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stages s;
        for (const Read &r : c.reads) {
            int64_t due = u8deadline(&s.u, &s.d);
            if (due != KD_NODEADLINE && due <= r.at)
                s.expire(due);
            s.feed(r.bytes, r.at);
        }
        // The last read waits its full time: a look 1 ms before the
        // deadline gives nothing up.
        int64_t due = u8deadline(&s.u, &s.d);
        if (due != KD_NODEADLINE) {
            EXPECT_EQ(due, c.reads.back().at + KD_WAITMS);
            size_t before = s.out.size();
            s.expire(due - 1);
            EXPECT_EQ(s.out.size(), before);
            s.expire(due);
            EXPECT_EQ(u8deadline(&s.u, &s.d), KD_NODEADLINE);
        }
        s.end();
        EXPECT_EQ(s.out, c.keys);
    }
}

// Turned off, the stage gives up what it holds, and bytes pass as they are.
TEST(Utf8Stage, SwitchedOffItGivesUpWhatItHolds)
{
    Stages s;
    s.feed("\xC3", 0);
    EXPECT_TRUE(s.out.empty());
    u8set(&s.u, &s.d, false);
    s.take();
    s.feed("\xA9", 10);
    EXPECT_EQ(s.out, (Keys{0xC3, 0xA9}));
    EXPECT_EQ(u8deadline(&s.u, &s.d), KD_NODEADLINE);
}

// On the keyboard: the halves of a character 100 ms apart are one key, and
// the key sleep ends at a lone lead byte's deadline, which then is a key.
TEST_F(CharsetTest, KeyboardWaitsForTheRestOfACharacter)
{
    posix_charset(CS_UTF8);
    vclock.at(T0 + 100 * MS, [this] { in->put("\xA9"); });
    in->put("\xC3");
    EXPECT_FALSE(posix_keyhit());
    posix_keysleep(1800000100);
    EXPECT_EQ(vclock.real, T0 + 100 * MS);
    EXPECT_EQ(keys(), (Keys{0x82}));

    in->put("\xC3");
    EXPECT_FALSE(posix_keyhit());
    posix_keysleep(1800000100);
    EXPECT_EQ(vclock.real, T0 + 350 * MS);
    EXPECT_EQ(keys(), (Keys{0xC3}));
}

// ---- The console in UTF-8 --------------------------------------------------------

// Text, controls and escape sequences pass unchanged around the characters,
// and a text that grows past one piece arrives whole and in order.
TEST_F(CharsetTest, ConsoleKeepsEverythingBelow0x80AsItIs)
{
    posix_charset(CS_UTF8);
    const std::string line = "\x1b[1;33mJ\x99RG \xC9\xCD\xCD\xBB\x1b[0m\r\n\a";
    posix_conwrite(line.data(), line.size());
    EXPECT_EQ(out->drain(), "\x1b[1;33mJÖRG ╔══╗\x1b[0m\r\n\a");

    std::string blocks(5000, '\xDB');
    posix_conwrite(blocks.data(), blocks.size());
    std::string expected;
    for (int i = 0; i < 5000; i++)
        expected += "█";
    EXPECT_EQ(out->drain(), expected);
}

// ---- The probe --------------------------------------------------------------------

const std::string PROBE = "\r\xC3\xA9\x1b[6n";
const std::string ERASE = "\r\x1b[K";

// The answers of a terminal, each 30 ms after the probe went out: the set,
// and the probe's bytes around it (written once, erased once).
TEST_F(CharsetTest, ProbeReadsTheColumnOfTheReply)
{
    const struct {
        const char *name;
        std::string reply;
        uint8_t cs;
    } cases[] = {
        {"one column: UTF-8", "\x1b[24;2R", CS_UTF8},
        {"two columns: the PC set", "\x1b[24;3R", CS_CP437},
        {"a column that is neither", "\x1b[24;1R", CS_CP437},
        {"on the top row", "\x1b[1;2R", CS_UTF8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        int64_t t = vclock.mono;
        std::string reply = c.reply;
        vclock.at(vclock.real + 30 * MS, [this, reply] { in->put(reply); });
        EXPECT_EQ(posix_charprobe(1000), c.cs);
        EXPECT_EQ(vclock.mono - t, 30 * MS);
        EXPECT_EQ(out->drain(), PROBE + ERASE);
        EXPECT_TRUE(keys().empty());  // the reply is no key
        later(SEC);
    }
}

// A terminal that never answers: the PC set after the wait, to the
// millisecond; the reply, when it comes later, gives no key, also where
// its bytes are those of Alt-F3 (ESC [ 1 ; 3 R). The report after it is F3
// again.
TEST_F(CharsetTest, ProbeWithoutAReplyEndsAfterItsWaitAndSwallowsALateOne)
{
    int64_t t = vclock.mono;
    EXPECT_EQ(posix_charprobe(1000), CS_CP437);
    EXPECT_EQ(vclock.mono - t, 1000 * MS);
    EXPECT_EQ(out->drain(), PROBE + ERASE);
    in->put("a\x1b[1;3Rb\x1b[1;3R");
    EXPECT_EQ(keys(), (Keys{'a', 'b', 0x6A00}));
}

// Keys typed before and after the reply stay, in order, and are decoded in
// the set that the probe found: an e acute typed before a UTF-8 reply is one
// key. The reply is found when it comes in pieces, and after an Escape.
TEST_F(CharsetTest, ProbeKeepsWhatWasTypedAroundTheReply)
{
    const struct {
        const char *name;
        std::vector<std::string> reads;  // 20 ms apart, the first at once
        Keys keys;
    } cases[] = {
        {"letters around it", {"ab\x1b[5;2Rcd"}, {'a', 'b', 'c', 'd'}},
        {"a character before it", {"é\x1b[5;2R"}, {0x82}},
        {"in three pieces", {"x\x1b[", "5;", "2Ry"}, {'x', 'y'}},
        {"after an Escape key", {"\x1b", "\x1b[5;2R"}, {0x1B}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        in->put(c.reads[0]);
        for (size_t i = 1; i < c.reads.size(); i++) {
            std::string r = c.reads[i];
            vclock.at(vclock.real + static_cast<int64_t>(i) * 20 * MS, [this, r] { in->put(r); });
        }
        EXPECT_EQ(posix_charprobe(1000), CS_UTF8);
        posix_charset(CS_UTF8);
        later(SEC);  // a lone Escape left over is the Escape key
        EXPECT_EQ(keys(), c.keys);
        out->drain();
        later(SEC);
    }
}

// A look at the terminal that a signal cut short, and a read that one
// ended, are no end of the wait and no end of input: the reply that comes
// after them is found, and the carrier stays. Each case runs in a child,
// since a probe that took the cut look for bytes would wait in a read that
// nothing ends.
TEST_F(CharsetTest, ProbeWaitsOnThroughASignal)
{
    const struct {
        const char *name;
        void (*make)(void);
    } cases[] = {
        {"a signal during the wait", [] { vclock.at(vclock.real + 10 * MS, [] { vclock.interrupt = true; }); }},
        {"a signal ends the read of the reply", [] { faultfail("read", 1, EINTR); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int status = inchild(
            [this, &c] {
                int64_t t = vclock.mono;
                vclock.at(vclock.real + 30 * MS, [this] { in->put("\x1b[24;2R"); });
                c.make();
                uint8_t cs = posix_charprobe(1000);
                _exit(cs != CS_UTF8 ? 1 : vclock.mono - t != 30 * MS ? 2 : posix_linestatus(0) != 0x8000 ? 3 : 0);
            },
            10);
        EXPECT_TRUE(WIFEXITED(status)) << "the probe did not end";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(out->drain(), PROBE + ERASE);
    }
}

// Keys typed ahead of the probe, or while it waits, stand before the reply
// in the input: the probe reads on behind them and finds it, and the keys
// all come, in order, after it. Only when 4096 bytes are waiting without a
// whole reply among them does the probe stop reading: the PC set at once,
// and a read into no room must not look like the end of input; the reply
// behind the keys is then no key when its turn comes.
TEST_F(CharsetTest, ProbeFindsTheReplyBehindTypeAhead)
{
    const std::string a150(150, 'a'), b150(150, 'b'), a300(300, 'a');
    const struct {
        const char *name;
        std::string before;                                  // typed before the probe
        std::vector<std::pair<int64_t, std::string>> later;  // ms after it went out
        uint8_t cs;
        int64_t waited;  // ms
        std::string keys;
    } cases[] = {
        {"300 bytes before it", a300 + "\x1b[24;2R", {}, CS_UTF8, 0, a300},
        {"300 bytes while it waits", "", {{10, a300}, {20, "\x1b[24;2R"}}, CS_UTF8, 20, a300},
        {"the reply amid them", "", {{10, a150 + "\x1b[24;2R" + b150}}, CS_UTF8, 10, a150 + b150},
        {"the reply split behind them", a300 + "\x1b[2", {{30, "4;2R"}}, CS_UTF8, 30, a300},
        {"a full buffer before it", std::string(4096, 'a') + "\x1b[24;2R", {}, CS_CP437, 0, std::string(4096, 'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        in->put(c.before);
        for (const auto &l : c.later) {
            std::string bytes = l.second;
            vclock.at(vclock.real + l.first * MS, [this, bytes] { in->put(bytes); });
        }
        int64_t t = vclock.mono;
        EXPECT_EQ(posix_charprobe(1000), c.cs);
        EXPECT_EQ(vclock.mono - t, c.waited * MS);
        EXPECT_EQ(posix_linestatus(0), 0x8000);
        EXPECT_EQ(keys(), Keys(c.keys.begin(), c.keys.end()));
        EXPECT_EQ(out->drain(), PROBE + ERASE);
        later(SEC);
    }
}

// A reply that the probe gave up on and that comes in pieces with long gaps
// is no key while its last piece comes within a second of its first: the
// pause of a door that sees the keys it gives would end on its Escape. An
// Escape key typed while it is awaited is the Escape key a second after it
// came; once the reply came, one is the Escape key 250 ms after it again.
TEST_F(CharsetTest, LateReplyInPiecesIsNoKey)
{
    const struct {
        const char *name;
        std::vector<std::pair<int64_t, std::string>> pieces;  // ms after the probe went out
        Keys keys;
        int64_t lastkey;  // ms after the probe went out at which the last key came
    } cases[] = {
        {"begun in the wait", {{500, "\x1b[5"}, {1300, ";2R"}, {1800, "x"}}, {'x'}, 1800},
        {"all after the wait", {{1200, "\x1b["}, {1700, "5;"}, {2100, "2R"}, {2200, "x"}}, {'x'}, 2200},
        {"its last piece more than a second after the first",
         {{500, "\x1b[5"}, {1600, ";2R"}},
         {0x1B, '[', '5', ';', '2', 'R'},
         1600},
        {"an Escape key while it is awaited", {{1200, "\x1b"}}, {0x1B}, 2200},
        {"an Escape key after it came", {{1200, "\x1b[5;2R"}, {1300, "\x1b"}}, {0x1B}, 1550},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        int64_t t = vclock.mono;
        for (const auto &p : c.pieces) {
            std::string bytes = p.second;
            vclock.at(vclock.real + p.first * MS, [this, bytes] { in->put(bytes); });
        }
        EXPECT_EQ(posix_charprobe(1000), CS_CP437);
        EXPECT_EQ(vclock.mono - t, 1000 * MS);
        // The key wait: looks, and sleeps to the next byte or deadline.
        Keys got;
        int64_t lastkey = -1;
        while (vclock.mono - t < 5 * SEC) {
            while (posix_keyhit()) {
                got.push_back(posix_getkey());
                lastkey = (vclock.mono - t) / MS;
            }
            posix_keysleep(vclock.real / SEC + 10);
        }
        EXPECT_EQ(got, c.keys);
        EXPECT_EQ(lastkey, c.lastkey);
        out->drain();
        later(SEC);
    }
}

// Nobody left to answer: the probe does not wait for the reply that cannot
// come. The end of input it finds is the carrier lost, as any look's.
TEST_F(CharsetTest, ProbeEndsAtOnceWhenNobodyCanAnswer)
{
    const struct {
        const char *name;
        void (*make)(CharsetTest *);
    } cases[] = {
        {"standard input ended", [](CharsetTest *t) { t->in->end(); }},
        {"a read error",
         [](CharsetTest *t) {
             t->in->put("x");
             faultfail("read", 1, EIO);
         }},
        {"standard output gone", [](CharsetTest *t) { t->out->end(); }},
        {"a hang-up", [](CharsetTest *) { hangup = carrierlost = 1; }},  // as onsighup does
    };
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        out->drain();
        delete in;
        delete out;
        in = new StdPipe(STDIN_FILENO);
        out = new StdPipe(STDOUT_FILENO);
        c.make(this);
        int64_t t = vclock.mono;
        EXPECT_EQ(posix_charprobe(1000), CS_CP437);
        EXPECT_EQ(vclock.mono - t, 0);
        EXPECT_EQ(posix_linestatus(0), 0);
        faultclear();
        out->drain();
    }
}

// ---- The probe of the screen size ----------------------------------------------------

const std::string SIZEPROBE = "\x1b[s\x1b[255;255H\x1b[6n\x1b[u";

// The size alone, and with the set's probe before it in the same wait: the
// terminal's replies, the bytes that went out, the wait, and no reply as a
// key; a reply that never comes leaves the size unknown after the wait, and
// gives no key when it comes later.
TEST_F(CharsetTest, ScreenProbeTakesTheSizeFromTheReply)
{
    const struct {
        const char *name;
        bool charset;
        std::string reply;
        int64_t at;  // ms after the probe went out
        uint8_t cs;
        uint16_t cols, rows;
        int64_t waited;  // ms
        std::string out;
    } cases[] = {
        {"the size", false, "\x1b[50;132R", 30, CS_CP437, 132, 50, 30, SIZEPROBE},
        {"the set and the size", true, "\x1b[24;2R\x1b[40;100R", 30, CS_UTF8, 100, 40, 30, PROBE + SIZEPROBE + ERASE},
        {"the set and the size, apart", true, "\x1b[24;3R", 30, CS_CP437, 0, 0, 1000, PROBE + SIZEPROBE + ERASE},
        {"no reply", false, "", 0, CS_CP437, 0, 0, 1000, SIZEPROBE},
        {"a reply with typed keys around it", false, "a\x1b[25;80Rb", 10, CS_CP437, 80, 25, 10, SIZEPROBE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posixreset();
        int64_t t = vclock.mono;
        std::string reply = c.reply;
        if (!reply.empty())
            vclock.at(vclock.real + c.at * MS, [this, reply] { in->put(reply); });
        uint16_t cols = 9, rows = 9;
        EXPECT_EQ(posix_screenprobe(1000, c.charset, &cols, &rows), c.cs);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(vclock.mono - t, c.waited * MS);
        EXPECT_EQ(out->drain(), c.out);
        Keys typed;
        for (char k : reply.substr(0, 1) == "a" ? std::string("ab") : std::string())
            typed.push_back(static_cast<uint16_t>(k));
        EXPECT_EQ(keys(), typed);
        if (c.cols == 0) {
            in->put("\x1b[1;3R");  // the reply that did not come, late: no key
            EXPECT_EQ(keys(), (Keys{}));
        }
        later(SEC);
    }
}

// Both replies that the probes of the set and the size gave up on, late and
// each in pieces, are no keys: the second waits its second from its own
// first byte.
TEST_F(CharsetTest, ScreenProbeSwallowsBothLateRepliesInPieces)
{
    int64_t t = vclock.mono;
    for (const auto &p : std::vector<std::pair<int64_t, std::string>>{
             {1200, "\x1b[24"}, {1600, ";2R\x1b[4"}, {2000, "0;1"}, {2400, "00R"}, {2500, "x"}}) {
        std::string bytes = p.second;
        vclock.at(vclock.real + p.first * MS, [this, bytes] { in->put(bytes); });
    }
    uint16_t cols = 9, rows = 9;
    EXPECT_EQ(posix_screenprobe(1000, true, &cols, &rows), CS_CP437);
    EXPECT_EQ(cols, 0);
    EXPECT_EQ(rows, 0);
    Keys got;
    while (vclock.mono - t < 5 * SEC) {
        while (posix_keyhit())
            got.push_back(posix_getkey());
        posix_keysleep(vclock.real / SEC + 10);
    }
    EXPECT_EQ(got, (Keys{'x'}));
    EXPECT_EQ(out->drain(), PROBE + SIZEPROBE + ERASE);
}

}  // namespace
