// Opening and appending to the files of the data directory, with the
// caller's message for a failure.
#include "kit/files/datafile.h"

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/session.h>

namespace wendlow {

namespace {

// The data directory and name in path, as makepath(path, size, "%s%s",
// session.datadir, name) puts them (cut to size - 1 bytes when they do not
// fit, which it refuses), without the printf machinery: a long scan names a
// message file for every message, and a listing reads a name for every node.
bool datapath(char *path, size_t size, const char *name)
{
    size_t dir = strlen(session.datadir), len = strlen(name);
    bool fits = dir + len < size;
    if (dir > size - 1)
        dir = size - 1;
    if (len > size - 1 - dir)
        len = size - 1 - dir;
    memcpy(path, session.datadir, dir);
    memcpy(path + dir, name, len);
    path[dir + len] = '\0';
    return fits;
}

}  // namespace

int16_t dataopen(char *path, const char *name, uint16_t mode, Say say, const char *failfmt)
{
    int16_t h = -1;
    if (datapath(path, PATHSIZE, name))
        h = nopen(path, mode);
    if (h < 0)
        say(failfmt, path);
    return h;
}

bool dataappend(const char *name, const char *text, Say say, const char *openfail, const char *shortfail)
{
    char path[PATHSIZE];
    AppendResult r = AP_NOOPEN;
    if (datapath(path, sizeof path, name))
        r = nappend(path, text, strlen(text));
    if (r == AP_NOOPEN)
        say(openfail, path);
    else if (r == AP_SHORTWRITE)
        say(shortfail, static_cast<unsigned>(strlen(text)), path);
    return r == AP_DONE;
}

}  // namespace wendlow
