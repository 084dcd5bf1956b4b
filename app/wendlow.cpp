// Length-prefixed texts of the request file, in a file of the program's name.
//
// pstrtosz checks its arguments first. A failed check is a fault of the
// program, not of the data: it names the condition, this source file (so it
// stays wendlow.cpp) and the line of the check on standard error, then aborts
// with exit code 3, dropping buffered output and running no exit handlers.
#include "request.h"

#include <cstdio>
#include <cstring>

#include <wendlow/platform.h>

using namespace wendlow;

namespace {

// The name of this source file without its directories, as the assertion
// message gives it.
const char *sourcename(void)
{
    const char *name = __FILE__;
    for (const char *p = name; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

[[noreturn]] void assertfailed(const char *condition, int line)
{
    char msg[256];
    snprintf(msg, sizeof msg, "Assertion failed: %s, file %s, line %d\n", condition, sourcename(), line);
    errputs(msg);
    errputs("Abnormal program termination\r\n");
    platabort();
}

// One check: the condition's value, its text and the line it stands on.
void check(bool ok, const char *condition, int line)
{
    if (!ok)
        assertfailed(condition, line);
}

}  // namespace

void pstrtosz(char *szOut, const uint8_t *sIn, uint16_t cbMaxSize)
{
    check(static_cast<const void *>(szOut) != static_cast<const void *>(sIn), "szOut != sIn", __LINE__);
    check(szOut != NULL, "szOut != NULL", __LINE__);
    check(sIn != NULL, "sIn != NULL", __LINE__);
    check(cbMaxSize <= 256, "cbMaxSize <= 256", __LINE__);
    // No caller passes 0; it would leave no room even for the NUL, so
    // nothing is stored.
    if (cbMaxSize == 0)
        return;
    uint16_t count = sIn[0];
    if (count > cbMaxSize - 1)
        count = static_cast<uint16_t>(cbMaxSize - 1);
    memcpy(szOut, sIn + 1, count);
    szOut[count] = '\0';
}
