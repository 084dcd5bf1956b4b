// The list of bulletins, BULLETIN.LST, read whole and taken apart.
#include "bulletins.h"

#include <cstring>

#include <wendlow/files.h>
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

// One line of the list, its line end gone; false when it offers nothing.
bool takeline(const char *line, const char *end, Bulletin *b)
{
    const char *tab = static_cast<const char *>(memchr(line, '\t', static_cast<size_t>(end - line)));
    if (!tab || tab == line || tab - line > FILEMAX)
        return false;
    memcpy(b->file, line, static_cast<size_t>(tab - line));
    b->file[tab - line] = '\0';
    showable(b->title, TITLEMAX, tab + 1, end);
    return b->title[0] != '\0';
}

}  // namespace

void listpath(char *out, size_t size)
{
    // datadir and the name always fit PATHSIZE, which the caller gives.
    if (!makepath(out, size, "%sBULLETIN.LST", session.datadir))
        out[0] = '\0';
}

void listparse(const char *bytes, size_t len, Board *board)
{
    board->count = 0;
    const char *p = bytes, *end = bytes + len;
    while (p < end && board->count < BULLMAX) {
        const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = lf ? lf : end;
        if (stop > p && stop[-1] == '\r')
            stop--;
        if (takeline(p, stop, &board->items[board->count]))
            board->count++;
        p = lf ? lf + 1 : end;
    }
}

ListResult listread(const char *path, Board *board)
{
    static char list[LISTSIZE];
    size_t len = 0;
    board->count = 0;
    ReadResult r = nread(path, list, sizeof list, &len);
    if (r == RD_NOOPEN)
        return fileexists(path) ? LIST_UNREADABLE : LIST_NONE;
    if (r == RD_READERROR)
        return LIST_UNREADABLE;
    // A list longer than what was read: its last line may be cut.
    if (r == RD_TOOBIG) {
        while (len > 0 && list[len - 1] != '\n')
            len--;
    }
    listparse(list, len, board);
    return LIST_READ;
}
