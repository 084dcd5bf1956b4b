#include "kit/msgs/msgfile.h"

#include <cstring>

#include "kit/files/nopen.h"
#include "platform/platform.h"

MsgAppend msgappend(const char *path, const char *text)
{
    int16_t h = nopen(path, OF_WRITE | OF_CREATE | OF_APPEND);
    if (h < 0)
        return MA_NOOPEN;
    size_t len = strlen(text);
    long written = platform->write(h, text, len);
    platform->close(h);
    return written >= 0 && static_cast<size_t>(written) == len ? MA_DONE : MA_SHORTWRITE;
}
