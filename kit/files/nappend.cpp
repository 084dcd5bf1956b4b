// Appending to a shared file.
//
// A file that many nodes append to (a message file, a door's log or wall)
// holds its entries one after another; a torn append (a full disk, the
// file-size limit, an I/O error) would glue the next entry onto a fragment
// for good. So an append that fails or comes out short is cut back to the
// length the file had before it. No other writer can be inside the file
// meanwhile, and no reader: the writer holds it with deny-all sharing. When
// the length cannot be learned first, nothing is written, since nothing
// could be undone; nor to a file of 4 GiB or more, which the cut (a 32-bit
// length, as the host's offsets are) could not take back to where it was.
#include <wendlow/files.h>

#include <cstdint>

#include <wendlow/platform.h>

namespace wendlow {

AppendResult nappend(const char *path, const void *data, size_t len)
{
    // The length comes from the open, under the writer's share mode.
    int64_t before;
    int16_t h = nopenlength(path, OF_WRITE | OF_CREATE | OF_APPEND, &before);
    if (h < 0)
        return AP_NOOPEN;
    bool undoable = before >= 0 && before <= static_cast<int64_t>(UINT32_MAX);
    int64_t written = undoable ? platform->write(h, data, len) : -1;
    bool whole = written >= 0 && static_cast<size_t>(written) == len;
    if (!whole && undoable)
        platform->truncate(h, static_cast<uint32_t>(before));
    platform->close(h);
    return whole ? AP_DONE : AP_SHORTWRITE;
}

}  // namespace wendlow
