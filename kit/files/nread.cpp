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

#include <algorithm>
#include <exception>

namespace wendlow {

namespace {

constexpr size_t READCHUNK = 4096;
// What the string is given at the start: the file's length, as far as this.
// A length is only what the file claims (a sparse file claims terabytes);
// beyond this the string grows with the bytes that really come.
constexpr size_t RESERVEMAX = 1 << 20;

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

// The string may run out of memory (a door that gives a large max for a
// large file): that is RD_NOMEMORY, never an exception through the door.
ReadResult nread(const char *path, std::string *text, size_t max)
{
    text->clear();
    int16_t h = nopen(path, OF_READ);
    if (h < 0)
        return RD_NOOPEN;
    ReadResult r = RD_DONE;
    try {
        int64_t length = platform->length(h);
        if (length > 0)
            text->reserve(std::min(
                {static_cast<uint64_t>(length), static_cast<uint64_t>(max), static_cast<uint64_t>(RESERVEMAX)}));
        char chunk[READCHUNK];
        for (;;) {
            size_t room = max - text->size();
            int64_t n = platform->read(h, chunk, room == 0 ? 1 : room < sizeof chunk ? room : sizeof chunk);
            if (n < 0) {
                r = RD_READERROR;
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
    } catch (const std::exception &) {  // bad_alloc, or length_error beyond max_size
        r = RD_NOMEMORY;
    }
    if (r == RD_READERROR || r == RD_NOMEMORY)
        std::string().swap(*text);  // empty, and its memory given back
    platform->close(h);
    return r;
}

}  // namespace wendlow
