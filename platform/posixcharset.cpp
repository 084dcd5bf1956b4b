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
// The reply is taken out of the bytes read before any of them is decoded;
// the rest, keys the caller typed meanwhile, stays and is decoded in the set
// that the probe found. A reply that comes after the wait is swallowed by
// the key decoder whenever it comes, also where its bytes would otherwise be
// a function key (ESC [ 1 ; 3 R is Alt-F3), so it never reaches a prompt.
#include "platform/posix.h"

namespace wendlow {

namespace {

const char probe[] = "\r\xC3\xA9\x1b[6n";
const char erase[] = "\r\x1b[K";
constexpr int64_t NSPERMS = 1000000;
constexpr int UTF8COLUMN = 2;  // after one column from the first

}  // namespace

void posix_charset(uint8_t cs)
{
    bool utf8 = cs == CS_UTF8;
    consolecharset(utf8);
    keyboardcharset(utf8);
}

uint8_t posix_charprobe(int32_t ms)
{
    conwriteraw(probe, sizeof probe - 1);
    int64_t end = monons() + (ms > 0 ? ms : 0) * NSPERMS;
    int column = -1;
    while (!outputgone() && !hangup) {
        column = keyboardreport();
        if (column >= 0)
            break;
        int64_t left = end - monons();
        if (left <= 0 || !keyboardmore(left))
            break;
    }
    if (column < 0)
        keyboardawaitreport();
    conwriteraw(erase, sizeof erase - 1);
    return column == UTF8COLUMN ? CS_UTF8 : CS_CP437;
}

}  // namespace wendlow
