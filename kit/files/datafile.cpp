// Opening and appending to the files of the data directory, with the
// caller's message for a failure.
#include "kit/files/datafile.h"

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/session.h>

namespace wendlow {

int16_t dataopen(char *path, const char *name, uint16_t mode, Say say, const char *failfmt)
{
    int16_t h = -1;
    if (makepath(path, PATHSIZE, "%s%s", session.datadir, name))
        h = nopen(path, mode);
    if (h < 0)
        say(failfmt, path);
    return h;
}

bool dataappend(const char *name, const char *text, Say say, const char *openfail, const char *shortfail)
{
    char path[PATHSIZE];
    AppendResult r = AP_NOOPEN;
    if (makepath(path, sizeof path, "%s%s", session.datadir, name))
        r = nappend(path, text, strlen(text));
    if (r == AP_NOOPEN)
        say(openfail, path);
    else if (r == AP_SHORTWRITE)
        say(shortfail, static_cast<unsigned>(strlen(text)), path);
    return r == AP_DONE;
}

}  // namespace wendlow
