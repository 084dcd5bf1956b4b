// The door's screens as a caller on a colour ANSI terminal receives them, for
// the tests to compare whole output with: the texts of the README with their
// Ctrl-A codes turned into the kit's SGR sequences, the cursor placed with
// ESC [ row ; col H, every LF as CR LF.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace screens {

const std::string E = "\x1b";

// What the kit's start-up sends on an ANSI terminal (attribute 7 set).
const std::string START = E + "[0m";
// The kit's clear screen.
const std::string CLEAR = E + "[2J" + E + "[H";

inline std::string at(int row, int col)
{
    return E + "[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

const std::string HELP = "Up and Down choose, Enter or a number reads, Q quits: ";

using Titles = std::vector<std::string>;

// Where the cursor waits: the end of the help line, two rows below the
// last bulletin (on row 3 + count - 1).
inline std::string park(int count)
{
    return at(3 + count + 1, static_cast<int>(HELP.size()) + 1);
}

// The row of bulletin i (from 0), from attribute 7 unless fromtitle (the
// first row, after the title's green).
inline std::string row(const Titles &t, int i, bool chosen, bool fromtitle = false)
{
    std::string title = t[i] + std::string(40 - t[i].size(), ' ');
    return at(3 + i, 1) + (fromtitle ? E + "[0m" : "") + "  " + E + "[1m" + E + "[33m" + std::to_string(i + 1) + "  " +
           (chosen ? E + "[37m" + E + "[44m" : E + "[0m" + E + "[36m") + title + E + "[0m" +
           park(static_cast<int>(t.size()));
}

// The time in the top right corner: from the help line's green as the
// menu is drawn, from attribute 7 when it is put right later.
inline std::string clock(int count, const std::string &hhmm, bool fromgreen = false)
{
    return at(1, 76) + (fromgreen ? E + "[0m" : "") + E + "[36m" + hhmm + E + "[0m" + park(count);
}

// The whole menu, bulletin chosen in its bar.
inline std::string menu(const Titles &t, int chosen, const std::string &hhmm)
{
    std::string s = CLEAR + at(1, 1) + E + "[1mBulletins" + E + "[0m" + E + "[32m, news from the sysop for " + E +
                    "[1mTest Caller";
    for (int i = 0; i < static_cast<int>(t.size()); i++)
        s += row(t, i, i == chosen, i == 0);
    int n = static_cast<int>(t.size());
    return s + at(3 + n + 1, 1) + E + "[32m" + HELP + clock(n, hhmm, true);
}

// The kit's pause after a bulletin, from attribute 7.
const std::string PAUSE = E + "[31m" + E + "[1m[Hit a key] " + [] {
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}() + E + "[0m";

// A bulletin: a clear screen, what the file shows, a line end and the pause.
inline std::string bulletin(const std::string &shown)
{
    return CLEAR + shown + "\r\n" + PAUSE;
}

// The end: a clear screen.
const std::string BYE = CLEAR;

// The door's end screen when the kit ends the session: a clear screen and
// the line centred in 79 columns on row 11, in bright white; then the kit's
// own text on the next line, and the colours reset last.
inline std::string endscreen(const std::string &line)
{
    size_t pad = 79 - line.size();
    return CLEAR + at(11, 1) + std::string(pad / 2, ' ') + E + "[1m" + line + std::string(pad - pad / 2, ' ') +
           "\r\r\n";
}
const std::string TIMEUP = endscreen("Your time is up, goodbye!") + E + "[31mTime's up.\r\n" + E + "[0m";
const std::string INACTIVE = endscreen("No key for too long, goodbye!") + "Inactive too long.\r\r\n" + E + "[0m";

// What a hot key's dialog writes over the menu while the door has its redraw
// registered: each line it begins cleared to its end.
inline std::string dialog(const std::string &said)
{
    return "\r\n" + E + "[K" + said + "\r\n" + E + "[K";
}

}  // namespace screens
