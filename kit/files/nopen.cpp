// The shared-file open with its retries.
//
// nopen: a refusal for sharing (another node holds the file in a conflicting
// mode) is a collision and is retried: NOPENQUICKTRIES times at once, then
// NOPENTICKTRIES times after a wait of one tick (<wendlow/files.h>). A late
// success after NOPENREPORTFROM or more collisions is reported with the
// count; a refusal
// that outlasts every attempt shows the access-denied message. Any other
// failure (no such file or directory, ...) ends the attempts at once and is
// the caller's to report. The waits between retries are waitms (kit/wait).
#include <wendlow/files.h>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/wait.h>

namespace wendlow {

namespace {

constexpr int MAXCOLLISIONS = NOPENQUICKTRIES + NOPENTICKTRIES;

// The open with its retries, through openlength when the caller wants the
// file's length as well.
int16_t nopenwith(const char *path, uint16_t mode, int64_t *length)
{
    unsigned share = mode == OF_READ ? OF_DENYWRITE : OF_DENYALL;
    unsigned flags = mode | share | OF_BINARY;
    int collisions = 0;
    int h;
    for (;;) {
        h = length ? platform->openlength(path, flags, length) : platform->open(path, flags);
        if (h != PF_DENIED)
            break;
        if (collisions++ == MAXCOLLISIONS)
            break;
        if (collisions > NOPENQUICKTRIES)
            waitms(50);
    }
    if (collisions >= NOPENREPORTFROM && collisions <= MAXCOLLISIONS)
        termprintf("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path, collisions);
    if (collisions > MAXCOLLISIONS)
        termputs("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
    return h >= 0 ? static_cast<int16_t>(h) : -1;
}

}  // namespace

int16_t nopen(const char *path, uint16_t mode)
{
    return nopenwith(path, mode, nullptr);
}

int16_t nopenlength(const char *path, uint16_t mode, int64_t *length)
{
    *length = -1;
    return nopenwith(path, mode, length);
}

}  // namespace wendlow
