// The console output stream: one ordered stream for everything written to
// standard output, in DOS text mode (each LF goes out as CR LF, a CR as it is).
// It is buffered, because the caller's connection is usually a socket or a
// pipe where one write per byte would cost a system call each; the buffer is
// flushed when full, before every wait (the kit's waits, kit/wait, call
// conflush before they look for a key or sleep) and at exit. The abort drops
// it.
#include <wendlow/platform.h>

#include <cstdio>
#include <cstring>

namespace wendlow {

namespace {
char outbuf[4096];
size_t outlen = 0;
}  // namespace

void conflush(void)
{
    if (outlen > 0) {
        size_t n = outlen;
        outlen = 0;
        platform->conwrite(outbuf, n);
    }
}

void condrop(void)
{
    outlen = 0;
}

void conputc(int ch)
{
    if (outlen + 2 > sizeof outbuf)
        conflush();
    if (ch == '\n')
        outbuf[outlen++] = '\r';
    outbuf[outlen++] = static_cast<char>(ch);
}

// The buffer is flushed before the same byte as with conputc: it takes
// bytes while two places are left (an LF needs two).
size_t conputrun(const char *s, size_t n)
{
    if (n == 0)
        return 0;
    if (outlen + 2 > sizeof outbuf || s[0] == '\n') {
        conputc(static_cast<unsigned char>(s[0]));
        return 1;
    }
    size_t k = sizeof outbuf - 1 - outlen;
    if (n < k)
        k = n;
    const void *lf = memchr(s, '\n', k);
    if (lf)
        k = static_cast<size_t>(static_cast<const char *>(lf) - s);
    memcpy(outbuf + outlen, s, k);
    outlen += k;
    return k;
}

void conputs(const char *s)
{
    size_t n = strlen(s);
    while (n > 0) {
        size_t k = conputrun(s, n);
        s += k;
        n -= k;
    }
}

void convprintf(const char *fmt, va_list ap)
{
    char buf[2048];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    for (size_t i = 0; i < len;)
        i += conputrun(buf + i, len - i);
}

void conprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    convprintf(fmt, ap);
    va_end(ap);
}

void errputs(const char *s)
{
    platform->errwrite(s, strlen(s));
}

}  // namespace wendlow
