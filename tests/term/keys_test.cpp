// Key polling, the hot-key frame and the limits of a key wait, on the fake
// platform. Terminal bytes are compared whole, as the caller would get them
// (every LF reaches the terminal as CR LF).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string PROMPT = "[Hit a key] ";  // the pause prompt without ANSI
// What Ctrl-U lists in these tests, without ANSI: nodecount is 0, so no node
// record is read and no other node is active.
const std::string NOTHER = "No other active nodes.\r";
const std::string LISTING = "\r\n" + NOTHER + "\r\n";

std::string erase12()
{
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}

NodeRecord online(uint16_t user)
{
    return NodeRecord{NS_ONLINE, 0, NA_MAINMENU, user, 0, 0, 0, 0};
}

struct KeysTest : ::testing::Test {
    DoorTree tree;
    void SetUp() override { reset(); }
    void TearDown() override { fakeremove(); }
    // A fresh session as the start-up leaves it, on a terminal without ANSI.
    // nodecount is 0 and no NODE.DAB is open, so Ctrl-U lists no node.
    static void reset()
    {
        fakeinstall();
        fakelimits();
        session.seclevel = 50;
    }
    // This is node 1 of a tree whose NODE.DAB holds recs, for the dialogs
    // that read node records.
    void withnodes(const std::vector<NodeRecord> &recs)
    {
        tree.writenodes(recs);
        tree.writenames({"Ada Quill", "Night Owl"});
        snprintf(session.datadir, sizeof session.datadir, "%s", tree.data.c_str());
        session.namelen = 25;
        session.nodecount = static_cast<uint8_t>(recs.size());
        session.thisnode = 1;
        ASSERT_GE(fakenodefile(tree.nodefile()), 0);
    }
    static void colour(uint8_t attr)
    {
        session.termflags = TERM_ANSI | TERM_COLOR;
        termstate.curattr = attr;
    }
};

TEST_F(KeysTest, PushedKeysComeBeforeKeyboardKeysAndWrapAt256)
{
    fakekeys("k");
    termstate.keyin = termstate.keyout = 255;
    ASSERT_TRUE(keypush('a'));
    ASSERT_TRUE(keypush('b'));
    EXPECT_EQ(termstate.keyin, 1);
    EXPECT_EQ(keypoll(), 'a');
    EXPECT_EQ(keypoll(), 'b');
    EXPECT_EQ(keypoll(), 'k');
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(termstate.keyout, 1);

    // The ring holds 255 keys.
    for (int i = 0; i < 255; i++)
        ASSERT_TRUE(keypush(static_cast<uint8_t>('a' + i % 26)));
    for (int i = 0; i < 255; i++)
        ASSERT_EQ(keypoll(), 'a' + i % 26) << "key " << i;
    EXPECT_EQ(keypoll(), 0);

    // A pushed key goes through the hot-key and break steps like a typed one.
    termputs("Line");
    fakeout();
    ASSERT_TRUE(keypush(0x15));
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(fakeout(), "\r\n" + LISTING + "\r\nLine");
    ASSERT_TRUE(keypush(3));
    EXPECT_EQ(keypoll(), 3);
    EXPECT_EQ(session.breakflag, 1);
}

// A push into a full ring (255 keys waiting) is refused, wherever the ring
// stands: the keys in it stay, in order, and the next push after a key is
// taken goes in again.
TEST_F(KeysTest, FullRingRefusesAPushAndKeepsItsKeys)
{
    for (uint16_t at : {0, 1, 200, 255}) {
        SCOPED_TRACE(at);
        reset();
        termstate.keyin = termstate.keyout = at;
        for (int i = 0; i < 255; i++)
            ASSERT_TRUE(keypush(static_cast<uint8_t>('a' + i % 26))) << "key " << i;
        EXPECT_FALSE(keypush('!'));
        EXPECT_EQ(keypoll(), 'a');
        EXPECT_TRUE(keypush('#'));
        EXPECT_FALSE(keypush('!'));
        for (int i = 1; i < 255; i++)
            ASSERT_EQ(keypoll(), 'a' + i % 26) << "key " << i;
        EXPECT_EQ(keypoll(), '#');
        EXPECT_EQ(keypoll(), 0);
    }
}

struct ExtendedCase {
    const char *name;
    uint8_t scan;
    uint8_t code;
};

const ExtendedCase extendedcases[] = {
    {"Home", 0x47, 0x02}, {"Up", 0x48, 0x1E},     {"Left", 0x4B, 0x1D},   {"Right", 0x4D, 0x06},
    {"End", 0x4F, 0x05},  {"Down", 0x50, 0x0D},   {"Insert", 0x52, 0x1F}, {"Delete", 0x53, 0x7F},
    {"Page Up", 0x49, 0}, {"Page Down", 0x51, 0}, {"F1", 0x3B, 0},        {"Alt-X", 0x2D, 0},
    {"scan 0", 0x00, 0},  {"scan 0xFF", 0xFF, 0},
};

TEST_F(KeysTest, ExtendedKeysGiveTheirCodesAndNeverActOrBreak)
{
    for (const auto &c : extendedcases) {
        for (bool broken : {false, true}) {
            reset();
            termputs("Line");
            fakeout();
            // With breakflag set and a multitasker present, an extended key
            // still gives its own code and never releases a time slice.
            session.breakflag = broken;
            session.multitasker = broken ? 1 : 0;
            fakescan(c.scan);
            EXPECT_EQ(keypoll(), c.code) << c.name << " broken " << broken;
            EXPECT_EQ(fakeout(), "") << c.name << " broken " << broken;
            EXPECT_EQ(fake.slices, 0) << c.name << " broken " << broken;
            EXPECT_EQ(session.breakflag, broken ? 1 : 0) << c.name;
        }
    }
}

TEST_F(KeysTest, UnknownExtendedKeyLetsTheWaitGoOn)
{
    fakescan(0x49);  // Page Up
    fakekeys("x");
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(KeysTest, UpNeverOpensTheDialogATyped1EDoes)
{
    withnodes({online(1)});  // the dialog ends at once: no other node is active
    termputs("Go: ");
    fakeout();
    fakescan(0x48);
    EXPECT_EQ(keypoll(), 0x1E);
    EXPECT_EQ(fakeout(), "");

    fakekeys("\x1e");
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(fakeout(), "\r\n" + LISTING + "\r\nGo: ");
    fakekeys("\x10");
    EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(fakeout(), "\r\n" + LISTING + "\r\nGo: ");
    EXPECT_EQ(session.inhotkey, 0);
    EXPECT_EQ(termstate.savedcount, 0);
}

struct BreakCase {
    const char *name;
    bool breakflag;  // before the poll
    int key;         // a character, -scan for an extended key, or -1000 for none
    uint8_t result;
    const char *out;
    bool breakafter;
};

constexpr int NOKEY = -1000;

const BreakCase breakcases[] = {
    {"Up while broken", true, -0x48, 0x1E, "", true},
    {"Left while broken", true, -0x4B, 0x1D, "", true},
    {"Page Up while broken", true, -0x49, 0, "", true},
    // The listing's and the frame's line feeds go out; its text and the
    // redraw do not.
    {"Ctrl-U while broken lists, text suppressed", true, 0x15, 0, "\r\n\r\n\r\n", true},
    {"letter while broken", true, 'a', 3, "", true},
    {"no key while broken", true, NOKEY, 3, "", true},
    {"Ctrl-C while broken", true, 3, 3, "", true},
    {"Ctrl-C sets it", false, 3, 3, "", true},
    {"letter", false, 'a', 'a', "", false},
    {"no key", false, NOKEY, 0, "", false},
};

TEST_F(KeysTest, BreakFlagTurnsOrdinaryKeysAndNoKeyInto3)
{
    for (const auto &c : breakcases) {
        reset();
        termputs("Line");
        fakeout();
        session.breakflag = c.breakflag;
        if (c.key == NOKEY)
            ;
        else if (c.key < 0)
            fakescan(static_cast<uint8_t>(-c.key));
        else
            fakekeys(std::string(1, static_cast<char>(c.key)));
        EXPECT_EQ(keypoll(), c.result) << c.name;
        EXPECT_EQ(fakeout(), c.out) << c.name;
        EXPECT_EQ(session.breakflag != 0, c.breakafter) << c.name;
    }
}

TEST_F(KeysTest, KeywaitClearsTheBreakAndTheBreakHandlerGives3)
{
    session.breakflag = 1;
    fakekeys("a");
    EXPECT_EQ(keywait(0), 'a');
    EXPECT_EQ(session.breakflag, 0);

    // Ctrl-Break while the door waits: the handler sets the flag, the next
    // poll gives 3.
    session.multitasker = 1;
    fake.onslice = [] { breakhandler(); };
    EXPECT_EQ(keywait(0), 3);
}

TEST_F(KeysTest, GivesSlicesOnIdlePollsOnlyWithAMultitasker)
{
    fakekeys("x", fake.clock + 5);
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(fake.slices, 0);

    reset();
    session.multitasker = 1;
    fakekeys("x", fake.clock + 5);
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(fake.slices, 5);
    EXPECT_EQ(fake.keyslices, 5);

    // No slice for a key, a hot key, an extended key, or a break's 3.
    struct {
        const char *name;
        int key;
        bool broken;
        long slices;
    } cases[] = {
        {"letter", 'a', false, 0},          {"Ctrl-U", 0x15, false, 0},  {"Page Up", -0x49, false, 0},
        {"no key, broken", NOKEY, true, 0}, {"no key", NOKEY, false, 1},
    };
    for (const auto &c : cases) {
        reset();
        session.multitasker = 1;
        session.breakflag = c.broken;
        if (c.key < 0 && c.key != NOKEY)
            fakescan(static_cast<uint8_t>(-c.key));
        else if (c.key != NOKEY)
            fakekeys(std::string(1, static_cast<char>(c.key)));
        keypoll();
        EXPECT_EQ(fake.slices, c.slices) << c.name;
    }
}

struct FilterCase {
    uint16_t mode;
    uint8_t key;
    int expected;  // the key returned, or -1 when the mode ignores it
};

constexpr int IGNORED = -1;

const FilterCase filtercases[] = {
    {KW_DIGITS, 'a', IGNORED},
    {KW_DIGITS, 'Z', IGNORED},
    {KW_DIGITS, ' ', IGNORED},
    {KW_DIGITS, '?', IGNORED},
    {KW_DIGITS, '5', '5'},
    {KW_DIGITS, '\r', '\r'},
    {KW_DIGITS, '\b', '\b'},
    {KW_DIGITS, 0x1B, 0x1B},
    {KW_DIGITS, 0xE1, 0xE1},
    {KW_DIGITS, 0x7F, 0x7F},
    {KW_LETTERS, '5', IGNORED},
    {KW_LETTERS, ' ', IGNORED},
    {KW_LETTERS, '?', IGNORED},
    {KW_LETTERS, 'q', 'q'},
    {KW_LETTERS, '\r', '\r'},
    {KW_LETTERS, 0x1B, 0x1B},
    {KW_LETTERS | KW_UPCASE, 'q', 'Q'},
    {KW_DIGITS | KW_LETTERS, '5', IGNORED},
    {KW_DIGITS | KW_LETTERS, 'q', IGNORED},
    {KW_DIGITS | KW_LETTERS, '\r', '\r'},
    {KW_UPCASE, 'a', 'A'},
    {KW_UPCASE, 'z', 'Z'},
    {KW_UPCASE, '{', '{'},
    {KW_UPCASE, 0xE1, 0xE1},
    {0, 'q', 'q'},
    {0, ' ', ' '},
    {0x8000, '?', '?'},  // the line editor's bit has no effect here
};

TEST_F(KeysTest, ModeFiltersAndUpperCase)
{
    for (const auto &c : filtercases) {
        reset();
        // Escape passes every filter: it is what the wait returns when the
        // key under test is ignored.
        fakekeys(std::string(1, static_cast<char>(c.key)) + "\x1b");
        int expected = c.expected == IGNORED ? 0x1B : c.expected;
        EXPECT_EQ(keywait(c.mode), expected) << "mode " << c.mode << " key " << int(c.key);
        EXPECT_EQ(fakeout(), "") << "mode " << c.mode << " key " << int(c.key);
    }
}

TEST_F(KeysTest, LineFeedIsNeverReturned)
{
    const uint16_t modes[] = {0, KW_UPCASE, KW_DIGITS, KW_LETTERS, KW_DIGITS | KW_LETTERS | KW_UPCASE, 0x8000};
    for (uint16_t mode : modes) {
        reset();
        fakekeys("\n\n\r");
        EXPECT_EQ(keywait(mode), '\r') << "mode " << mode;
    }
}

const std::string BELLS = "\a\a\a\a\a";
const std::string INACTIVE = "\r\r\nInactive too long.\r\r\n";

TEST_F(KeysTest, IdleUserHearsBellsOnceThenIsEnded)
{
    int64_t start = fake.clock;
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), BELLS + INACTIVE);
    EXPECT_EQ(fake.clock - start, 300);
}

TEST_F(KeysTest, BellsComeAtWarnsecsExactly)
{
    struct {
        uint16_t warn, hangup;
        std::string out;
    } cases[] = {
        {180, 180, BELLS + INACTIVE},  // the pass that rings is the pass that ends
        {181, 180, INACTIVE},
        {0, 5, BELLS + INACTIVE},
    };
    for (const auto &c : cases) {
        reset();
        session.warnsecs = c.warn;
        session.hangupsecs = c.hangup;
        int64_t start = fake.clock;
        EXPECT_EQ(catchexit([] { keywait(0); }), 0) << c.warn << "/" << c.hangup;
        EXPECT_EQ(fakeout(), c.out) << c.warn << "/" << c.hangup;
        EXPECT_EQ(fake.clock - start, c.hangup);
    }
}

TEST_F(KeysTest, BellsOncePerCallAndPartOfTheLine)
{
    termputs("Wait");
    fakekeys("a", fake.clock + 200);
    EXPECT_EQ(keywait(0), 'a');
    EXPECT_EQ(std::string(termstate.linebuf, termstate.linelen), "Wait" + BELLS);
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), "Wait" + BELLS + BELLS + INACTIVE);
}

TEST_F(KeysTest, IgnoredKeysDoNotHoldOffTheInactivityLimit)
{
    int64_t start = fake.clock;
    for (int t = 10; t <= 400; t += 10)
        fakekeys("x", start + t);
    EXPECT_EQ(catchexit([] { keywait(KW_DIGITS); }), 0);
    EXPECT_EQ(fakeout(), BELLS + INACTIVE);
    EXPECT_EQ(fake.clock - start, 300);

    // Keys coming faster than the clock moves, too.
    reset();
    start = fake.clock;
    for (int t = 1; t <= 400; t++)
        fakekeys("?", start + t);
    EXPECT_EQ(catchexit([] { keywait(KW_LETTERS); }), 0);
    EXPECT_EQ(fakeout(), BELLS + INACTIVE);
}

// The key wait sleeps from deadline to deadline: each sleep is given the
// next second at which a limit has something to do, so the bells, the
// inactivity end and the time limit come at the seconds they come at above
// (where the clock moves on a second at every idle pass), with one sleep for
// each. Here a sleep takes the clock to the second it was given, or to a
// key's, and nothing else moves it.
struct DeadlineCase {
    const char *name;
    uint16_t warn, hangup, timelimit;
    int64_t used;  // seconds of the session gone at the start of the wait
    uint8_t seclevel;
    int64_t keyat;               // a key comes this many seconds in; -1 none
    std::vector<int64_t> wakes;  // each sleep's second, from the start of the wait
    std::string out;
    int64_t endsat;  // the second the wait ends at
};

const DeadlineCase deadlinecases[] = {
    {"bells, then the inactivity end", 180, 300, 3600, 0, 50, -1, {180, 300}, BELLS + INACTIVE, 300},
    {"the time limit first", 180, 300, 100, 0, 50, -1, {101}, "\r\nTime's up.\r\n", 101},
    {"the time limit between", 180, 300, 200, 0, 50, -1, {180, 201}, BELLS + "\r\nTime's up.\r\n", 201},
    {"time mostly used", 180, 300, 100, 60, 50, -1, {41}, "\r\nTime's up.\r\n", 41},
    {"the clock before the start", 180, 300, 10, -5, 50, -1, {16}, "\r\nTime's up.\r\n", 16},
    {"a sysop has no time limit", 180, 300, 0, 0, 90, -1, {180, 300}, BELLS + INACTIVE, 300},
    {"bells at once", 0, 5, 3600, 0, 50, -1, {0, 5}, BELLS + INACTIVE, 5},
    {"a key before the bells", 180, 300, 3600, 0, 50, 30, {180}, "", 30},
    {"a key after the bells", 180, 300, 3600, 0, 50, 250, {180, 300}, BELLS, 250},
};

// On today's clock, across the 32 bits of the kit's seconds (February 2106)
// and in 2300: the key sleep is given the clock's own second.
TEST_F(KeysTest, SleepsFromDeadlineToDeadline)
{
    for (int64_t clock : {int64_t{1800000000}, (int64_t{1} << 32) - 200, int64_t{10413792000}})
        for (const auto &c : deadlinecases) {
            SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(clock));
            reset();
            fake.clock = clock;
            // A sleep to a second long gone would never move the clock on; the
            // wait would spin.
            fake.onslice = [] {
                if (fake.keyslices > 100)
                    fake.clock++;
            };
            session.multitasker = 1;
            session.warnsecs = c.warn;
            session.hangupsecs = c.hangup;
            session.timelimit = c.timelimit;
            session.seclevel = c.seclevel;
            session.starttime = static_cast<uint32_t>(fake.clock - c.used);
            fake.sleeptowake = true;
            fake.idlestep = 0;
            int64_t start = fake.clock;
            if (c.keyat >= 0)
                fakekeys("k", start + c.keyat);
            int code = catchexit([] { EXPECT_EQ(keywait(0), 'k'); });
            EXPECT_EQ(code, c.keyat >= 0 ? -1 : 0);
            std::vector<int64_t> wakes;
            for (int64_t w : fake.wakeats)
                wakes.push_back(w - start);
            EXPECT_EQ(wakes, c.wakes);
            EXPECT_EQ(fakeout(), c.out);
            EXPECT_EQ(fake.clock - start, c.endsat);
        }
}

// The last message must not be held up by the automatic pause: on a screen
// of three rows or fewer it fills the page itself, and the pause's own key
// wait would end the session again from inside the message, without end.
TEST_F(KeysTest, EndingMessagesNeverPauseOnASmallScreen)
{
    for (uint8_t rows : {2, 3}) {
        reset();
        session.screenrows = rows;
        EXPECT_EQ(catchexit([] { keywait(0); }), 0) << int(rows);
        EXPECT_EQ(fakeout(), BELLS + INACTIVE) << int(rows);

        reset();
        session.screenrows = rows;
        session.timelimit = 0;
        EXPECT_EQ(catchexit([] { keywait(0); }), 0) << int(rows);
        EXPECT_EQ(fakeout(), "\r\nTime's up.\r\n") << int(rows);
    }
}

struct TimeCase {
    const char *name;
    uint8_t seclevel;
    uint16_t timelimit;
    int64_t used;     // seconds since starttime
    uint8_t curattr;  // on a colour ANSI terminal
    const char *out;  // empty: timecheck returns
};

const char TIMESUP[] = "\r\n\x1b[31m\x1b[1mTime's up.\r\n";

const TimeCase timecases[] = {
    {"exactly the limit", 50, 600, 600, 7, ""},
    {"one second more", 50, 600, 601, 7, TIMESUP},
    {"limit 0, no time gone", 50, 0, 0, 7, ""},
    {"limit 0, a second gone", 50, 0, 1, 7, TIMESUP},
    {"clock before the start", 50, 0, -5, 7, ""},
    {"level 89", 89, 600, 601, 7, TIMESUP},
    {"level 90", 90, 600, 100000, 7, ""},
    {"level 127", 127, 0, 100000, 7, ""},
    {"level 128 is -128", 128, 600, 601, 7, TIMESUP},
    {"level 200 is -56", 200, 600, 601, 7, TIMESUP},
    {"from a background", 50, 600, 601, 0x1E, "\x1b[0m\r\n\x1b[31m\x1b[1mTime's up.\r\n"},
    {"from bright red", 50, 600, 601, 0x0C, "\r\nTime's up.\r\n"},
};

TEST_F(KeysTest, TimeLimitAndSysopLevels)
{
    for (const auto &c : timecases) {
        reset();
        colour(c.curattr);
        session.seclevel = c.seclevel;
        session.timelimit = c.timelimit;
        session.starttime = static_cast<uint32_t>(fake.clock - c.used);
        int code = catchexit([] { timecheck(); });
        EXPECT_EQ(code, *c.out ? 0 : -1) << c.name;
        EXPECT_EQ(fakeout(), c.out) << c.name;
    }
}

// A day left under another host's drop file: timelimit holds 65535 seconds,
// timeextra the rest, and the check and the wait's deadline count both.
TEST_F(KeysTest, TimeLimitOfADay)
{
    struct Case {
        int64_t used;
        const char *out;
    } cases[] = {{65536, ""}, {86400, ""}, {86401, TIMESUP}};
    for (const auto &c : cases) {
        reset();
        colour(7);
        session.seclevel = 50;
        session.timelimit = 65535;
        session.timeextra = 86400 - 65535;
        session.starttime = static_cast<uint32_t>(fake.clock - c.used);
        EXPECT_EQ(catchexit([] { timecheck(); }), *c.out ? 0 : -1) << c.used;
        EXPECT_EQ(fakeout(), c.out) << c.used;
    }
    reset();
    session.timelimit = 65535;
    session.timeextra = 86400 - 65535;
    session.starttime = static_cast<uint32_t>(fake.clock - 86390);
    int64_t start = fake.clock;
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), "\r\nTime's up.\r\n");
    EXPECT_EQ(fake.clock - start, 11);
}

TEST_F(KeysTest, TimeLimitIsCheckedWhileWaiting)
{
    session.timelimit = 10;
    int64_t start = fake.clock;
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), "\r\nTime's up.\r\n");
    EXPECT_EQ(fake.clock - start, 11);
}

TEST_F(KeysTest, LocalSessionNeverReadsTheLineStatus)
{
    fake.linestatus = 0;
    EXPECT_EQ(catchexit([] { carriercheck(); }), -1);
    fakekeys("x", fake.clock + 20);
    EXPECT_EQ(keywait(0), 'x');
    EXPECT_EQ(fake.linestatusreads, 0);
}

TEST_F(KeysTest, CarrierIsBit15OfTheLineStatus)
{
    struct {
        uint16_t word;
        int code;
    } cases[] = {{0x8000, -1}, {0xFFFF, -1}, {0x7FFF, 0}, {0x0080, 0}, {0x0000, 0}};
    for (const auto &c : cases) {
        reset();
        session.comport = 1;
        fake.linestatus = c.word;
        EXPECT_EQ(catchexit([] { carriercheck(); }), c.code) << std::hex << c.word;
        EXPECT_EQ(fake.linestatusreads, 1) << std::hex << c.word;
        EXPECT_EQ(fakeout(), "") << std::hex << c.word;
    }
}

TEST_F(KeysTest, LostCarrierEndsTheWaitSilently)
{
    session.comport = 2;
    session.multitasker = 1;
    termputs("Prompt: ");
    fakeout();
    // The carrier drops during the fourth idle pass.
    fake.onslice = [] {
        if (fake.slices == 4)
            fake.linestatus = 0;
    };
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(fake.linestatusreads, 4);
}

// ---- The hot-key frame -------------------------------------------------------

TEST_F(KeysTest, FrameRedrawsTheLineWithItsStartingAttributeAndEscapes)
{
    colour(0x1E);
    termputs("Name\1r: ");  // begins in 0x1E, turns red (0x1C) with an escape sequence
    fakeout();
    termstate.linecount = 5;
    fakekeys("\x15");
    EXPECT_EQ(keypoll(), 0);
    // The listing between two line feeds, the return to the line's first
    // attribute, then the line as it was sent.
    EXPECT_EQ(fakeout(),
              "\r\n\r\n\x1b[0mNo other active nodes.\r\r\n"
              "\r\n\x1b[1m\x1b[33m\x1b[44mName\x1b[31m: ");
    EXPECT_EQ(termstate.linecount, 0);
    EXPECT_EQ(termstate.savedcount, 0);
    // The terminal shows what it showed when the key came, and so does
    // curattr: the next change is sent from red.
    EXPECT_EQ(termstate.curattr, 0x1C);
    termputs("\1y!");
    EXPECT_EQ(fakeout(), "\x1b[33m!");
}

TEST_F(KeysTest, FrameAtThePausePromptRestoresThePausedAttribute)
{
    colour(0x1E);
    fakekeys("\x15x");
    termpause();
    std::string prompt = "\x1b[0m\x1b[31m\x1b[1m[Hit a key] ";
    EXPECT_EQ(fakeout(), prompt + "\r\n\r\n\x1b[0mNo other active nodes.\r\r\n\r\n\x1b[1m\x1b[33m\x1b[44m" + prompt +
                             erase12() + "\x1b[33m\x1b[44m");
    EXPECT_EQ(termstate.curattr, 0x1E);
}

TEST_F(KeysTest, FrameSavesWholeLinesOfEveryLength)
{
    for (int len : {0, 1, 511, 512, 600}) {
        reset();
        std::string line;
        for (int i = 0; i < len; i++)
            line += static_cast<char>('A' + i % 26);
        termputs(line.c_str());
        fakeout();
        fakekeys("\x15");
        EXPECT_EQ(keypoll(), 0);
        // A line of more than 512 characters started over in the buffer: what
        // is redrawn is what the buffer holds.
        std::string kept = len > 512 ? line.substr(512) : line;
        EXPECT_EQ(fakeout(), "\r\n" + LISTING + "\r\n" + kept) << len;
    }
}

// Inside the dialog that Ctrl-P opened, at its node prompt: Ctrl-P and a typed
// Ctrl-^ do nothing at all; Ctrl-U lists the nodes and draws the dialog's
// prompt line again; Q ends the dialog, and the line that Ctrl-P interrupted
// comes back.
TEST_F(KeysTest, NodeMessageKeysDoNothingInsideTheirDialog)
{
    withnodes({online(1), online(2)});
    termputs("Go: ");
    fakeout();
    fakekeys("\x10");           // opens the dialog
    fakekeys("\x10\x1e\x15q");  // at its prompt
    EXPECT_EQ(keypoll(), 0);
    EXPECT_TRUE(fake.keys.empty());
    const std::string node1 = "Node  1: Ada Quill at main menu locally\r\n";
    const std::string node2 = "Node  2: Night Owl at main menu locally\r\n";
    const std::string ask = "Number of node to send message to, All, or Quit [2]: ";
    EXPECT_EQ(fakeout(),
              "\r\n"  // the frame of Ctrl-P
              "\r\n" +
                  node2 + "\r\r\n" + ask +           // the dialog's listing and prompt
                  "\r\n" + "\r\n" + node1 + node2 +  // Ctrl-U: its frame and listing
                  "\r\n" + ask +                     // the prompt line again
                  "Q\r\n"                            // q ends the dialog
                  "\r\nGo: ");                       // the interrupted line again
    EXPECT_EQ(session.inhotkey, 0);
    EXPECT_EQ(termstate.savedcount, 0);
}

TEST_F(KeysTest, HotKeyWithFourLinesSavedDoesNothing)
{
    termstate.savedcount = 4;
    for (int i = 0; i < 4; i++) {
        snprintf(termstate.savedlines[i], sizeof termstate.savedlines[i], "slot %d", i);
        termstate.savedattrs[i] = static_cast<uint8_t>(i + 1);
    }
    termputs("Line");
    fakeout();
    fakekeys("\x15\x10\x1e");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(keypoll(), 0);
    EXPECT_EQ(fakeout(), "");
    EXPECT_EQ(termstate.savedcount, 4);
    EXPECT_EQ(session.inhotkey, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(std::string(termstate.savedlines[i]), "slot " + std::to_string(i));
        EXPECT_EQ(termstate.savedattrs[i], i + 1);
    }
}

// On a two-row screen every line feed brings the pause, so the frame's own
// first line feed pauses and a Ctrl-U at that pause opens the next frame:
// five Ctrl-U in a row nest four frames, and the fifth finds the stack full
// and does nothing. On the way out each frame pauses at the two line feeds of
// its listing and at its own closing one, then redraws the line it saved: the
// pause prompt for the inner three, the interrupted "abc" for the outermost.
TEST_F(KeysTest, FramesNestFourDeepAndAFifthDoesNothing)
{
    session.screenrows = 2;
    termputs("abc");
    fakeout();
    fakekeys("\x15\x15\x15\x15\x15");  // four frames; the fifth does nothing
    fakekeys(std::string(16, 'x'));    // four pauses of each frame on the way out
    fakekeys("y");                     // the key the outer wait returns
    EXPECT_EQ(keywait(0), 'y');
    EXPECT_TRUE(fake.keys.empty());

    const std::string E = erase12();
    const std::string P = PROMPT;
    const std::string B = "\r\n" + P + E;                                      // a line feed, its pause and the key
    std::string expected = "\r\n" + P + "\r\n" + P + "\r\n" + P + "\r\n" + P;  // four frames in
    expected += E + B + NOTHER + B + B + P;      // frame 4 out: its pause, listing, redraw
    expected += E + B + NOTHER + B + B + P;      // frame 3
    expected += E + B + NOTHER + B + B + P;      // frame 2
    expected += E + B + NOTHER + B + B + "abc";  // frame 1
    EXPECT_EQ(fakeout(), expected);
    EXPECT_EQ(termstate.savedcount, 0);
}

// The wait that a hot key interrupted keeps its start: time spent in the
// dialog (here at the pauses of a listing on a two-row screen) counts, and the
// first pass after the frame rings and ends the session.
TEST_F(KeysTest, DialogOutlastingTheLimitEndsTheInterruptedWait)
{
    session.screenrows = 2;
    termputs("abc");
    fakeout();
    int64_t start = fake.clock;
    fakekeys("\x15");
    fakekeys("x", start + 200);  // the frame's first pause
    fakekeys("x", start + 400);  // the listing's two
    fakekeys("x", start + 401);
    fakekeys("x", start + 402);  // the frame's closing one
    EXPECT_EQ(catchexit([] { keywait(0); }), 0);
    const std::string E = erase12();
    const std::string P = PROMPT;
    EXPECT_EQ(fakeout(), "\r\n" + P + BELLS + E + "\r\n" + P + BELLS + E + NOTHER + "\r\n" + P + E + "\r\n" + P + E +
                             "abc" + BELLS + INACTIVE);
    EXPECT_EQ(fake.clock - start, 402);
}

}  // namespace
