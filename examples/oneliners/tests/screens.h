// The door's screens as a caller on a colour ANSI terminal receives them,
// for the tests to compare whole output with: the texts of the README with
// their Ctrl-A codes turned into the kit's SGR sequences, every LF as CR LF.
// Each text ends in normal white (attribute 7), so the next one begins from
// there.
#pragma once

#include <string>

namespace screens {

// What the kit's start-up sends on an ANSI terminal (attribute 7 set), then
// the banner.
const std::string START = "\x1b[0m";
const std::string BANNER = "\x1b[1mOne-liners\x1b[0m\x1b[32m, a wall that every node may write on\x1b[0m\r\n";

// The wall: a blank line, then the entries or the line that there are none.
const std::string WALL = "\r\n";
const std::string EMPTY = "\x1b[32mThe wall is empty.\x1b[0m\r\n";
inline std::string entry(const std::string &name, const std::string &text)
{
    return "\x1b[1m\x1b[33m" + name + "\x1b[0m: " + text + "\r\n";
}

// The choice, up to the key's echo; the key and its line end follow.
const std::string MENU =
    "\r\n\x1b[1m[A]\x1b[0m\x1b[32mdd a line or \x1b[1m\x1b[37m[Q]\x1b[0m\x1b[32muit: \x1b[0m";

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
    return "\a\x1b[1m\x1b[31mCan't read " + path + ".\x1b[0m\r\n";
}
inline std::string cantopen(const std::string &path)
{
    return "\a\x1b[1m\x1b[31mCan't open " + path + " to add your line.\x1b[0m\r\n";
}
inline std::string cantwrite(const std::string &path)
{
    return "\a\x1b[1m\x1b[31mCan't write your line to " + path + "; the wall is as it was.\x1b[0m\r\n";
}

// The kit's own: nopen giving up on a file another node holds.
const std::string DENIED = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a";

}  // namespace screens
