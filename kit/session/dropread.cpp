// The readers of the common drop files: the file's lines, read once, and the
// readings that every format shares. Where hosts disagree on a line, every
// variant seen in the field is read; a value that cannot be true is never
// trusted, it takes a default and leaves a note (DN_ of <wendlow/session.h>).
//
// A line ends with LF or CR LF; trailing blanks and control characters are
// not part of its value, nor is what follows a NUL in it, nor a blank line
// after the last one. Text is in the PC character set and kept as it is,
// cut to its field. A file with fewer lines than its format is read as far
// as it goes, the rest taking defaults; only the lines up to the caller's
// name must be there, and the first line must be what the format has there,
// so that a file of another kind is refused with the line that is wrong.
#include "kit/session/drop.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>

namespace wendlow {

namespace {

// Blanks and control characters off the end.
void trimend(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 0x20)
        s[--n] = '\0';
}

// Reads the next piece of a line into chunk and its length into n; false
// at the end of the file. The chunk is cleared first, so that the length
// counts the bytes read up to the last one other than NUL: a NUL inside a
// line ends the line's value, and never hides the LF after it.
bool nextchunk(char (&chunk)[DROPLINESIZE], Stream &st, size_t *n)
{
    memset(chunk, 0, sizeof chunk);
    if (!sgets(chunk, sizeof chunk, &st))
        return false;
    *n = sizeof chunk - 1;
    while (*n > 0 && chunk[*n - 1] == '\0')
        (*n)--;
    return true;
}

// Every line of the file: the first DROPLINESIZE - 1 characters of each of
// the first DROPLINES lines are kept; longer lines are read to their end.
bool loadlines(DropFile &f)
{
    static Stream st;  // 4 KB of buffer: off the stack
    if (!sopen(&st, f.path, true)) {
        snprintf(f.err, f.errsize, "Can't open %s", f.path);
        return false;
    }
    char chunk[DROPLINESIZE];
    bool within = false;  // the chunk goes on the line before
    size_t length = 0;
    int line = 0;
    bool ok = true;
    size_t n = 0;
    while (ok && nextchunk(chunk, st, &n)) {
        bool ended = n > 0 && chunk[n - 1] == '\n';
        if (!within) {
            line++;
            length = 0;
            if (line <= DROPLINES)
                memcpy(f.lines[line - 1], chunk, n + 1);
        }
        length += n;
        if (length > DROPLINEMAX)
            ok = dropfail(f, "line %d is longer than %d characters, as no drop file's is", line, DROPLINEMAX);
        within = !ended;
    }
    if (ok && sfailed(&st))
        ok = dropfail(f, "reading line %d failed", within ? line : line + 1);
    sclose(&st);
    f.count = line < DROPLINES ? line : DROPLINES;
    for (int i = 0; i < f.count; i++)
        trimend(f.lines[i]);
    return ok;
}

// Copies text into a field of size bytes, blanks trimmed at both ends;
// false when it had to be cut.
bool cuttext(char *field, size_t size, const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        n--;
    bool whole = n < size;
    if (!whole)
        n = size - 1;
    memcpy(field, text, n);
    field[n] = '\0';
    return whole;
}

// The fields every reader sets, at their defaults.
void resetfields(uint8_t format)
{
    Session &s = session;
    s.dropformat = format;
    s.uname[0] = s.realname[0] = s.hostname[0] = s.sysopname[0] = '\0';
    s.ctrldir[0] = s.datadir[0] = '\0';
    s.nodecount = 0;
    s.thisnode = 1;
    s.usernum = 0;
    s.seclevel = 0;
    s.security = 0;
    s.timelimit = 0;
    s.timeextra = 0;
    s.termtype = TT_PLAIN;
    s.termflags = 0;
    s.screenrows = 24;
    s.screencols = 0;
    s.conntype = CONN_STDIO;
    s.connhandle = -1;
    s.baud = 0;
    s.comport = 1;
    s.dropgiven = 0;
    s.dropnotes = 0;
}

void settime(uint32_t secs)
{
    Session &s = session;
    if (secs > DAYSECS) {
        secs = DAYSECS;
        s.dropnotes |= DN_TIMECAPPED;
    }
    s.timelimit = static_cast<uint16_t>(secs > 0xFFFF ? 0xFFFF : secs);
    s.timeextra = secs - s.timelimit;
}

}  // namespace

const char *dropline(const DropFile &f, int n)
{
    return n >= 1 && n <= f.count ? f.lines[n - 1] : "";
}

bool dropnumber(const DropFile &f, int n, int64_t *value)
{
    if (n < 1 || n > f.count)
        return false;
    const char *p = f.lines[n - 1];
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = *p == '-';
    if (negative)
        p++;
    if (*p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v < (int64_t{1} << 40))
            v = v * 10 + (*p - '0');
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++) {
        }
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '\0')
        return false;
    *value = negative ? -v : v;
    return true;
}

bool droptext(const DropFile &f, int n, char *field, size_t size)
{
    return cuttext(field, size, dropline(f, n));
}

bool dropfail(DropFile &f, const char *fmt, ...)
{
    int used = snprintf(f.err, f.errsize, "Can't read %s: ", f.path);
    if (used >= 0 && static_cast<size_t>(used) < f.errsize) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(f.err + used, f.errsize - static_cast<size_t>(used), fmt, ap);
        va_end(ap);
    }
    return false;
}

bool dropneed(DropFile &f, int n, const char *what)
{
    if (f.count >= n)
        return true;
    if (f.count == 0)
        return dropfail(f, "the file is empty");
    return dropfail(f, "the file ends before line %d, %s", n, what);
}

void dropname(char *field, size_t size, const char *text)
{
    if (!cuttext(field, size, text))
        session.dropnotes |= DN_NAMECUT;
}

void dropalias(const char *alias, const char *real)
{
    Session &s = session;
    char probe[2];
    cuttext(probe, sizeof probe, alias);
    if (probe[0] == '\0') {
        alias = real;
        cuttext(probe, sizeof probe, alias);
        if (probe[0] != '\0')
            s.dropnotes |= DN_ALIASFROMREAL;
    }
    if (!cuttext(s.uname, sizeof s.uname, alias))
        s.dropnotes |= DN_ALIASCUT;
}

void droprealname(const char *real)
{
    dropname(session.realname, sizeof session.realname, real);
}

void dropuser(const DropFile &f, int n)
{
    Session &s = session;
    int64_t v;
    if (n > f.count)
        return;
    if (dropnumber(f, n, &v) && v >= 1 && v <= 0xFFFF) {
        s.usernum = static_cast<uint16_t>(v);
        s.dropgiven |= DG_USER;
    } else {
        s.dropnotes |= DN_USERBAD;
    }
}

// The level as the file gives it in security; seclevel, which the sysop
// rule takes as a signed 8-bit number, holds it up to 127, so that a level
// of 90 or more is a sysop's however high (hosts give their sysops 255).
void dropsecurity(const DropFile &f, int n)
{
    Session &s = session;
    int64_t v;
    if (n > f.count)
        return;
    if (dropnumber(f, n, &v) && v >= 0 && v <= 0xFFFF) {
        s.security = static_cast<uint16_t>(v);
        s.seclevel = static_cast<uint8_t>(v > 127 ? 127 : v);
        s.dropgiven |= DG_SECURITY;
    } else {
        s.dropnotes |= DN_SECURITYBAD;
    }
}

// Minutes over 24 hours that are whole minutes of 60 are seconds written in
// the minutes line (one host writes 60 times the minutes there); any other
// time over 24 hours (a constant such as 32699) is capped at 24 hours.
void droptime(const DropFile &f, int n, bool minutes)
{
    Session &s = session;
    int64_t v;
    uint32_t secs = 3600;
    if (n > f.count) {
        s.dropnotes |= DN_TIMEMISSING;
    } else if (!dropnumber(f, n, &v) || v < 0) {
        s.dropnotes |= DN_TIMEBAD;
    } else {
        s.dropgiven |= DG_TIME;
        if (minutes && v > DAYSECS / 60 && v % 60 == 0 && v <= DAYSECS) {
            s.dropnotes |= DN_TIMESECONDS;
        } else if (minutes) {
            v = v > DAYSECS ? DAYSECS + 1 : v * 60;
        }
        secs = static_cast<uint32_t>(v > DAYSECS ? DAYSECS + 1 : v);
    }
    settime(secs);
}

void dropnode(const DropFile &f, int64_t node, bool given)
{
    Session &s = session;
    if (given && node >= 1 && node <= 255) {
        s.thisnode = static_cast<uint8_t>(node);
        s.dropgiven |= DG_NODE;
        return;
    }
    if (given)
        s.dropnotes |= DN_NODEBAD;
    if (f.node != 0) {
        s.thisnode = f.node;
        s.dropgiven |= DG_NODE;
    } else {
        s.thisnode = 1;
        s.dropnotes |= DN_NODEGUESSED;
    }
}

void droprows(const DropFile &f, int n)
{
    Session &s = session;
    int64_t v;
    if (n > f.count)
        return;
    if (dropnumber(f, n, &v) && v >= 1 && v <= 255) {
        s.screenrows = static_cast<uint8_t>(v);
        s.dropgiven |= DG_ROWS;
    } else {
        s.dropnotes |= DN_ROWSBAD;
    }
}

void dropterm(uint8_t termtype)
{
    session.termtype = termtype;
    session.termflags = termtype == TT_PLAIN ? 0 : (TERM_ANSI | TERM_COLOR);
}

bool dropcomport(const char *line)
{
    Session &s = session;
    const char *p = line;
    if (strncasecmp(p, "COM", 3) != 0 || p[3] < '0' || p[3] > '9')
        return false;
    p += 3;
    long port = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (port < 1000)
            port = port * 10 + (*p - '0');
    if (*p == ':')
        p++;
    s.conntype = port == 0 ? CONN_LOCAL : CONN_SERIAL;
    if (*p == '\0')
        return true;
    if (port != 0)
        return false;
    if (strcasecmp(p, "STDIO") == 0) {
        s.conntype = CONN_STDIO;
        return true;
    }
    const char *digits = strncasecmp(p, "SOCKET", 6) == 0 ? p + 6 : strncasecmp(p, "HANDLE", 6) == 0 ? p + 6 : nullptr;
    if (!digits || *digits < '0' || *digits > '9')
        return false;
    int64_t h = 0;  // 64 bits: a long is 32 on some processors
    for (; *digits >= '0' && *digits <= '9'; digits++)
        if (h <= 0x7FFFFFFF)
            h = h * 10 + (*digits - '0');
    if (*digits != '\0')
        return false;
    // A number past any descriptor's is not trusted, as in DOOR32.SYS: the
    // caller stays on standard input and output.
    if (h > 0x7FFFFFFF) {
        s.conntype = CONN_STDIO;
        return true;
    }
    s.conntype = CONN_SOCKET;
    s.connhandle = static_cast<int32_t>(h);
    return true;
}

uint8_t dropformatof(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    if (strcasecmp(name, "XTRN.DAT") == 0)
        return DF_XTRN;
    if (strcasecmp(name, "DOOR32.SYS") == 0)
        return DF_DOOR32;
    if (strcasecmp(name, "DOOR.SYS") == 0)
        return DF_DOORSYS;
    if (strcasecmp(name, "CHAIN.TXT") == 0)
        return DF_CHAIN;
    if (strlen(name) != 12 || strncasecmp(name, "DORINFO", 7) != 0 || strcasecmp(name + 8, ".DEF") != 0)
        return DF_NONE;
    unsigned char n = static_cast<unsigned char>(name[7]);
    if ((n >= '0' && n <= '9') || ((n | 0x20) >= 'a' && (n | 0x20) <= 'z'))
        return DF_DORINFO;
    return DF_NONE;
}

bool dropread(const char *path, uint8_t format, uint8_t node, bool local, char *err, size_t size)
{
    static DropFile f;  // 8 KB of lines: off the stack
    f.path = path;
    f.node = node;
    f.count = 0;
    f.err = err;
    f.errsize = size;
    if (size > 0)
        err[0] = '\0';
    resetfields(format);
    if (!loadlines(f))
        return false;
    bool ok = false;
    switch (format) {
    case DF_DOOR32: ok = readdoor32(f); break;
    case DF_DOORSYS: ok = readdoorsys(f); break;
    case DF_DORINFO: ok = readdorinfo(f); break;
    case DF_CHAIN: ok = readchain(f); break;
    default: ok = dropfail(f, "it is no drop file that this reader knows"); break;
    }
    if (ok && local) {
        session.conntype = CONN_LOCAL;
        session.connhandle = -1;
        session.comport = 0;
    }
    return ok;
}

void xtrncommon(void)
{
    Session &s = session;
    s.dropformat = DF_XTRN;
    s.security = s.seclevel;
    s.timeextra = 0;
    s.termtype = (s.termflags & TERM_ANSI) ? TT_ANSI : TT_PLAIN;
    s.screencols = 0;
    s.conntype = s.comport == 0 ? CONN_LOCAL : CONN_STDIO;
    s.connhandle = -1;
    s.baud = 0;
    s.dropgiven = DG_NODE | DG_USER | DG_SECURITY | DG_TIME | DG_ROWS;
    s.dropnotes = 0;
}

}  // namespace wendlow
