// The harness's screen model: what each row shows, with and without its
// colours, where the cursor stands, and what the model reports instead of
// guessing; and the same bytes on a real terminal (a tmux pane) showing
// what the model shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wendlow/testing/door.h>
#include <wendlow/testing/screen.h>
#include <wendlow/testing/tree.h>
#include "tests/support/programs.h"

using namespace wendlow::testing;

namespace {

const std::string E = "\x1b";

struct ScreenCase {
    const char *what;
    int rows, cols;
    std::string bytes;
    std::vector<std::string> text;  // rows 1 on; the rows after them are blank
    int row, col;
};

const ScreenCase cases[] = {
    {"text, CR LF and the cursor after it", 4, 20, "Hello\r\nWorld", {"Hello", "World"}, 2, 6},
    {"CR goes back over the row", 4, 20, "abcdef\rXY", {"XYcdef"}, 1, 3},
    {"LF keeps the column", 4, 20, "ab\ncd", {"ab", "  cd"}, 2, 5},
    {"BS moves left and stops at column 1", 4, 20, "abc\b\bX\b\b\b\bY", {"YXc"}, 1, 2},
    {"tab stops every 8 columns, the last one at the edge", 4, 20, "a\tb\tc\t\t\bd", {"a       b       c d"}, 1, 20},
    {"a bell changes nothing", 4, 20, "a\ab", {"ab"}, 1, 3},
    {"the last column leaves a break pending, the next character takes it", 4, 5, "abcdeX", {"abcde", "X"}, 2, 2},
    {"CR drops a pending break", 4, 5, "abcde\rX", {"Xbcde"}, 1, 2},
    {"LF from the last row scrolls up", 3, 10, "1\r\n2\r\n3\r\n4", {"2", "3", "4"}, 3, 2},
    {"a pending break on the last row scrolls too", 2, 3, "abcdefg", {"def", "g"}, 2, 2},
    {"cursor right and left stop at the edges",
     4,
     10,
     "ab" + E + "[3Cx" + E + "[20C" + E + "[Dy" + E + "[99Dz",
     {"zb   x  y"},
     1,
     2},
    {"a count of 0 or none moves one column",
     4,
     10,
     "abc" + E + "[0D" + E + "[DX" + E + "[0CY" + E + "[CZ",
     {"aXcY Z"},
     1,
     7},
    {"up and down stop at the edges", 4, 10, E + "[9BA" + E + "[2AB" + E + "[9AC", {"  C", " B", "", "A"}, 1, 4},
    {"cursor position from 1, defaults and edges",
     4,
     10,
     E + "[2;3Ha" + E + "[Hb" + E + "[3Hc" + E + "[;5Hd" + E + "[0;0He" + E + "[9;99Hf" + E + "[3;2fg",
     {"e   d", "  a", "cg", "         f"},
     3,
     3},
    {"erase to the end, from the start, and the whole line",
     3,
     10,
     "abcdef" + E + "[3D" + E + "[K\r\nabcdef" + E + "[3D" + E + "[1K\r\nabcdef" + E + "[2K",
     {"abc", "    ef", ""},
     3,
     7},
    {"erase to the end of the screen",
     3,
     6,
     "aaaaaa\r\nbbbbbb\r\ncccccc" + E + "[2;3H" + E + "[J",
     {"aaaaaa", "bb"},
     2,
     3},
    {"erase to the start of the screen",
     3,
     6,
     "aaaaaa\r\nbbbbbb\r\ncccccc" + E + "[2;3H" + E + "[1J",
     {"", "   bbb", "cccccc"},
     2,
     3},
    {"the clear screen: 2J erases all and leaves the cursor, H homes it",
     3,
     10,
     "abc\r\ndef" + E + "[2Jx" + E + "[Hy",
     {"y", "   x"},
     1,
     2},
    {"save and restore the cursor", 3, 10, "ab" + E + "[s\r\n\r\ncd" + E + "[uX", {"abX", "", "cd"}, 1, 4},
    {"colours move nothing, and keep a pending break", 3, 4, "abcd" + E + "[31me", {"abcd", "e"}, 2, 2},
    {"PC characters above 0x7F are characters", 2, 10, "\xB0\xB1\xDB\xFF", {"\xB0\xB1\xDB\xFF"}, 1, 5},
};

TEST(HarnessScreen, TextAndCursor)
{
    for (const ScreenCase &c : cases) {
        Screen s(c.rows, c.cols);
        s.feed(c.bytes);
        for (int r = 1; r <= c.rows; r++) {
            std::string want = r <= static_cast<int>(c.text.size()) ? c.text[static_cast<size_t>(r - 1)] : "";
            EXPECT_EQ(s.text(r), want) << c.what << ", row " << r << "\n" << s.report();
        }
        EXPECT_EQ(s.row, c.row) << c.what;
        EXPECT_EQ(s.col, c.col) << c.what;
        EXPECT_TRUE(s.unknown.empty()) << c.what << "\n" << s.report();
    }
}

TEST(HarnessScreen, Colours)
{
    struct {
        const char *what;
        std::string bytes;
        std::string row1;
        uint8_t attr;  // in force at the end
    } const rows[] = {
        {"normal white", "plain", "{07}plain", 7},
        {"the kit's attribute sequences",
         E + "[1m" + E + "[33mYellow" + E + "[0m, " + E + "[5m" + E + "[31m" + E + "[44mred on blue" + E + "[0m.",
         "{0E}Yellow{07}, {94}red on blue{07}.", 7},
        {"several parameters in one", E + "[1;32;47mX" + E + "[mY", "{7A}X{07}Y", 7},
        {"no parameter is a reset", E + "[31mA" + E + "[mB", "{04}A{07}B", 7},
        {"22, 25, 39 and 49 end one part each",
         E + "[1;5;33;41mA" + E + "[22mB" + E + "[25mC" + E + "[39mD" + E + "[49mE", "{CE}A{C6}B{46}C{47}D{07}E", 7},
        {"a redundant sequence shows nothing", E + "[31m" + E + "[31m" + E + "[0m" + E + "[0mab", "{07}ab", 7},
        {"blanks show only their background", E + "[33m  " + E + "[0mab" + E + "[32m  " + E + "[0mcd" + E + "[31m  ",
         "{07}  ab  cd", 4},
        {"blanks on a colour stay, the rest of the row is cut", "ab" + E + "[1;37;44m   " + E + "[0m   ",
         "{07}ab{17}   ", 7},
        {"a blank run takes the attribute of what follows on its background", E + "[44m  " + E + "[1;33mX" + E + "[0m",
         "{1E}  X", 7},
        {"erased in the background in force", "abc" + E + "[44m" + E + "[K" + E + "[0m" + E + "[5Cx",
         "{07}abc{17}     {07}x{17}           ", 7},
    };
    for (const auto &c : rows) {
        Screen s(2, 20);
        s.feed(c.bytes);
        EXPECT_EQ(s.colours(1), c.row1) << c.what;
        EXPECT_EQ(s.attr, c.attr) << c.what;
        EXPECT_TRUE(s.unknown.empty()) << c.what << "\n" << s.report();
    }
    Screen s(2, 10);
    EXPECT_EQ(s.colours(1), "");
    EXPECT_EQ(s.colours(0), "");
    EXPECT_EQ(s.colours(3), "");
    EXPECT_EQ(s.text(3), "");
    s.feed(E + "[44m" + E + "[2J");
    EXPECT_EQ(s.colours(2), "{17}          ") << "a screen cleared in blue";
    EXPECT_EQ(s.text(2), "");
    EXPECT_EQ(s.at(2, 10).attr, 0x17);
    EXPECT_EQ(s.at(3, 1).attr, 7) << "outside the screen";

    Screen scroll(2, 4);
    scroll.feed("ab\r\ncd" + E + "[42m\r\n");
    EXPECT_EQ(scroll.text(1), "cd");
    EXPECT_EQ(scroll.colours(2), "{27}    ") << "a row scrolled in takes the background in force";
}

// What the model does not know it reports, with the bytes and where they
// began, and goes on from the next byte.
TEST(HarnessScreen, ReportsWhatItDoesNotKnow)
{
    struct {
        const char *what;
        std::string bytes;
        std::vector<std::pair<size_t, std::string>> unknown;
        std::string row1;
    } const rows[] = {
        {"a form feed, NUL and DEL",
         std::string("a\fb\0c\x7f"
                     "d",
                     7),
         {{1, "\f"}, {3, std::string(1, '\0')}, {5, "\x7f"}},
         "abcd"},
        {"other control characters",
         "a\x01\x0e"
         "b",
         {{1, "\x01"}, {2, "\x0e"}},
         "ab"},
        {"a private or unknown CSI",
         "a" + E + "[?25l" + E + "[5Gb" + E + "[2;3C",
         {{1, E + "[?25l"}, {7, E + "[5G"}, {12, E + "[2;3C"}},
         "ab"},
        {"SGR parameters it does not know, the rest applied",
         E + "[4;31mx" + E + "[38;5;9my",
         {{0, E + "[4;31m"}, {8, E + "[38;5;9m"}},
         "xy"},
        {"erasures it does not know", "ab" + E + "[3K" + E + "[3J", {{2, E + "[3K"}, {6, E + "[3J"}}, "ab"},
        {"save and restore with parameters", "a" + E + "[1s" + E + "[2u", {{1, E + "[1s"}, {5, E + "[2u"}}, "a"},
        {"escapes that are not CSI",
         "a" + E + "7" + E + "(B" + E + "]0;title\a" + "b",
         {{1, E + "7"}, {3, E + "(B"}, {6, E + "]0;title\a"}},
         "ab"},
        {"a sequence broken off by a byte, which then counts on its own",
         "a" + E + "[3\rb" + E + "\nc",
         {{1, E + "[3"}, {6, E}},
         "b"},
        {"an Escape starts another sequence", "a" + E + "[" + E + "[31mb", {{1, E + "["}}, "ab"},
        {"moves while a break is pending",
         "abcd\b" + E + "[D" + E + "[K\t\n" + E + "[s" + E + "[AX",
         {{4, "\b"}, {5, E + "[D"}, {8, E + "[K"}, {11, "\t"}, {12, "\n"}, {13, E + "[s"}, {16, E + "[A"}},
         "abcd"},
    };
    for (const auto &c : rows) {
        Screen s(3, 4);
        s.feed(c.bytes);
        std::vector<std::pair<size_t, std::string>> got;
        for (const ScreenUnknown &u : s.unknown)
            got.emplace_back(u.at, u.bytes);
        EXPECT_EQ(got, c.unknown) << c.what << "\n" << s.report();
        EXPECT_EQ(s.text(1), c.row1) << c.what << "\n" << s.report();
        EXPECT_TRUE(s.pending.empty()) << c.what;
    }
}

// Output taken in pieces: a sequence cut between two feeds applies whole,
// and the offsets count every byte fed.
TEST(HarnessScreen, FeedsInPieces)
{
    Screen s(2, 10);
    s.feed("ab" + E + "[3");
    EXPECT_EQ(s.pending, E + "[3");
    EXPECT_EQ(s.col, 3);
    s.feed("1mc" + E);
    s.feed("[1K" + E + "[?1h");
    EXPECT_TRUE(s.pending.empty());
    EXPECT_EQ(s.text(1), "");
    EXPECT_EQ(s.attr, 0x04);
    ASSERT_EQ(s.unknown.size(), 1u);
    EXPECT_EQ(s.unknown[0].at, 12u);
    EXPECT_EQ(s.fed, 17u);

    Screen t(2, 10);
    t.feed("a\a\ab" + E + "[");
    EXPECT_EQ(t.bells, 2);
    EXPECT_EQ(t.report(), " 1|ab\n 2|\ncursor at row 1, column 3\na sequence not yet ended\n");
    t.feed("5G");
    EXPECT_EQ(t.report(), " 1|ab\n 2|\ncursor at row 1, column 3\nnot known, at byte 4: ESC [ 5 G\n");

    Screen tiny(0, -3);
    EXPECT_EQ(tiny.rows, 1);
    EXPECT_EQ(tiny.cols, 1);
    tiny.feed("abc");
    EXPECT_EQ(tiny.text(1), "c");
}

// ---- The same bytes on a real terminal.

// Each case's bytes written to a tmux pane of its size, with the pane's
// output processing off so that the bytes reach the terminal as they are:
// every row shows on tmux what the model shows, in the same colours (tmux's
// capture of a row, its colours as SGR sequences, read back by the model),
// and the cursor stands where the model puts it.
TEST(HarnessScreen, ShowsWhatATerminalShows)
{
    if (!havetmux())
        GTEST_SKIP() << "tmux is not installed";
    // More bytes, here only to be shown on both (rows and cursor unused).
    const ScreenCase more[] = {
        {"a door's screen",
         6,
         40,
         E + "[0m" + E + "[1mOne-liners" + E + "[0m" + E + "[32m, a wall" + E + "[0m\r\n\r\n" + E + "[1m" + E +
             "[33mAda" + E + "[0m: hi\r\n\r\n" + E + "[1m[A]" + E + "[0m" + E + "[32mdd or " + E + "[1m" + E +
             "[37m[Q]" + E + "[0m" + E + "[32muit: " + E + "[0m",
         {},
         0,
         0},
        {"a field and its redraw",
         3,
         30,
         "To: " + E + "[1;37;44m" + std::string(8, ' ') + E + "[8Dab" + E + "[s" + E + "[K" + E + "[u" + E + "[D\bc " +
             E + "[2D" + E + "[0m",
         {},
         0,
         0},
        {"colours on a scrolled and cleared screen",
         4,
         12,
         "one\r\n" + E + "[5;31mtwo\r\n" + E + "[42mthree\r\nfour\r\n" + E + "[0mfive" + E + "[2;4H" + E + "[44m" + E +
             "[J" + E + "[0m" + E + "[H" + E + "[1;36m*",
         {},
         0,
         0},
    };
    std::vector<const ScreenCase *> all;
    for (const ScreenCase &c : cases)
        all.push_back(&c);
    for (const ScreenCase &c : more)
        all.push_back(&c);

    TempDir dir;
    std::string conf = dir / "tmux.conf", sock = dir / "tmux.sock";
    writefile(conf, "set -g status off\n");
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", sock, "-f", conf});
        std::string out = runprogram(args);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    // One server for every case, kept up by a session of its own: without
    // it the server exits when a case's session is killed, and the next
    // case's new-session, racing it on the same socket, may find it going
    // ("no server running"). The server is killed however the test ends;
    // should the test itself be killed, the keeper and each case's pane end
    // after five minutes, the test's limit, and the server with them.
    struct Server {
        std::function<void()> kill;
        ~Server() { kill(); }
    } server{[&] { tmux({"kill-server"}); }};
    tmux({"new-session", "-d", "-s", "keeper", "sleep 300"});
    int n = 0;
    for (const ScreenCase *c : all) {
        Screen s(c->rows, c->cols);
        s.feed(c->bytes);
        ASSERT_TRUE(s.unknown.empty()) << c->what;
        // tmux shows the cursor past the last column while a break is
        // pending, and PC characters in its own character set.
        bool pc = std::any_of(c->bytes.begin(), c->bytes.end(), [](char b) { return b & 0x80; });
        if (s.wrapnext || pc)
            continue;
        // tmux's capture leaves out erased columns at the end of a row,
        // whatever their colour: a mark in every row's last column keeps
        // them inside it, then the cursor goes back.
        std::string bytes = c->bytes;
        for (int r = 1; r <= c->rows; r++)
            bytes += E + "[" + std::to_string(r) + ";" + std::to_string(c->cols) + "H|";
        bytes += E + "[" + std::to_string(s.row) + ";" + std::to_string(s.col) + "H";
        s.feed(bytes.substr(c->bytes.size()));
        // The pane's title, set after the bytes, tells that tmux has
        // applied them all: it takes a pane's output in order.
        std::string file = dir / ("bytes" + std::to_string(++n));
        writefile(file, bytes);
        std::string target = "s" + std::to_string(n);
        tmux({"new-session", "-d", "-s", target, "-x", std::to_string(c->cols), "-y", std::to_string(c->rows),
              "stty -opost; cat '" + file + "'; printf '\\033]2;shown\\033\\\\'; sleep 300"});
        double end = nowsecs() + 20;
        while (tmux({"display-message", "-p", "-t", target, "#{pane_title}"}) != "shown" && nowsecs() < end)
            usleep(10000);
        ASSERT_EQ(tmux({"display-message", "-p", "-t", target, "#{pane_title}"}), "shown") << c->what;
        for (int r = 1; r <= c->rows; r++) {
            std::string y = std::to_string(r - 1);
            EXPECT_EQ(tmux({"capture-pane", "-p", "-t", target, "-S", y, "-E", y}), s.text(r))
                << c->what << ", row " << r;
            Screen line(1, c->cols);
            line.feed(tmux({"capture-pane", "-p", "-e", "-N", "-t", target, "-S", y, "-E", y}));
            EXPECT_EQ(line.colours(1), s.colours(r)) << c->what << ", row " << r;
        }
        EXPECT_EQ(tmux({"display-message", "-p", "-t", target, "#{cursor_y} #{cursor_x}"}),
                  std::to_string(s.row - 1) + " " + std::to_string(s.col - 1))
            << c->what;
        tmux({"kill-session", "-t", target});
    }
}

}  // namespace
