// Reading a shared file whole.
//
// The counterpart of nappend: the file is opened through nopen as a reader
// (deny-write), so that no writer is inside it while it is read and the
// bytes are one state of the file, and closed again before the caller works
// on them. The read never goes past the room the caller gives: once the
// room is full, one more byte is asked for, which tells a file that fits
// exactly from one that is longer.
#include <wendlow/files.h>

#include <wendlow/platform.h>

namespace wendlow {

namespace {

constexpr size_t READCHUNK = 4096;

}  // namespace

ReadResult nread(const char *path, void *buf, size_t size, size_t *len)
{
    if (len)
        *len = 0;
    int16_t h = nopen(path, OF_READ);
    if (h < 0)
        return RD_NOOPEN;
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    ReadResult r = RD_DONE;
    for (;;) {
        char probe;
        bool full = got == size;
        int64_t n = full ? platform->read(h, &probe, 1) : platform->read(h, p + got, size - got);
        if (n < 0) {
            r = RD_READERROR;
            got = 0;
            break;
        }
        if (n == 0)
            break;
        if (full) {
            r = RD_TOOBIG;
            break;
        }
        got += static_cast<size_t>(n);
    }
    platform->close(h);
    if (len)
        *len = got;
    return r;
}

ReadResult nread(const char *path, std::string *text, size_t max)
{
    text->clear();
    int16_t h = nopen(path, OF_READ);
    if (h < 0)
        return RD_NOOPEN;
    int64_t length = platform->length(h);
    if (length > 0)
        text->reserve(static_cast<uint64_t>(length) < max ? static_cast<size_t>(length) : max);
    char chunk[READCHUNK];
    ReadResult r = RD_DONE;
    for (;;) {
        size_t room = max - text->size();
        int64_t n = platform->read(h, chunk, room == 0 ? 1 : room < sizeof chunk ? room : sizeof chunk);
        if (n < 0) {
            r = RD_READERROR;
            text->clear();
            break;
        }
        if (n == 0)
            break;
        if (room == 0) {
            r = RD_TOOBIG;
            break;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
    platform->close(h);
    return r;
}

}  // namespace wendlow
