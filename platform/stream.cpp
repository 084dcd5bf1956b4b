// Line-oriented read streams over the platform's handle files, for the drop
// files and the request file. They open read only with deny-none sharing, as a
// C runtime stream would, and in text mode turn CR LF into LF (a CR not
// followed by LF stays).
#include <wendlow/platform.h>

#include <cstring>

namespace wendlow {

namespace {

// Makes sure the buffer holds a byte not yet taken; false at the end of the
// file or on a read error, which ends the stream for good.
bool fill(Stream *s)
{
    if (s->pos < s->len)
        return true;
    if (s->eof)
        return false;
    int64_t n = platform->read(s->h, s->buf, sizeof s->buf);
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
int nextbyte(Stream *s)
{
    return fill(s) ? s->buf[s->pos++] : -1;
}

int peekbyte(Stream *s)
{
    int c = nextbyte(s);
    if (c >= 0)
        s->pos--;
    return c;
}

}  // namespace

bool sopen(Stream *s, const char *path, bool text)
{
    s->h = platform->open(path, OF_READ | OF_DENYNONE | OF_BINARY);
    s->text = text;
    s->eof = false;
    s->failed = false;
    s->pos = s->len = 0;
    return s->h >= 0;
}

bool sgets(char *buf, int n, Stream *s)
{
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

bool sread(void *buf, size_t len, Stream *s)
{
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

void sclose(Stream *s)
{
    if (s->h >= 0)
        platform->close(s->h);
    s->h = -1;
}

}  // namespace wendlow
