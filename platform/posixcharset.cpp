// The caller's character set on POSIX: the console and the keyboard switched
// together (what each does is in charset.h), and the probe that asks the
// terminal which set it shows.
//
// The probe, on a terminal that takes ANSI sequences:
//   CR         the cursor to the first column of its line
//   C3 A9      é in UTF-8: one column on a UTF-8 terminal; on a PC-set one
//              two characters (├⌐), two columns
//   ESC [ 6 n  the terminal answers ESC [ row ; column R
// Column 2 in the reply is UTF-8; any other column, or no reply within the
// wait, the PC set. The wait ends at once when the reply is there, when
// standard input ends or fails, when standard output is gone or at a
// hang-up (nobody is left to answer). Then CR ESC [ K erases the probe,
// whatever it showed, and leaves the cursor at the start of the line.
//
// The reply is taken out of the bytes read before any of them is decoded,
// wherever it stands among them; the rest, keys the caller typed before and
// after it, stays and is decoded in the set that the probe found. The wait
// reads on behind type-ahead until the keyboard's buffer holds 4096 bytes
// not yet decoded; a reply beyond that is not seen (the PC set). A reply
// that comes after the wait is swallowed by the key decoder whenever it
// comes, also where its bytes would otherwise be a function key (ESC [ 1 ;
// 3 R is Alt-F3), and also when it comes in pieces, as long as its last
// comes within a second of its first (keydecode.h), so it never reaches a
// prompt.
//
// The probe of the terminal's size:
//   ESC [ s           the cursor saved
//   ESC [ 255;255 H   moved to row and column 255: a terminal stops it at
//                     its last row and column
//   ESC [ 6 n         the terminal answers ESC [ rows ; columns R
//   ESC [ u           the cursor back where it was
// Sent after the character set's probe when both are asked, it is answered
// after it: the first report is the set's, the second the size's, and one
// wait takes both.
#include "platform/posix.h"

namespace wendlow {

namespace {

const char probe[] = "\r\xC3\xA9\x1b[6n";
const char erase[] = "\r\x1b[K";
const char sizeprobe[] = "\x1b[s\x1b[255;255H\x1b[6n\x1b[u";
constexpr int64_t NSPERMS = 1000000;
constexpr int UTF8COLUMN = 2;  // after one column from the first

}  // namespace

void posix_charset(uint8_t cs)
{
    bool utf8 = cs == CS_UTF8;
    consolecharset(utf8);
    keyboardcharset(utf8);
}

namespace {

// Waits up to ms for n cursor reports (1 or 2) into columns[] and rows[]
// (-1 each that did not come); each that did not come is awaited by the
// key decoder, so that it never arrives as keys.
void awaitreports(int32_t ms, int n, int *columns, int *rows)
{
    int64_t end = monons() + (ms > 0 ? ms : 0) * NSPERMS;
    int got = 0;
    for (int i = 0; i < n; i++)
        columns[i] = rows[i] = -1;
    while (got < n && !outputgone() && !hangup) {
        columns[got] = keyboardreport(&rows[got]);
        if (columns[got] >= 0) {
            got++;
            continue;
        }
        int64_t left = end - monons();
        if (left <= 0 || !keyboardmore(left))
            break;
    }
    for (int i = got; i < n; i++)
        keyboardawaitreport();
}

}  // namespace

uint8_t posix_charprobe(int32_t ms)
{
    conwriteraw(probe, sizeof probe - 1);
    int column, row;
    awaitreports(ms, 1, &column, &row);
    conwriteraw(erase, sizeof erase - 1);
    return column == UTF8COLUMN ? CS_UTF8 : CS_CP437;
}

uint8_t posix_screenprobe(int32_t ms, bool charset, uint16_t *cols, uint16_t *rows)
{
    if (charset)
        conwriteraw(probe, sizeof probe - 1);
    conwriteraw(sizeprobe, sizeof sizeprobe - 1);
    int columns[2], rowsat[2];
    int n = charset ? 2 : 1;
    awaitreports(ms, n, columns, rowsat);
    if (charset)
        conwriteraw(erase, sizeof erase - 1);
    bool sized = columns[n - 1] > 0 && rowsat[n - 1] > 0;
    *cols = static_cast<uint16_t>(sized ? columns[n - 1] : 0);
    *rows = static_cast<uint16_t>(sized ? rowsat[n - 1] : 0);
    return charset && columns[0] == UTF8COLUMN ? CS_UTF8 : CS_CP437;
}

}  // namespace wendlow
