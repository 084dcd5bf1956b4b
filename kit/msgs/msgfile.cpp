// Appending to the shared message files.
//
// A message file holds whole messages one after another, with nothing
// between them to tell where one ends; a torn append (a full disk, the
// file-size limit, an I/O error) would glue the next message onto a
// fragment for good. So an append that fails or comes out short is cut back
// to the length the file had before it. No other writer can be inside the
// file meanwhile: the writer holds it with deny-all sharing. When the length
// cannot be learned first, nothing is written, since nothing could be undone.
#include "kit/msgs/msgfile.h"

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/platform.h>

namespace wendlow {

MsgAppend msgappend(const char *path, const char *text)
{
    int16_t h = nopen(path, OF_WRITE | OF_CREATE | OF_APPEND);
    if (h < 0)
        return MA_NOOPEN;
    size_t len = strlen(text);
    long before = platform->length(h);
    long written = before < 0 ? -1 : platform->write(h, text, len);
    bool whole = written >= 0 && static_cast<size_t>(written) == len;
    if (!whole && before >= 0)
        platform->truncate(h, static_cast<uint32_t>(before));
    platform->close(h);
    return whole ? MA_DONE : MA_SHORTWRITE;
}

}  // namespace wendlow
