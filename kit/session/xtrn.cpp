// The loader of XTRN.DAT, the drop file that the host writes into the node
// directory before it starts the door.
//
// The file is read line by line into one 81-byte buffer, at most 80
// characters a read: a longer line goes on as the next line. A read at the end
// of the file leaves the buffer as it was, so a missing line repeats the last
// text read; only line 32 (the program count) and the eleventh line after the
// program names (the slice mode) test for the end of the file. Field by field:
//
//   line  field          read as
//   1     uname          first 25 characters, trimmed
//   2-4   line2text, consolename, chatname: first 40, trimmed
//   5, 6  ctrldir, datadir: a directory, whole (see loaddir), trimmed
//   7, 8  nodecount, thisnode: decimal, low 8 bits
//   9     timelimit      decimal, low 16 bits
//   10    termflags      "Y" colour ANSI, "M" monochrome ANSI, else none
//   11    screenrows     decimal, low 8 bits
//   12    line12value    decimal
//   13    seclevel       decimal, low 8 bits
//   14    ignored
//   15    line15text     first 8, as read (a newline may stay)
//   16    line16char     first character
//   17    usernum        decimal, low 16 bits
//   18    line18text     first 12, as read
//   19    comport        decimal, low 8 bits
//   20    line20value    decimal, low 16 bits
//   21    line21hex      the buffer trimmed in place, then hexadecimal
//   22    line22value    decimal, low 16 bits
//   23,24 yesbits        "Y" or "y" sets bit 0, bit 1
//   25-30 line25texts    first 40 each, trimmed
//   31    linestatusaddr decimal, 32 bits
//   32    progcount      decimal, low 16 bits; 0 at the end of the file
//   then  prognames      progcount lines, each trimmed in place and kept
//   then  tail1-4text (26, as read), tail5hex (trimmed, hexadecimal), the
//         buffer emptied, tail6-7text (30, trimmed), tail8text (10, trimmed),
//         the buffer emptied, tail9-10text (26, as read), slicemode (decimal,
//         only when the line is there), tail12text (25, as read).
#include <wendlow/session.h>

#include <cstdio>
#include <cstring>

#include <wendlow/platform.h>

namespace wendlow {

namespace {

constexpr int LINESIZE = 81;

struct Loader {
    Stream st;
    char line[LINESIZE];
};

// Reads the next line; true when one was found.
bool readline(Loader &l)
{
    return sgets(l.line, LINESIZE, &l.st);
}

// The first n characters of the buffer into a field of n + 1 bytes.
void firstn(const Loader &l, char *field, size_t n)
{
    size_t i = 0;
    while (i < n && l.line[i] != '\0') {
        field[i] = l.line[i];
        i++;
    }
    field[i] = '\0';
}

void textfield(Loader &l, char *field, size_t n, bool trimmed)
{
    readline(l);
    firstn(l, field, n);
    if (trimmed)
        trimline(field);
}

uint32_t decline(Loader &l)
{
    readline(l);
    return decval(l.line);
}

// A directory line: one beginning with a full stop is relative to the node
// directory and is joined to it; any other is taken as it stands. Both keep
// the whole line: a directory cut short (DOS kept 40 characters of an
// absolute one) would name another directory, and Linux paths are longer.
void loaddir(Loader &l, char *dir)
{
    readline(l);
    if (l.line[0] == '.')
        // Always fits: DIRMAX is NODEDIRMAX and a line's 80 characters.
        (void)makepath(dir, DIRMAX + 1, "%s%s", session.nodedir, l.line);
    else
        firstn(l, dir, LINESIZE - 1);
    trimline(dir);
}

void loadprognames(Loader &l)
{
    Session &s = session;
    if (s.progcount == 0)
        return;
    // The message gives the table's size as the host's door kit counts it,
    // four bytes a name in 16 bits, so that it reads the same on every
    // processor whatever a pointer takes here. The table itself is asked for
    // at its true size: a count of 16384 or more, whose 16-bit size wraps,
    // never gets a table too small for its names.
    size_t tablesize = static_cast<size_t>(s.progcount) * sizeof(char *);
    s.prognames = static_cast<char **>(platform->alloc(tablesize));
    if (!s.prognames) {
        conprintf("Allocation error 1: %u\r\n", static_cast<unsigned>(static_cast<uint16_t>(s.progcount * 4u)));
        platexit(1);
    }
    for (unsigned i = 0; i < s.progcount; i++) {
        readline(l);
        trimline(l.line);
        size_t size = strlen(l.line) + 1;
        char *name = static_cast<char *>(platform->alloc(size));
        if (!name) {
            conprintf("Allocation error 2 (%u): %u\r\n", i, static_cast<unsigned>(size));
            platexit(1);
        }
        memcpy(name, l.line, size);
        s.prognames[i] = name;
    }
}

}  // namespace

void trimline(char *s)
{
    char *tab = strchr(s, '\t');
    if (tab)
        *tab = '\0';
    size_t n = strlen(s);
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 0x20)
        s[--n] = '\0';
}

uint32_t hextoul(const char *s)
{
    uint32_t v = 0;
    for (; *s != '\0' && *s != ' '; s++) {
        unsigned c = static_cast<unsigned char>(*s);
        v = v * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
    }
    return v;
}

uint32_t decval(const char *s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + static_cast<uint32_t>(*s++ - '0');
    return negative ? 0u - v : v;
}

void xtrnload(void)
{
    Session &s = session;
    static Loader l;  // 4 KB of stream buffer: keep it off the stack
    l.line[0] = '\0';

    char path[PATHSIZE];
    (void)makepath(path, sizeof path, "%sXTRN.DAT", s.nodedir);  // always fits: PATHSIZE
    if (!sopen(&l.st, path, true)) {
        conprintf("Can't open %s\n", path);
        platexit(1);
    }

    textfield(l, s.uname, 25, true);
    textfield(l, s.line2text, 40, true);
    textfield(l, s.consolename, 40, true);
    textfield(l, s.chatname, 40, true);
    loaddir(l, s.ctrldir);
    loaddir(l, s.datadir);
    s.nodecount = static_cast<uint8_t>(decline(l));
    s.thisnode = static_cast<uint8_t>(decline(l));
    s.timelimit = static_cast<uint16_t>(decline(l));
    readline(l);
    s.termflags = l.line[0] == 'Y' ? (TERM_ANSI | TERM_COLOR) : l.line[0] == 'M' ? TERM_ANSI : 0;
    s.screenrows = static_cast<uint8_t>(decline(l));
    s.line12value = decline(l);
    s.seclevel = static_cast<uint8_t>(decline(l));
    readline(l);  // line 14 is not used
    textfield(l, s.line15text, 8, false);
    readline(l);
    s.line16char = l.line[0];
    s.usernum = static_cast<uint16_t>(decline(l));
    textfield(l, s.line18text, 12, false);
    s.comport = static_cast<uint8_t>(decline(l));
    s.line20value = static_cast<uint16_t>(decline(l));
    readline(l);
    trimline(l.line);
    s.line21hex = static_cast<uint16_t>(hextoul(l.line));
    s.line22value = static_cast<uint16_t>(decline(l));
    for (unsigned bit = 0x01; bit <= 0x02; bit <<= 1) {
        readline(l);
        if (l.line[0] == 'Y' || l.line[0] == 'y')
            s.yesbits = static_cast<uint8_t>(s.yesbits | bit);
    }
    for (auto &text : s.line25texts)
        textfield(l, text, 40, true);
    s.linestatusaddr = decline(l);
    s.progcount = readline(l) ? static_cast<uint16_t>(decval(l.line)) : 0;
    loadprognames(l);

    textfield(l, s.tail1text, 26, false);
    textfield(l, s.tail2text, 26, false);
    textfield(l, s.tail3text, 26, false);
    textfield(l, s.tail4text, 26, false);
    readline(l);
    trimline(l.line);
    s.tail5hex = hextoul(l.line);
    l.line[0] = '\0';
    textfield(l, s.tail6text, 30, true);
    textfield(l, s.tail7text, 30, true);
    textfield(l, s.tail8text, 10, true);
    l.line[0] = '\0';
    textfield(l, s.tail9text, 26, false);
    textfield(l, s.tail10text, 26, false);
    if (readline(l))
        s.slicemode = static_cast<uint16_t>(decval(l.line));
    textfield(l, s.tail12text, 25, false);

    sclose(&l.st);
}

}  // namespace wendlow
