// Reading the wall: the last entries of ONELINER.TXT, read under the
// readers' share mode, and taken apart as they are shown.
#include "oneliners.h"

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>

using namespace wendlow;

namespace {

// Copies the bytes [from, to) into out (room for max characters and the
// NUL), leaving out control characters and cutting at max.
void showable(char *out, int max, const char *from, const char *to)
{
    int n = 0;
    for (const char *p = from; p < to && n < max; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F)
            out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

// One line of the file, its line end gone: name TAB text, or text alone.
void takeentry(const char *line, const char *end, WallEntry *entry)
{
    const char *tab = static_cast<const char *>(memchr(line, '\t', static_cast<size_t>(end - line)));
    if (tab) {
        showable(entry->name, NAMEMAX, line, tab);
        showable(entry->text, TEXTMAX, tab + 1, end);
    } else {
        entry->name[0] = '\0';
        showable(entry->text, TEXTMAX, line, end);
    }
}

}  // namespace

void wallpath(char *out, size_t size)
{
    // datadir and the name always fit PATHSIZE, which the caller gives.
    if (!makepath(out, size, "%sONELINER.TXT", session.datadir))
        out[0] = '\0';
}

void wallparse(const char *bytes, size_t len, bool whole, Wall *wall)
{
    wall->count = 0;
    const char *p = bytes, *end = bytes + len;
    if (!whole) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', len));
        p = lf ? lf + 1 : end;
    }
    // The lines, in a ring of the last WALLSHOWN; first the one to fill.
    const char *starts[WALLSHOWN], *ends[WALLSHOWN];
    int seen = 0;
    while (p < end) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *next = lf ? lf + 1 : end;
        const char *stop = lf ? lf : end;
        if (stop > p && stop[-1] == '\r')
            stop--;
        if (stop > p) {
            starts[seen % WALLSHOWN] = p;
            ends[seen % WALLSHOWN] = stop;
            seen++;
        }
        p = next;
    }
    int first = seen > WALLSHOWN ? seen - WALLSHOWN : 0;
    for (int i = first; i < seen; i++)
        takeentry(starts[i % WALLSHOWN], ends[i % WALLSHOWN], &wall->entries[wall->count++]);
}

bool wallread(const char *path, Wall *wall)
{
    // The last TAILSIZE bytes and the one before them, which tells whether
    // they begin with a whole line.
    static char tail[TAILSIZE + 1];
    wall->count = 0;
    int16_t h = nopen(path, OF_READ);
    if (h < 0)
        return !fileexists(path);
    // Record offsets are 32 bits: a wall of 4 GiB or more is not read.
    int64_t len = platform->length(h);
    int64_t from = len > static_cast<int64_t>(TAILSIZE) ? len - static_cast<int64_t>(TAILSIZE) - 1 : 0;
    int64_t got = -1;
    if (len >= 0 && from <= static_cast<int64_t>(UINT32_MAX))
        got = platform->readat(h, static_cast<uint32_t>(from), tail, static_cast<size_t>(len - from));
    platform->close(h);
    if (got < 0)
        return false;
    wallparse(tail, static_cast<size_t>(got), from == 0, wall);
    return true;
}

WallEnd wallend(const char *path)
{
    // Under the readers' share lock, as the wall is read: a node that appends
    // holds the file deny-all for its whole write, so the last byte is never
    // that of an entry half written (which would end in no line feed, and the
    // line end put before this entry would leave an empty line). An entry
    // another node appends after the lock is let go ends in CR LF as well.
    // A wall that is not there yet is asked about first: one that another
    // node makes after this look begins with that node's whole entry. (Asked
    // after a failed open instead, a wall made in between would pass for one
    // that cannot be opened, and the line would be lost.)
    if (!fileexists(path))
        return WALL_ENDED;
    int16_t h = nopen(path, OF_READ);
    if (h < 0)
        return WALL_UNREADABLE;
    int64_t len = platform->length(h);
    char last = '\n';
    if (len > 0 && len - 1 <= static_cast<int64_t>(UINT32_MAX))
        platform->readat(h, static_cast<uint32_t>(len - 1), &last, 1);
    platform->close(h);
    return last == '\n' ? WALL_ENDED : WALL_RUNSON;
}
