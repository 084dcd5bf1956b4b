// Line-oriented read streams over the platform's handle files, for the drop
// files and the request file. They open read only with deny-none sharing, as a
// C runtime stream would, and in text mode turn CR LF into LF (a CR not
// followed by LF stays).
#include <wendlow/platform.h>

#include <cstring>
#include <new>

namespace wendlow {

namespace {

constexpr size_t STREAMFIRSTREAD = 4096;
constexpr size_t STREAMBUFSIZE = 64 * 1024;
static_assert(STREAMFIRSTREAD <= STREAMBUFSIZE, "the first read fits in the buffer");

// The state of one stream, kept in the storage of a Stream.
struct StreamState {
    int h;
    bool text;
    bool eof;
    bool failed;  // a read failed: the stream ended early, not at the file's end
    size_t pos;
    size_t len;
    bool read;  // a read was made: the next ones fill the whole buffer
    unsigned char buf[STREAMBUFSIZE];
};
static_assert(sizeof(StreamState) <= sizeof(Stream), "a Stream holds a stream's state");
static_assert(alignof(StreamState) <= alignof(Stream), "a Stream is aligned for a stream's state");

StreamState *state(Stream *s)
{
    return std::launder(reinterpret_cast<StreamState *>(s->opaque));
}

const StreamState *state(const Stream *s)
{
    return std::launder(reinterpret_cast<const StreamState *>(s->opaque));
}

// Makes sure the buffer holds a byte not yet taken; false at the end of the
// file or on a read error, which ends the stream for good.
bool fill(StreamState *s)
{
    if (s->pos < s->len)
        return true;
    if (s->eof)
        return false;
    // The first read takes a small piece: most files read this way (the
    // drop files, a door's configuration) fit in it, and the rest of the
    // buffer stays untouched memory. A longer file goes on in pieces of the
    // whole buffer, a system call for each.
    size_t want = s->read ? sizeof s->buf : STREAMFIRSTREAD;
    s->read = true;
    int64_t n = platform->read(s->h, s->buf, want);
    if (n <= 0) {
        s->eof = true;
        s->failed = n < 0;
        return false;
    }
    s->pos = 0;
    s->len = static_cast<size_t>(n);
    return true;
}

// The next byte, or -1 at the end of the file or on a read error.
int nextbyte(StreamState *s)
{
    return fill(s) ? s->buf[s->pos++] : -1;
}

int peekbyte(StreamState *s)
{
    int c = nextbyte(s);
    if (c >= 0)
        s->pos--;
    return c;
}

}  // namespace

bool sopen(Stream *stream, const char *path, bool text)
{
    StreamState *s = new (stream->opaque) StreamState;
    s->h = platform->open(path, OF_READ | OF_DENYNONE | OF_BINARY);
    s->text = text;
    s->eof = false;
    s->failed = false;
    s->pos = s->len = 0;
    s->read = false;
    // A stream that could not be opened is at its end: it reads no handle.
    s->eof = s->h < 0;
    return s->h >= 0;
}

bool sgets(char *buf, int n, Stream *stream)
{
    StreamState *s = state(stream);
    int got = 0;
    while (got < n - 1) {
        int c = nextbyte(s);
        if (c < 0)
            break;
        if (c == '\r' && s->text && peekbyte(s) == '\n')
            c = nextbyte(s);
        buf[got++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (got == 0)
        return false;
    buf[got] = '\0';
    return true;
}

bool sread(void *buf, size_t len, Stream *stream)
{
    StreamState *s = state(stream);
    unsigned char *p = static_cast<unsigned char *>(buf);
    size_t got = 0;
    while (got < len) {
        if (!fill(s))
            return false;
        size_t n = s->len - s->pos < len - got ? s->len - s->pos : len - got;
        memcpy(p + got, s->buf + s->pos, n);
        s->pos += n;
        got += n;
    }
    return true;
}

void sclose(Stream *stream)
{
    StreamState *s = state(stream);
    if (s->h >= 0)
        platform->close(s->h);
    // Closed, the stream is at its end for good: what its buffer held is
    // gone with the file, and no later call reads a handle that another
    // file may hold by then.
    s->h = -1;
    s->eof = true;
    s->pos = s->len = 0;
}

bool sfailed(const Stream *s)
{
    return state(s)->failed;
}

}  // namespace wendlow
