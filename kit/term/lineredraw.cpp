// The line editor's line drawn again: by the editor at Ctrl-R, and by a door
// whose dialog wrote over it (<wendlow/lineedit.h>).
//
// From the cursor, pos backspaces reach the start of the field; the text
// goes out, cut or padded with spaces to len characters, and the rest of the
// line is erased: on an ANSI terminal with erase in line between a cursor
// save and restore, and the cursor goes back to pos with one cursor-left;
// elsewhere with spaces and as many backspaces up to column 79, and the
// cursor stays after the text, where it always stands there. len is taken
// as at most LINEEDITMAX, as the editor holds no more.
#include <wendlow/lineedit.h>

#include <cstdio>

#include <wendlow/session.h>
#include <wendlow/term.h>

namespace wendlow {

namespace {

constexpr int16_t LINEMAX = LINEEDITMAX;
constexpr int REDRAWSIZE = LINEMAX + 2;

bool ansi()
{
    return session.termflags & TERM_ANSI;
}

}  // namespace

void lineredraw(const char *text, uint8_t pos, int16_t len, uint16_t flags)
{
    if (len < 0)
        len = 0;
    if (len > LINEMAX)
        len = LINEMAX;
    char line[REDRAWSIZE];
    snprintf(line, sizeof line, "%-*.*s", len, len, text);
    for (int i = 0; i < pos; i++)
        termputc('\b');
    if (flags & LE_CODES)
        termputs(line);
    else
        termputsraw(line);
    if (ansi()) {
        termputs("\x1b[s");
        termputs("\x1b[K");
        termputs("\x1b[u");
        if (pos < len)
            termprintf("\x1b[%dD", len - pos);
    } else {
        for (int i = len; i < 79; i++)
            termputc(' ');
        for (int i = len; i < 79; i++)
            termputc('\b');
    }
}

}  // namespace wendlow
