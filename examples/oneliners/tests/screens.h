// The door's screens as a caller on a colour ANSI terminal receives them,
// for the tests to compare whole output with: the texts of the README with
// their Ctrl-A codes turned into the kit's SGR sequences, the cursor placed
// with ESC [ row ; col H, every LF as CR LF. Each text ends in normal white
// (attribute 7), so the next one begins from there.
#pragma once

#include <string>
#include <vector>

namespace screens {

// What the kit's start-up sends on an ANSI terminal (attribute 7 set).
const std::string START = "\x1b[0m";
// The kit's clear screen, a placement, and the erasures.
const std::string CLEAR = "\x1b[2J\x1b[H";
inline std::string at(int row, int col)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}
const std::string EOL = "\x1b[K";
const std::string EOS = "\x1b[J";

// The banner on the first row.
const std::string BANNER = at(1, 1) + "\x1b[1mOne-liners\x1b[0m\x1b[32m, a wall that every node may write on\x1b[0m" +
                           EOL;

// What the wall's rows show: an entry, or that there is none.
inline std::string entry(const std::string &name, const std::string &text)
{
    return "\x1b[1m\x1b[33m" + name + "\x1b[0m: " + text;
}
const std::string EMPTY = "\x1b[32mThe wall is empty.\x1b[0m";

// The wall's ten rows from row 3, each written at its place and erased
// after what it shows.
inline std::string wall(const std::vector<std::string> &rows)
{
    std::string s;
    for (int i = 0; i < 10; i++)
        s += at(3 + i, 1) + (i < static_cast<int>(rows.size()) ? rows[i] : "") + EOL;
    return s;
}

// The choice on row 14, up to the key's echo; the key and its line end
// follow. AGAIN puts the cursor back at its end after the wall was drawn
// anew.
const std::string MENU = at(14, 1) +
                         "\x1b[1m[A]\x1b[0m\x1b[32mdd a line or \x1b[1m\x1b[37m[Q]\x1b[0m\x1b[32muit: \x1b[0m" + EOL;
const std::string AGAIN = at(14, 25);

// From row 15 on, for the line editor: what was there before is erased.
const std::string LINE = at(15, 1) + EOS;

// The prompt and the line editor's field of 50 blanks in bright white on
// blue, what the caller typed as it was echoed, and the end of the line.
const std::string FIELD = "\x1b[32mYour line: \x1b[1m\x1b[37m\x1b[44m" + std::string(50, ' ') + "\x1b[50D";
inline std::string field(const std::string &echo)
{
    return FIELD + echo + "\x1b[0m\r\r\n";
}

const std::string NOTHING = "\x1b[32mNothing added.\x1b[0m\r\n";

// The failures, with the path as the door shows it.
inline std::string cantread(const std::string &path)
{
    return "\a\x1b[1m\x1b[31mCan't read " + path + ".\x1b[0m";
}
inline std::string cantopen(const std::string &path)
{
    return "\a\x1b[1m\x1b[31mCan't open " + path + " to add your line.\x1b[0m\r\n";
}
inline std::string cantwrite(const std::string &path)
{
    return "\a\x1b[1m\x1b[31mCan't write your line to " + path + "; the wall is as it was.\x1b[0m\r\n";
}

// The kit's own: nopen giving up on a file another node holds, and the pause.
const std::string DENIED = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a";
const std::string PAUSE = "\x1b[31m\x1b[1m[Hit a key] " + [] {
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}() + "\x1b[0m";

}  // namespace screens
