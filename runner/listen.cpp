// wendlow-run --listen: the caller over telnet, as most Linux hosts take
// one. The runner waits on a port for one caller, speaks telnet with it
// itself (platform/telnet.h: the door's requests, 0xFF doubled, commands
// swallowed) and runs the door on a pseudo-terminal, whose window follows
// the client's NAWS; the bytes pass between the two as they are otherwise.
//
// The caller's window, when the client tells it within a second of the
// connection, gives the drop file's rows. What the caller types in that
// second reaches the door when it starts. When the caller leaves, the door
// gets SIGHUP, as a host sends it; when the door ends, the caller's
// connection is closed after the door's last output.
//
// With --socket the runner negotiates in the same way, and waits in that
// second for the answers as well, then gives the door the socket itself and
// stays out of the way: the door speaks telnet (-H FD --telnet, or
// DOOR32.SYS and --telnet) or, with --raw, gets the bytes as they come (a
// new window size the client sends later among them, as a host that hands
// over a raw socket after its own negotiation gives them). A closed
// connection is the door's lost carrier then; the runner sends no SIGHUP.
// What the caller typed in that second is not passed on: the door reads
// the socket only from its start.
#include "runner/runner.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace wendlow::run {

namespace {

constexpr int NAWSWAITMS = 1000;

int64_t monoms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes buf whole to the caller's socket; false when it takes no more (a
// caller who left: no SIGPIPE).
bool sendall(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool sendreplies(Caller *c)
{
    bool ok = sendall(c->sock, reinterpret_cast<const char *>(c->codec.reply), c->codec.replylen);
    c->codec.replylen = 0;
    return ok;
}

void setwindow(const Caller &c)
{
    struct winsize w = {};
    w.ws_col = c.cols;
    w.ws_row = c.rows;
    ioctl(c.slave >= 0 ? c.slave : c.master, TIOCSWINSZ, &w);
}

// The caller's bytes through the codec: the data into *typed; a new window
// kept in c. False when the caller has left.
bool fromcaller(Caller *c, std::string *typed)
{
    char buf[4096];
    ssize_t n;
    do
        n = read(c->sock, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    uint32_t sizes = c->codec.sizes;
    for (ssize_t i = 0; i < n; i++) {
        int d = tnfeed(&c->codec, static_cast<uint8_t>(buf[i]));
        if (d != TN_NODATA)
            *typed += static_cast<char>(d);
    }
    if (c->codec.sizes != sizes && c->codec.cols > 0 && c->codec.rows > 0) {
        c->cols = c->codec.cols;
        c->rows = c->codec.rows;
        if (c->master >= 0)
            setwindow(*c);
    }
    return sendreplies(c);
}

// Whether a request of the start waits for its answer.
bool asking(const TelnetCodec &t)
{
    for (int i = 0; i < TN_OPTIONS; i++)
        if (t.us[i] == TQ_WANTYES || t.him[i] == TQ_WANTYES)
            return true;
    return false;
}

// The door's bytes to the caller, 0xFF doubled.
bool tocaller(Caller *c, const char *buf, size_t len)
{
    std::string out;
    out.reserve(len + len / 8);
    for (size_t i = 0; i < len; i++) {
        uint8_t e[3];
        size_t n = tnescape(&c->codec, static_cast<uint8_t>(buf[i]), e);
        out.append(reinterpret_cast<const char *>(e), n);
    }
    return sendall(c->sock, out.data(), out.size());
}

}  // namespace

bool parselisten(const std::string &text, std::string *address, std::string *port)
{
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
        atoi(p.c_str()) > 65535)
        return false;
    *address = host;
    *port = p;
    return true;
}

int listenon(const std::string &address, const std::string &port, std::string *where, std::string *error)
{
    struct addrinfo hints = {}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        *error = "cannot listen on " + address + ":" + port + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1, err = 0;
    for (struct addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        int on = 1;
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                        bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0)) {
            err = errno;
            close(fd);
            fd = -1;
        } else if (fd < 0) {
            err = errno;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        *error = "cannot listen on " + address + ":" + port + ": " + strerror(err);
        return -1;
    }
    struct sockaddr_storage sa;
    socklen_t len = sizeof sa;
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) == 0)
        getnameinfo(reinterpret_cast<struct sockaddr *>(&sa), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV);
    *where = strchr(host, ':') ? "[" + std::string(host) + "]:" + serv : std::string(host) + ":" + serv;
    return fd;
}

bool takecaller(int listener, Caller *c, std::string *error)
{
    do
        c->sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (c->sock < 0 && errno == EINTR);
    if (c->sock < 0) {
        *error = std::string("cannot take the caller: ") + strerror(errno);
        return false;
    }
    tnreset(&c->codec);
    tnstart(&c->codec);
    sendreplies(c);
    int64_t end = monoms() + NAWSWAITMS;
    while (c->codec.sizes == 0 || (c->handover && asking(c->codec))) {
        int64_t left = end - monoms();
        if (left <= 0)
            break;
        struct pollfd p = {c->sock, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !fromcaller(c, &c->typed))
            break;
    }
    return true;
}

bool openterminal(Caller *c, std::string *error)
{
    c->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *name = c->master >= 0 && grantpt(c->master) == 0 && unlockpt(c->master) == 0 ? ptsname(c->master)
                                                                                             : nullptr;
    if (name)
        c->slave = open(name, O_RDWR | O_NOCTTY);
    if (c->slave < 0) {
        *error = std::string("cannot open a terminal for the door: ") + strerror(errno);
        return false;
    }
    // Raw from the start, so that nothing the caller typed ahead is echoed
    // before the door makes it raw itself. The runner's end never blocks: a
    // door that reads no keys while the caller types must not stop the
    // runner from taking the door's output.
    fcntl(c->master, F_SETFL, fcntl(c->master, F_GETFL) | O_NONBLOCK);
    struct termios t;
    if (tcgetattr(c->slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(c->slave, TCSANOW, &t);
    }
    setwindow(*c);
    return true;
}

void doorterminal(const Caller &c)
{
    setsid();
    ioctl(c.slave, TIOCSCTTY, 0);
    dup2(c.slave, STDIN_FILENO);
    dup2(c.slave, STDOUT_FILENO);
    if (c.slave > STDERR_FILENO)
        close(c.slave);
}

void doorsocket(const Caller &c)
{
    fcntl(c.sock, F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (null > STDERR_FILENO)
            close(null);
    }
}

// The door's output goes to the caller as it comes; the caller's keys wait
// in `keys` until the door's terminal takes them, and the caller is not
// read while more than a buffer's worth wait.
int relay(Caller *c, int pid)
{
    constexpr size_t KEYSMAX = 4096;
    close(c->slave);
    c->slave = -1;
    std::string keys = c->typed;
    c->typed.clear();
    bool doorout = true, caller = true;
    int status = 0;
    auto callerleft = [&] {
        caller = false;
        kill(pid, SIGHUP);  // as a host does when the caller leaves
    };
    for (;;) {
        struct pollfd p[2];
        nfds_t n = 0;
        int at = -1, sockat = -1;
        if (doorout) {
            at = static_cast<int>(n);
            p[n++] = {c->master, static_cast<short>(POLLIN | (keys.empty() ? 0 : POLLOUT)), 0};
        }
        if (caller && keys.size() < KEYSMAX) {
            sockat = static_cast<int>(n);
            p[n++] = {c->sock, POLLIN, 0};
        }
        // The timeout only looks whether the door ended while something it
        // started still holds its terminal.
        int r = poll(p, n, 1000);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && at >= 0 && (p[at].revents & POLLOUT)) {
            ssize_t put = write(c->master, keys.data(), keys.size());
            if (put > 0)
                keys.erase(0, static_cast<size_t>(put));
        }
        if (r > 0 && at >= 0 && (p[at].revents & ~POLLOUT)) {
            char buf[4096];
            ssize_t got = read(c->master, buf, sizeof buf);
            if (got > 0) {
                if (caller && !tocaller(c, buf, static_cast<size_t>(got)))
                    callerleft();
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                doorout = false;  // EIO: the door and all it started closed the terminal
            }
        }
        if (r > 0 && sockat >= 0 && p[sockat].revents && !fromcaller(c, &keys))
            callerleft();
        int w = waitpid(pid, &status, doorout ? WNOHANG : 0);
        if (w == pid || (w < 0 && errno != EINTR))
            break;
    }
    // What the door wrote last, then the end of the connection.
    for (;;) {
        char buf[4096];
        ssize_t got = doorout && caller ? read(c->master, buf, sizeof buf) : 0;
        if (got <= 0 || !tocaller(c, buf, static_cast<size_t>(got)))
            break;
    }
    shutdown(c->sock, SHUT_RDWR);
    close(c->sock);
    close(c->master);
    c->sock = c->master = -1;
    return status;
}

}  // namespace wendlow::run
