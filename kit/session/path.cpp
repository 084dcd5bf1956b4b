/*
 * Builds printf-style paths and judges the fit by vsnprintf's returned length.
 */
#include <wendlow/session.h>

#include <cstdarg>
#include <cstdio>

namespace wendlow {

bool makepath(char *out, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    // n excludes the NUL: with size 512, 511 fits and 512 is cut.
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace wendlow
