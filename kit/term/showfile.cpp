// Showing a text or ANSI file through the output core.
//
// The file's bytes go to termputc as they are: PC characters, which the
// console turns into the terminal's set. With SF_CODES a Ctrl-A and the
// character after it go to termcode instead, also when they fall into two
// pieces of the read. The showing stops before the next byte once breakflag
// is set (a Ctrl-C at the page pause, a break), with or without SF_CODES.
//
// An escape sequence in the file may change the terminal's attribute
// behind curattr. After a file that holds an Escape, an ANSI terminal is
// reset (ESC [ 0 m) and given curattr anew, so that the two agree again and
// the next change of attribute is sent in full.
//
// The first 0x1A (Ctrl-Z, the end-of-file mark of DOS programs) ends what is
// shown: ANSI art puts its SAUCE trailer, a comment block or any junk after
// it, none of which is meant for the screen. The mark ends the showing also
// where it stands as the code character of a Ctrl-A.
//
// A file without the mark may still end in a SAUCE trailer, which describes
// the file and is left out of what is shown:
//
//   [0x1A] ["COMNT" n comment lines of 64 bytes] record of 128 bytes
//
//   record offset  width  field
//   0              5      "SAUCE"
//   5              2      version, "00"
//   7              97     title, author, group, date, size, types (not read)
//   104            1      n, the number of comment lines (0 to 255)
//   105            23     flags and font (not read)
//
// The trailer is taken only whole: the last 128 bytes begin with "SAUCE00",
// and when n is not 0 the 5 + 64 n bytes before them lie inside the file and
// begin with "COMNT". Anything else is the file's text and is shown, up to
// the first 0x1A.
//
// The file is opened read only with deny-none sharing, as the file streams
// open theirs: the showing may wait at the page pause for minutes, and a
// reader's share lock held that long would shut out every node that writes
// the file. It is read in pieces of SHOWCHUNK bytes, so a file of any size
// costs what a short one does.
#include <wendlow/term.h>

#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include "kit/term/state.h"

namespace wendlow {

namespace {

constexpr size_t SHOWCHUNK = 4096;
constexpr int64_t SAUCESIZE = 128;
constexpr int64_t COMMENTLINE = 64;
constexpr int64_t COMMENTID = 5;
constexpr int SAUCECOMMENTS = 104;
constexpr uint8_t ENDMARK = 0x1A;
constexpr uint8_t ESCAPE = 0x1B;
constexpr int64_t OFFSETMAX = 0xFFFFFFFF;  // readat takes 32-bit offsets

// Reads len bytes at offset, all or nothing.
bool readall(int h, int64_t offset, void *buf, size_t len)
{
    return platform->readat(h, static_cast<uint32_t>(offset), buf, len) == static_cast<int64_t>(len);
}

// The number of bytes shown: len less a whole trailer. -1 when the file
// cannot be read (a length of -1, unknown, comes back as it is). A file
// whose trailer would lie beyond 32-bit offsets is all text.
int64_t textlength(int h, int64_t len)
{
    if (len < SAUCESIZE || len - SAUCESIZE > OFFSETMAX)
        return len;
    uint8_t record[SAUCESIZE];
    int64_t start = len - SAUCESIZE;
    if (!readall(h, start, record, sizeof record))
        return -1;
    if (memcmp(record, "SAUCE00", 7) != 0)
        return len;
    int64_t lines = record[SAUCECOMMENTS];
    if (lines > 0) {
        int64_t block = COMMENTID + COMMENTLINE * lines;
        if (start < block)
            return len;
        char id[COMMENTID];
        if (!readall(h, start - block, id, sizeof id))
            return -1;
        if (memcmp(id, "COMNT", sizeof id) != 0)
            return len;
        start -= block;
    }
    return start;
}

// Shows the next left bytes of the file, up to its first 0x1A. False on a
// read error; a file that ends sooner (cut meanwhile) is shown as far as it
// goes. *escape tells whether an Escape went out.
bool showbytes(int h, int64_t left, bool codes, bool *escape)
{
    unsigned char buf[SHOWCHUNK];
    bool code = false;  // a Ctrl-A came: the next byte is its code
    while (left > 0 && !session.breakflag) {
        size_t want = left < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
        int64_t got = platform->read(h, buf, want);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (int64_t i = 0; i < got; i++) {
            if (session.breakflag || buf[i] == ENDMARK)
                return true;
            if (code) {
                termcode(buf[i]);
                code = false;
            } else if (codes && buf[i] == 1) {
                code = true;
            } else {
                *escape |= buf[i] == ESCAPE;
                termputc(buf[i]);
            }
        }
        left -= got;
    }
    return true;
}

}  // namespace

bool termshowfile(const char *path, uint16_t mode)
{
    int h = platform->open(path, OF_READ | OF_DENYNONE | OF_BINARY);
    if (h < 0) {
        termprintf("\r\n\aError opening %s\r\n", path);
        return false;
    }
    int64_t shown = textlength(h, platform->length(h));
    bool escape = false;
    bool ok = shown >= 0 && showbytes(h, shown, mode & SF_CODES, &escape);
    platform->close(h);
    if (escape && (session.termflags & TERM_ANSI)) {
        uint8_t attr = termstate.curattr;
        termputsraw("\x1b[0m");
        termstate.curattr = 7;
        termattr(attr);
    }
    if (!ok)
        termprintf("\r\n\aError reading %s\r\n", path);
    return ok;
}

}  // namespace wendlow
