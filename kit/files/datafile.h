// Files of the host's data directory, named after datadir ("USER\NAME.DAT",
// "MSGS\0007.MSG"): the path built, the file opened or appended to, and a
// failure told in the caller's own words, with the printer the caller's
// messages go through (termprintf, through the output core, or conprintf,
// straight to standard output).
#pragma once

#include <cstdint>

namespace wendlow {

using Say = void (*)(const char *fmt, ...);

// datadir and name into path (PATHSIZE bytes), opened with nopen in mode.
// When it cannot be opened, or the path does not fit, say(failfmt, path)
// tells it and the result is -1.
int16_t dataopen(char *path, const char *name, uint16_t mode, Say say, const char *failfmt);

// text appended with nappend to datadir and name. A failure is told with
// say: openfail with the path, shortfail with the text's length and the
// path. True when the whole text is in the file.
bool dataappend(const char *name, const char *text, Say say, const char *openfail, const char *shortfail);

}  // namespace wendlow
