// The key decoder over whole byte streams, the same streams cut into reads
// at every place, and the timing of sequences that wait for their next byte.
// Expected keys are PC key values (scan code << 8 | character).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/testing/fake.h>
#include "platform/keydecode.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

using Keys = std::vector<uint16_t>;

const std::string E = "\x1b";

// What the caller takes out, every key as soon as it is queued.
void drain(KeyDecoder &d, Keys &out)
{
    uint16_t k;
    while (kdtake(&d, &k))
        out.push_back(k);
}

// The stream fed at once, then the end of input.
Keys decode(const std::string &s)
{
    return terminalkeys(s);
}

// The stream fed byte by byte, gap ms apart, then the end of input. Before
// each byte the wait is looked at, as the keyboard service does when it
// wakes at the deadline and finds no byte.
Keys decodeslowly(const std::string &s, int64_t gap)
{
    KeyDecoder d;
    kdreset(&d);
    Keys out;
    int64_t t = 5000;
    for (unsigned char c : s) {
        if (kddeadline(&d) != KD_NODEADLINE && kddeadline(&d) <= t)
            kdexpire(&d, kddeadline(&d));
        drain(d, out);
        kdfeed(&d, c, t);
        drain(d, out);
        t += gap;
    }
    kdend(&d);
    drain(d, out);
    return out;
}

// Every byte as a key of its own.
Keys bytes(const std::string &s)
{
    Keys k;
    for (unsigned char c : s)
        k.push_back(c);
    return k;
}

Keys cat(Keys a, const Keys &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string show(const Keys &k)
{
    std::string s;
    char buf[8];
    for (uint16_t v : k) {
        snprintf(buf, sizeof buf, "%04X ", v);
        s += buf;
    }
    return s;
}

struct SeqCase {
    const char *name;
    std::string in;
    Keys keys;
};

constexpr uint16_t OTHER = KD_OTHERKEY;

// Each case is one sequence, or a few, as a terminal sends them.
const SeqCase keycases[] = {
    // The cursor keys in both cursor modes.
    {"Up", E + "[A", {0x4800}},
    {"Down", E + "[B", {0x5000}},
    {"Right", E + "[C", {0x4D00}},
    {"Left", E + "[D", {0x4B00}},
    {"Up, application mode", E + "OA", {0x4800}},
    {"Down, application mode", E + "OB", {0x5000}},
    {"Right, application mode", E + "OC", {0x4D00}},
    {"Left, application mode", E + "OD", {0x4B00}},
    // Home and End in all their forms.
    {"Home CSI H", E + "[H", {0x4700}},
    {"Home SS3 H", E + "OH", {0x4700}},
    {"Home 1~", E + "[1~", {0x4700}},
    {"Home 7~", E + "[7~", {0x4700}},
    {"End CSI F", E + "[F", {0x4F00}},
    {"End SS3 F", E + "OF", {0x4F00}},
    {"End 4~", E + "[4~", {0x4F00}},
    {"End 8~", E + "[8~", {0x4F00}},
    {"End CSI K", E + "[K", {0x4F00}},
    // Insert, Delete, the page keys, Back-Tab, keypad 5.
    {"Insert 2~", E + "[2~", {0x5200}},
    {"Insert CSI @", E + "[@", {0x5200}},
    {"Insert CSI L", E + "[L", {0x5200}},
    {"Delete 3~", E + "[3~", {0x5300}},
    {"Page Up 5~", E + "[5~", {0x4900}},
    {"Page Up CSI V", E + "[V", {0x4900}},
    {"Page Up CSI I", E + "[I", {0x4900}},
    {"Page Down 6~", E + "[6~", {0x5100}},
    {"Page Down CSI U", E + "[U", {0x5100}},
    {"Page Down CSI G", E + "[G", {0x5100}},
    {"Back-Tab", E + "[Z", {0x0F00}},
    {"keypad 5", E + "[E", {0x4C00}},
    // Function keys.
    {"F1 SS3", E + "OP", {0x3B00}},
    {"F2 SS3", E + "OQ", {0x3C00}},
    {"F3 SS3", E + "OR", {0x3D00}},
    {"F4 SS3", E + "OS", {0x3E00}},
    {"F1 11~", E + "[11~", {0x3B00}},
    {"F5 15~", E + "[15~", {0x3F00}},
    {"F6 17~", E + "[17~", {0x4000}},
    {"F10 21~", E + "[21~", {0x4400}},
    {"F11 23~", E + "[23~", {0x8500}},
    {"F12 24~", E + "[24~", {0x8600}},
    {"F1 console", E + "[[A", {0x3B00}},
    {"F5 console", E + "[[E", {0x3F00}},
    {"F13", E + "[25~", {OTHER}},
    {"F20", E + "[34~", {OTHER}},
    // Modifiers: Shift alone is the plain key for the cursor keys, Ctrl and
    // Alt have codes of their own, Alt comes before Ctrl, Meta is Alt.
    {"Shift-Up", E + "[1;2A", {0x4800}},
    {"Alt-Up", E + "[1;3A", {0x9800}},
    {"Ctrl-Up", E + "[1;5A", {0x8D00}},
    {"Ctrl-Down", E + "[1;5B", {0x9100}},
    {"Ctrl-Right", E + "[1;5C", {0x7400}},
    {"Ctrl-Left", E + "[1;5D", {0x7300}},
    {"Ctrl-Home", E + "[1;5H", {0x7700}},
    {"Ctrl-End", E + "[1;5F", {0x7500}},
    {"Ctrl-Shift-Left", E + "[1;6D", {0x7300}},
    {"Ctrl-Alt-Left", E + "[1;7D", {0x9B00}},
    {"Meta-Left", E + "[1;9D", {0x9B00}},
    {"Alt-Right", E + "[1;3C", {0x9D00}},
    {"Alt-Home", E + "[1;3H", {0x9700}},
    {"Alt-End", E + "[1;3F", {0x9F00}},
    {"Ctrl-Page Up", E + "[5;5~", {0x8400}},
    {"Ctrl-Page Down", E + "[6;5~", {0x7600}},
    {"Alt-Page Up", E + "[5;3~", {0x9900}},
    {"Alt-Page Down", E + "[6;3~", {0xA100}},
    {"Ctrl-Insert", E + "[2;5~", {0x9200}},
    {"Alt-Insert", E + "[2;3~", {0xA200}},
    {"Shift-Delete", E + "[3;2~", {0x5300}},
    {"Ctrl-Delete", E + "[3;5~", {0x9300}},
    {"Ctrl-Alt-Delete", E + "[3;7~", {0xA300}},
    {"Shift-F1", E + "[1;2P", {0x5400}},
    {"Ctrl-F2", E + "[1;5Q", {0x5F00}},
    {"Alt-F4", E + "[1;3S", {0x6B00}},
    {"Ctrl-F3", E + "[1;5R", {0x6000}},
    {"Shift-F5", E + "[15;2~", {0x5800}},
    {"Ctrl-F10", E + "[21;5~", {0x6700}},
    {"Alt-F10", E + "[21;3~", {0x7100}},
    {"Shift-F11", E + "[23;2~", {0x8700}},
    {"Ctrl-F11", E + "[23;5~", {0x8900}},
    {"Alt-F12", E + "[24;3~", {0x8C00}},
    {"Ctrl-keypad 5", E + "[1;5E", {0x8F00}},
    {"Alt-keypad 5: no PC key", E + "[1;3E", {OTHER}},
    {"Shift-Tab with Ctrl", E + "[1;6Z", {0x0F00}},
    {"empty first parameter", E + "[;5D", {0x7300}},
    {"lock bits above Meta ignored", E + "[1;69D", {0x7300}},
    {"SS3 with a modifier", E + "O5A", {0x8D00}},
    {"SS3 Shift-F1", E + "O2P", {0x5400}},
    {"SS3 1;m", E + "O1;5D", {0x7300}},
    // The rxvt forms.
    {"rxvt Shift-Up", E + "[a", {0x4800}},
    {"rxvt Ctrl-Up", E + "Oa", {0x8D00}},
    {"rxvt Ctrl-Left", E + "Od", {0x7300}},
    {"rxvt Ctrl-Insert", E + "[2^", {0x9200}},
    {"rxvt Ctrl-Shift-Delete", E + "[3@", {0x9300}},
    // The application keypad.
    {"keypad 0", E + "Op", {0x5230}},
    {"keypad 9", E + "Oy", {0x4939}},
    {"keypad Enter", E + "OM", {0x1C0D}},
    {"keypad minus", E + "Om", {0x4A2D}},
    {"keypad point", E + "On", {0x532E}},
    // Several in a row.
    {"Home, Left, End", E + "[1~" + E + "[D" + E + "OF", {0x4700, 0x4B00, 0x4F00}},
};

// Swallowed whole: nothing comes out, and the byte after them is a key.
const SeqCase swallowcases[] = {
    {"device attributes", E + "[?64;1;2;6;9;15;16;17;18;21;22;28c", {}},
    {"secondary device attributes", E + "[>0;276;0c", {}},
    {"cursor report", E + "[12;40R", {}},
    {"cursor report at row 1, column 1", E + "[1;1R", {}},
    {"cursor report at row 1, column 17", E + "[1;17R", {}},
    {"cursor report without parameters", E + "[R", {}},
    {"status report", E + "[0n", {}},
    {"focus out", E + "[O", {}},
    {"paste start", E + "[200~", {}},
    {"paste end", E + "[201~", {}},
    {"unknown tilde key", E + "[99~", {}},
    {"tilde without a number", E + "[~", {}},
    {"cursor up by 3 is no key", E + "[3A", {}},
    {"three parameters", E + "[27;5;9~", {}},
    {"sub-parameters", E + "[1;5:1A", {}},
    {"intermediate byte", E + "[2 q", {}},
    {"mode report", E + "[?1;2$y", {}},
    {"mouse X10", E + "[M !!", {}},
    {"mouse X10 at far coordinates", E + "[M\x60\xff\xfe", {}},
    {"mouse X10 holding DEL and brackets", E + "[M\x7f[[", {}},
    {"mouse SGR press", E + "[<0;10;5M", {}},
    {"mouse SGR release", E + "[<0;10;5m", {}},
    {"mouse urxvt", E + "[32;10;5M", {}},
    {"SS3 unknown", E + "Oz", {}},
    {"console form, not a letter A-E", E + "[[Z", {}},
    {"malformed: parameter after intermediate", E + "[1 2;3X", {}},
    {"OSC ended by ST", E + "]11;rgb:ffff/ffff/ffff" + E + "\\", {}},
    {"OSC ended by a bell", E + "]0;title\a", {}},
    {"DCS", E + "P>|term(370)" + E + "\\", {}},
    {"APC", E + "_hello" + E + "\\", {}},
    {"PM", E + "^x" + E + "\\", {}},
    {"SOS", E + "Xx" + E + "\\", {}},
    {"string holding CR, tab and high bytes", E + "]2;a\r\t\xe9" + E + "\\", {}},
};

TEST(KeyDecode, KeySequencesGiveTheirPcKeys)
{
    for (const auto &c : keycases)
        EXPECT_EQ(show(decode(c.in)), show(c.keys)) << c.name;
}

TEST(KeyDecode, RepliesMarkersAndMouseReportsAreSwallowedWhole)
{
    for (const auto &c : swallowcases) {
        EXPECT_EQ(show(decode(c.in)), "") << c.name;
        EXPECT_EQ(show(decode(c.in + "x")), show({'x'})) << c.name;
        EXPECT_EQ(show(decode("a" + c.in + E + "[A")), show({'a', 0x4800})) << c.name;
    }
}

TEST(KeyDecode, OrdinaryBytesAreKeysOfTheirOwn)
{
    std::string all;
    for (int c = 0; c < 256; c++)
        if (c != 0x1B)
            all += static_cast<char>(c);
    // 0x9B and 0x8F are characters, not the 8-bit CSI and SS3.
    EXPECT_EQ(decode(all), bytes(all));
    EXPECT_EQ(show(decode("\x9b"
                          "A\x8f"
                          "A")),
              show({0x9B, 'A', 0x8F, 'A'}));
}

TEST(KeyDecode, PastedTextBetweenTheMarkersStaysText)
{
    EXPECT_EQ(show(decode(E + "[200~hi there\r" + E + "[201~!")), show(bytes("hi there\r!")));
}

// Escape and a byte that cannot go on from it: the Escape key, then that
// byte as it would be alone (a key, or the start of the next sequence).
const SeqCase escapecases[] = {
    {"Escape x", E + "x", {0x1B, 'x'}},
    {"Escape space", E + " ", {0x1B, ' '}},
    {"Escape (", E + "(B", {0x1B, '(', 'B'}},
    {"Escape 7", E + "7", {0x1B, '7'}},
    {"Escape c is no reset key", E + "c", {0x1B, 'c'}},
    {"Escape CR", E + "\r", {0x1B, '\r'}},
    {"Escape DEL", E + "\x7f", {0x1B, 0x7F}},
    {"Escape high byte", E + "\xe9", {0x1B, 0xE9}},
    {"Escape Escape [ A", E + E + "[A", {0x1B, 0x4800}},
    {"three Escapes", E + E + E, {0x1B, 0x1B, 0x1B}},
    {"Escape at the end", "ab" + E, {'a', 'b', 0x1B}},
};

// A sequence broken by a byte that cannot stand in it: what came before is
// swallowed, the byte is taken as if alone.
const SeqCase breakcases[] = {
    {"CSI broken by CR", E + "[1\r", {'\r'}},
    {"CSI broken by Backspace DEL", E + "[\x7f", {0x7F}},
    {"CSI broken by a high byte", E + "[1;\xe9", {0xE9}},
    {"CSI broken by Escape", E + "[1" + E + "[B", {0x5000}},
    {"CSI broken by Ctrl-X", E + "[\x18", {0x18}},
    {"SS3 broken by a space", E + "O ", {' '}},
    {"SS3 broken by Escape", E + "O" + E + "OP", {0x3B00}},
    {"console form broken", E + "[[\r", {'\r'}},
    {"mouse report broken by a control byte", E + "[M!\n", {'\n'}},
    {"string broken by a control byte", E + "]0;t\x01z", {0x01, 'z'}},
    {"string broken by Escape and a sequence", E + "]0;t" + E + "[A", {0x4800}},
    {"string broken by Escape and a letter", E + "]0;t" + E + "q", {0x1B, 'q'}},
};

TEST(KeyDecode, EscapeBeforeAByteThatCannotFollowIsTheEscapeKey)
{
    for (const auto &c : escapecases)
        EXPECT_EQ(show(decode(c.in)), show(c.keys)) << c.name;
}

TEST(KeyDecode, BrokenSequenceIsSwallowedUpToTheByteThatBreaksIt)
{
    for (const auto &c : breakcases)
        EXPECT_EQ(show(decode(c.in)), show(c.keys)) << c.name;
}

// Every case cut into two or three reads at every place, with gaps below the
// wait, gives the same keys as the whole; the same bytes one at a time 249 ms
// apart too.
TEST(KeyDecode, SplitAnywhereWithinTheWaitGivesTheSameKeys)
{
    std::vector<SeqCase> all(std::begin(keycases), std::end(keycases));
    all.insert(all.end(), std::begin(swallowcases), std::end(swallowcases));
    all.insert(all.end(), std::begin(breakcases), std::end(breakcases));
    for (const auto &c : all) {
        std::string s = c.in + "z";
        Keys whole = decode(s);
        // Cuts before byte i and before byte j (j at the end: one cut).
        for (size_t i = 1; i < s.size(); i++) {
            for (size_t j = i + 1; j <= s.size(); j++) {
                KeyDecoder d;
                kdreset(&d);
                Keys out;
                for (size_t k = 0; k < s.size(); k++) {
                    int64_t t = 100 + (k >= i ? 249 : 0) + (k >= j ? 249 : 0);
                    kdexpire(&d, t);
                    drain(d, out);
                    kdfeed(&d, static_cast<uint8_t>(s[k]), t);
                    drain(d, out);
                }
                kdend(&d);
                drain(d, out);
                EXPECT_EQ(show(out), show(whole)) << c.name << " cut at " << i << " and " << j;
            }
        }
        EXPECT_EQ(show(decodeslowly(s, 249)), show(whole)) << c.name;
    }
}

TEST(KeyDecode, SequenceThatWaitsTooLongIsGivenUpAsItsBytes)
{
    // One byte at a time, 250 ms apart: every sequence falls apart into its
    // bytes, and nothing is swallowed.
    EXPECT_EQ(show(decodeslowly(E + "[A", 250)), show(bytes(E + "[A")));
    EXPECT_EQ(show(decodeslowly(E + "[1;5D", 250)), show(bytes(E + "[1;5D")));
    // Cut after the Escape only: Escape, then [ A typed.
    KeyDecoder d;
    kdreset(&d);
    Keys out;
    kdfeed(&d, 0x1B, 1000);
    EXPECT_EQ(kddeadline(&d), 1250);
    kdexpire(&d, 1249);
    drain(d, out);
    EXPECT_TRUE(out.empty());
    kdexpire(&d, 1250);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x1B}));
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
    kdfeed(&d, '[', 1300);
    kdfeed(&d, 'A', 1301);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x1B, '[', 'A'}));
}

TEST(KeyDecode, DeadlineFollowsTheLastByteOfTheSequence)
{
    KeyDecoder d;
    kdreset(&d);
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
    kdfeed(&d, 'a', 10);
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
    kdfeed(&d, 0x1B, 20);
    EXPECT_EQ(kddeadline(&d), 270);
    kdfeed(&d, '[', 200);
    EXPECT_EQ(kddeadline(&d), 450);
    kdfeed(&d, '1', 440);
    EXPECT_EQ(kddeadline(&d), 690);
    kdfeed(&d, '~', 600);
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
    Keys out;
    drain(d, out);
    EXPECT_EQ(show(out), show({'a', 0x4700}));
    // Only a wait that found no byte gives the sequence up: a byte fed late
    // (it waited in the system's buffer while the door was busy) goes on
    // with it.
    out.clear();
    kdfeed(&d, 0x1B, 1000);
    kdfeed(&d, '[', 1900);
    kdfeed(&d, 'A', 5000);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x4800}));
    kdfeed(&d, 0x1B, 6000);
    kdexpire(&d, 6249);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x4800}));
    kdexpire(&d, 6250);
    kdfeed(&d, '[', 6250);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x4800, 0x1B, '['}));
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
    // A wait that comes late gives it up all the same.
    kdfeed(&d, 0x1B, 7000);
    kdexpire(&d, 90000);
    drain(d, out);
    EXPECT_EQ(show(out), show({0x4800, 0x1B, '[', 0x1B}));
}

TEST(KeyDecode, EndOfInputGivesUpWhatIsPending)
{
    EXPECT_EQ(show(decode(E)), show({0x1B}));
    EXPECT_EQ(show(decode(E + "[")), show(bytes(E + "[")));
    EXPECT_EQ(show(decode(E + "[1;5")), show(bytes(E + "[1;5")));
    EXPECT_EQ(show(decode(E + "[M!")), show(bytes(E + "[M!")));
    EXPECT_EQ(show(decode(E + "]0;t" + E)), show(bytes(E + "]0;t" + E)));
}

// A sequence never grows past KD_SEQMAX bytes: one that does is no key, is
// swallowed to its end, and the key after it comes through; given up early
// it gives nothing, since its bytes are no longer all there.
TEST(KeyDecode, OverlongSequenceIsSwallowedToItsEnd)
{
    // 63 bytes: with its final byte the sequence just fits, and names no key.
    std::string csi = E + "[" + std::string(KD_SEQMAX - 3, '1');
    EXPECT_EQ(show(decode(csi + "~x")), show({'x'}));
    EXPECT_EQ(show(decode(csi + "1~x")), show({'x'}));
    EXPECT_EQ(show(decode(E + "[" + std::string(500, ';') + "Ax")), show({'x'}));
    EXPECT_EQ(show(decode(E + "]" + std::string(1000, 'a') + "\ax")), show({'x'}));
    EXPECT_EQ(show(decode(E + "]" + std::string(1000, 'a') + E + "\\" + E + "OP")), show({0x3B00}));
    EXPECT_EQ(show(decode(E + "O" + std::string(200, '5') + "Ax")), show({'x'}));
    // Given up at the end or by time.
    EXPECT_EQ(show(decode(csi + "1")), show(bytes(csi + "1")));
    EXPECT_EQ(show(decode(csi + "11")), "");
    EXPECT_EQ(show(decodeslowly(E + "]" + std::string(100, 'a'), 100)), "");
    // Broken by a byte that cannot stand in it: that byte is a key.
    EXPECT_EQ(show(decode(E + "[" + std::string(100, '2') + "\r")), show({'\r'}));
}

// The queue holds all that one call can give when it was empty: a sequence
// of the greatest length given up at once.
TEST(KeyDecode, QueueHoldsAWholeSequenceGivenUp)
{
    std::string csi = E + "[" + std::string(KD_SEQMAX - 2, '1');
    ASSERT_EQ(csi.size(), static_cast<size_t>(KD_SEQMAX));
    KeyDecoder d;
    kdreset(&d);
    uint16_t k;
    EXPECT_FALSE(kdready(&d));
    EXPECT_FALSE(kdtake(&d, &k));
    for (unsigned char c : csi)
        kdfeed(&d, c, 0);
    EXPECT_FALSE(kdready(&d));
    kdexpire(&d, 250);
    kdfeed(&d, 'x', 250);
    Keys out;
    drain(d, out);
    EXPECT_EQ(show(out), show(cat(bytes(csi), {'x'})));
    // Keys left in the queue are taken in order across many calls; a caller
    // that takes none loses the ones that no longer fit, never more.
    for (int i = 0; i < 3 * KD_KEYMAX; i++)
        kdfeed(&d, static_cast<uint8_t>('a' + i % 26), 300);
    out.clear();
    drain(d, out);
    ASSERT_EQ(out.size(), static_cast<size_t>(KD_KEYMAX));
    for (int i = 0; i < KD_KEYMAX; i++)
        EXPECT_EQ(out[static_cast<size_t>(i)], 'a' + i % 26);
    kdreset(&d);
    EXPECT_FALSE(kdready(&d));
    EXPECT_EQ(kddeadline(&d), KD_NODEADLINE);
}

// A cursor report that its owner awaits is no key, also where its bytes are
// a function key's (ESC [ 1 ; 3 R is Alt-F3, ESC [ 1 ; 2 R Shift-F3); each
// awaited report is taken once, and the same bytes after it are the key
// again. Cut across feeds it is still the report.
TEST(KeyDecode, AwaitedCursorReportIsNoKey)
{
    const std::string altf3 = E + "[1;3R", shiftf3 = E + "[1;2R";
    EXPECT_EQ(show(decode(altf3)), show({0x6A00}));
    KeyDecoder d;
    kdreset(&d);
    kdawaitreport(&d);
    kdawaitreport(&d);
    Keys out;
    for (const std::string &s : {altf3, "a" + E + "[1;", std::string("2R"), shiftf3, E + "[12;40R"})
        for (unsigned char c : s) {
            kdfeed(&d, c, 0);
            drain(d, out);
        }
    EXPECT_EQ(show(out), show({'a', 0x5600}));
    // A reset forgets what was awaited.
    kdawaitreport(&d);
    kdreset(&d);
    for (unsigned char c : altf3)
        kdfeed(&d, c, 0);
    out.clear();
    drain(d, out);
    EXPECT_EQ(show(out), show({0x6A00}));
}

// A report that is awaited waits for its next byte up to a second from its
// first, whatever the gaps between its pieces, or 250 ms from its last where
// that is later; pending bytes that cannot begin a report, and any bytes
// while no report is awaited, wait 250 ms from their last as ever. Each case
// feeds its pieces at their times; before each, and at the end, the decoder
// is woken at every deadline that has come, as the keyboard's sleep is.
TEST(KeyDecode, AwaitedReportInPiecesIsSwallowedUpToASecondFromItsFirstByte)
{
    struct Piece {
        int64_t ms;
        std::string bytes;
    };
    const struct {
        const char *name;
        bool awaited;
        std::vector<Piece> pieces;
        Keys keys;
        int64_t deadline;  // after the first piece
    } cases[] = {
        {"split after its digit", true, {{500, E + "[5"}, {1300, ";2R"}}, {}, 1500},
        {"split three times", true, {{500, E}, {800, "["}, {1100, "24;"}, {1490, "80R"}}, {}, 1500},
        {"its last piece too late", true, {{500, E + "[5"}, {1600, ";2R"}}, {0x1B, '[', '5', ';', '2', 'R'}, 1500},
        {"not awaited", false, {{500, E + "[5"}, {1300, ";2R"}}, {0x1B, '[', '5', ';', '2', 'R'}, 750},
        {"an Escape key while one is awaited", true, {{500, E}}, {0x1B}, 1500},
        {"an Escape key while none is", false, {{500, E}, {750, "x"}}, {0x1B, 'x'}, 750},
        {"SS3 begins no report", true, {{500, E + "O"}, {800, "P"}}, {0x1B, 'O', 'P'}, 750},
        {"a second ; ends what can be one",
         true,
         {{500, E + "[5;2;"}, {800, "R"}},
         {0x1B, '[', '5', ';', '2', ';', 'R'},
         750},
        {"a private marker", true, {{500, E + "[?"}, {800, "1c"}}, {0x1B, '[', '?', '1', 'c'}, 750},
        {"a key in pieces after it", true, {{500, E + "[5;2R" + E + "["}, {1000, "A"}}, {0x1B, '[', 'A'}, 750},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        kdreset(&d);
        if (c.awaited)
            kdawaitreport(&d);
        Keys out;
        auto wake = [&d, &out](int64_t until) {
            while (kddeadline(&d) != KD_NODEADLINE && kddeadline(&d) <= until) {
                kdexpire(&d, kddeadline(&d));
                drain(d, out);
            }
        };
        for (size_t i = 0; i < c.pieces.size(); i++) {
            wake(c.pieces[i].ms);
            for (unsigned char b : c.pieces[i].bytes)
                kdfeed(&d, b, c.pieces[i].ms);
            drain(d, out);
            if (i == 0) {
                EXPECT_EQ(kddeadline(&d), c.deadline);
            }
        }
        wake(INT64_MAX);
        EXPECT_EQ(show(out), show(c.keys));
    }
}

// A piece that comes late in the second still gets the ordinary wait after
// it; a sequence that begins once the awaited report came waits as ever.
TEST(KeyDecode, AwaitedReportKeepsTheOrdinaryWaitAfterItsLastByte)
{
    KeyDecoder d;
    kdreset(&d);
    kdawaitreport(&d);
    kdfeed(&d, 0x1B, 0);
    EXPECT_EQ(kddeadline(&d), 1000);
    kdfeed(&d, '[', 900);
    EXPECT_EQ(kddeadline(&d), 1150);
    kdexpire(&d, 1149);
    EXPECT_FALSE(kdready(&d));
    for (unsigned char b : std::string("1;1R"))
        kdfeed(&d, b, 1149);
    EXPECT_FALSE(kdready(&d));
    kdfeed(&d, 0x1B, 2000);
    EXPECT_EQ(kddeadline(&d), 2250);
}

}  // namespace
