// What the readers of the common drop files share (dropread.cpp): the file's
// lines, read once, and the readings of a line that every format makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wendlow {

constexpr int DROPLINES = 64;      // lines kept; later ones no format reads
constexpr int DROPLINESIZE = 128;  // characters kept of a line, and its NUL
constexpr int DROPLINEMAX = 1024;  // a longer line is no drop file's

struct DropFile {
    const char *path;
    uint8_t node;                         // the node given to the door, 0 for none
    int count;                            // lines the file has (up to DROPLINES)
    char lines[DROPLINES][DROPLINESIZE];  // each without its line end and trailing blanks
    char *err;
    size_t errsize;
};

// Line n (from 1), or "" when the file ends before it.
const char *dropline(const DropFile &f, int n);
// Line n as a whole number (leading blanks, an optional minus sign, digits,
// then nothing but a fraction such as ".00" and blanks): true and the value
// (within +-2^40), or false when the line is missing or no such number.
bool dropnumber(const DropFile &f, int n, int64_t *value);
// A text of line n into a field of size bytes, blanks trimmed at both ends;
// false when it had to be cut.
bool droptext(const DropFile &f, int n, char *field, size_t size);
// The message "Can't read <path>: <what>", and false.
bool dropfail(DropFile &f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// False with the message when the file ends before line n, which holds what.
bool dropneed(DropFile &f, int n, const char *what);

// The readings of the common values, which set the session's fields, the
// DG_ bits of what was given and the DN_ notes.
void dropalias(const char *alias, const char *real);
void droprealname(const char *real);
void dropname(char *field, size_t size, const char *text);
void dropuser(const DropFile &f, int n);
void dropsecurity(const DropFile &f, int n);
// Seconds left from line n, in minutes or seconds.
void droptime(const DropFile &f, int n, bool minutes);
void dropnode(const DropFile &f, int64_t node, bool given);
void droprows(const DropFile &f, int n);
void dropterm(uint8_t termtype);
// A COM port line: "COMn", "COMn:", and after "COM0:" STDIO, SOCKETn or
// HANDLEn; false for anything else.
bool dropcomport(const char *line);

// The readers of each format; false with the message in f.err.
bool readdoor32(DropFile &f);
bool readdoorsys(DropFile &f);
bool readdorinfo(DropFile &f);
bool readchain(DropFile &f);

}  // namespace wendlow
