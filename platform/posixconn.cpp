// The caller's connection on POSIX: which descriptor the keyboard reads and
// the console writes, and whether it speaks telnet.
//
// By default the caller is on standard input and output, as the host left
// them (a pty, a pipe or a socket), raw. A host may instead hand the door a
// socket (platformsocket), or the door connects to a host that waits for it
// (platformconnect): the keyboard and the console then read and write that
// one descriptor, with everything they do on standard input and output (the
// carrier, the stalled reader, non-blocking descriptors, the character set),
// and standard input and output stay as the host left them; a terminal there
// is given back its own mode, since the caller is not on it.
//
// Telnet is the lowest stage of the console (telnet.h): bytes read pass the
// codec before the character set and the key decoder see them, and what the
// codec answers goes out at once, as it is; the console's output has every
// 0xFF doubled. On standard input and output it is never on.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix.h"
#include "platform/telnet.h"

namespace wendlow {

namespace {

bool telneton = false;
TelnetCodec codec = {};

// SIGWINCH: the terminal's window changed. The handler counts, and ends a
// key sleep (wakeups) so that a door learns of it at its key read; it
// restarts what it interrupts, since nothing else need act on it.
volatile sig_atomic_t resizes = 0;
bool resizewatched = false;

void onsigwinch(int)
{
    resizes = resizes + 1;
    wakeups = wakeups + 1;
}

void watchresizes()
{
    if (resizewatched)
        return;
    resizewatched = true;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsigwinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sys.sigaction(SIGWINCH, &sa, nullptr);
    unblocksignal(SIGWINCH);
}

// The size of the terminal on fd; false when fd is no terminal.
bool terminalsize(int fd, uint16_t *cols, uint16_t *rows)
{
    struct winsize w;
    memset(&w, 0, sizeof w);
    if (sys.ioctl(fd, TIOCGWINSZ, &w) != 0)
        return false;
    *cols = w.ws_col;
    *rows = w.ws_row;
    return true;
}

// Sends what the codec has to send, as it is.
void sendreplies()
{
    if (codec.replylen > 0) {
        conwritecommand(reinterpret_cast<const char *>(codec.reply), codec.replylen);
        codec.replylen = 0;
    }
}

// The caller from now on on fd, raw or telnet.
void useconnection(int fd, bool telnet)
{
    leaveterminal();
    keyboardconnection(fd);
    consoleconnection(fd);
    telneton = telnet;
    tnreset(&codec);
    if (telnet) {
        tnstart(&codec);
        sendreplies();
    }
}

bool connectedstream(int fd)
{
    struct stat st;
    int type = 0;
    socklen_t len = sizeof type;
    struct sockaddr_storage peer;
    socklen_t peerlen = sizeof peer;
    return fd >= 0 && sys.fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
           sys.getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM &&
           sys.getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &peerlen) == 0;
}

// Splits HOST:PORT (the host may be [an IPv6 address]) into host and port.
bool splitaddress(const char *address, char *host, size_t hostlen, const char **port)
{
    const char *colon = strrchr(address, ':');
    if (!colon || colon == address || colon[1] == '\0')
        return false;
    const char *start = address;
    size_t len = static_cast<size_t>(colon - address);
    if (address[0] == '[') {
        if (len < 3 || address[len - 1] != ']')
            return false;
        start++;
        len -= 2;
    }
    if (len >= hostlen)
        return false;
    memcpy(host, start, len);
    host[len] = '\0';
    *port = colon + 1;
    return true;
}

constexpr int64_t CONNECTNS = 10 * 1000000000LL;  // the wait for a host to answer

// Connects a non-blocking stream socket to one address: the descriptor, or
// -1 with errno.
int connectto(const struct addrinfo *a)
{
    int fd = sys.socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0)
        return -1;
    if (sys.connect(fd, a->ai_addr, a->ai_addrlen) == 0)
        return fd;
    int err = errno;
    if (err == EINPROGRESS || err == EINTR) {
        int64_t end = monons() + CONNECTNS;
        err = ETIMEDOUT;
        for (;;) {
            struct pollfd p = {fd, POLLOUT, 0};
            int64_t left = end - monons();
            struct timespec ts = nstots(left > 0 ? left : 0);
            int r = sys.ppoll(&p, 1, &ts, nullptr);
            if (r < 0 && errno == EINTR && !hangup)
                continue;
            if (r > 0) {
                socklen_t len = sizeof err;
                if (sys.getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                if (err == 0)
                    return fd;
            } else if (r < 0) {
                err = errno;
            }
            break;
        }
    }
    sys.close(fd);
    errno = err;
    return -1;
}

}  // namespace

bool platformsocket(int fd, bool telnet)
{
    platformstart();
    if (!connectedstream(fd)) {
        errorf("Descriptor %d is not a connected stream socket\n", fd);
        return false;
    }
    useconnection(fd, telnet);
    return true;
}

bool platformconnect(const char *address, bool telnet)
{
    platformstart();
    char host[256];
    const char *port = nullptr;
    if (!splitaddress(address, host, sizeof host, &port)) {
        errorf("Can't connect to %.300s: not an address HOST:PORT\n", address);
        return false;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo *found = nullptr;
    int rc = sys.getaddrinfo(host, port, &hints, &found);
    if (rc != 0) {
        errorf("Can't connect to %.300s: %s\n", address, rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
        return false;
    }
    int fd = -1, err = ECONNREFUSED;
    for (const struct addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = connectto(a);
        if (fd < 0)
            err = errno;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        errorf("Can't connect to %.300s: %s\n", address, strerror(err));
        return false;
    }
    useconnection(fd, telnet);
    return true;
}

size_t connectioninput(unsigned char *buf, size_t len)
{
    if (!telneton)
        return len;
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        int d = tnfeed(&codec, buf[i]);
        if (d != TN_NODATA)
            buf[n++] = static_cast<unsigned char>(d);
    }
    sendreplies();
    return n;
}

size_t connectionoutput(const char *buf, size_t len, char *out, size_t room, size_t *used)
{
    size_t n = 0, i = 0;
    for (; i < len && n + 3 <= room; i++)
        n += tnescape(&codec, static_cast<uint8_t>(buf[i]), reinterpret_cast<uint8_t *>(out) + n);
    *used = i;
    return n;
}

uint32_t posix_window(uint16_t *cols, uint16_t *rows)
{
    *cols = *rows = 0;
    if (telneton) {
        *cols = codec.cols;
        *rows = codec.rows;
        return codec.sizes;
    }
    if (consolefd() != STDOUT_FILENO)
        return 0;  // a raw socket tells no window
    watchresizes();
    if (!terminalsize(STDOUT_FILENO, cols, rows))
        terminalsize(STDIN_FILENO, cols, rows);
    return static_cast<uint32_t>(resizes);
}

bool connectiontelnet(void)
{
    return telneton;
}

const TelnetCodec *connectioncodec(void)
{
    return telneton ? &codec : nullptr;
}

void posixconnreset(void)
{
    resizes = 0;
    telneton = false;
    tnreset(&codec);
}

}  // namespace wendlow
