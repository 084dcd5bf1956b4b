// The caller on a connection other than standard input and output: a socket
// handed over, raw or telnet, and one the door connects to itself. Each case
// runs in a child process (the start belongs to the whole process), which
// writes what it saw to a pipe; the parent compares it whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace std::string_literals;

namespace {

#define IAC "\xff"

// What the child sends the parent.
int reportfd = -1;

void report(const std::string &s)
{
    if (write(reportfd, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
        _exit(9);
}

struct Child {
    int status;
    std::string said;
};

Child runreported(const std::function<void()> &fn)
{
    int p[2];
    if (pipe(p) != 0)
        return {-1, ""};
    reportfd = p[1];
    int status = inchild([&] {
        close(p[0]);
        fn();
    });
    close(p[1]);
    std::string said;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        said.append(buf, static_cast<size_t>(n));
    close(p[0]);
    return {status, said};
}

// Everything the other end holds now, without waiting.
std::string drainfd(int fd)
{
    std::string s;
    char buf[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

void put(int fd, const std::string &s)
{
    if (write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
        _exit(8);
}

std::string hexkey(uint16_t k)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%04X ", k);
    return buf;
}

// Every key there is now, as hex.
std::string keysnow()
{
    std::string s;
    while (posix_keyhit())
        s += hexkey(posix_getkey());
    return s;
}

// A fresh layer on a fresh socket pair, the door's end handed over; the
// other end in *peer.
void handover(bool telnet, int *peer, bool nonblocking = false)
{
    posixreset();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || (nonblocking && fcntl(sv[0], F_SETFL, O_NONBLOCK) != 0) ||
        !platformsocket(sv[0], telnet))
        _exit(2);
    *peer = sv[1];
}

// A door's output with 0xFF in it and keys with 0xFF among them, over a
// socket handed over raw and one that speaks telnet: what the peer gets,
// and the keys the door reads, up to the end of the connection. On telnet
// the peer gets the door's requests first, then the door's bytes with 0xFF
// doubled, then the refusal of its own request; its commands never reach the
// keys. Standard output gets nothing. For a UTF-8 terminal the character
// set's stage stands above telnet's: the PC character 0xFF goes out as its
// UTF-8 form, which holds no 0xFF, and IAC IAC typed is the PC character
// 0xFF, as a byte that begins no UTF-8 character is. A socket the host left
// non-blocking works the same.
TEST(Connection, DoorOverAHandedOverSocket)
{
    const std::string requests = IAC "\xfb\x01" IAC "\xfb\x03" IAC "\xfd\x03" IAC "\xfb\x00"s IAC "\xfd\x00"s IAC
                                     "\xfd\x1f";
    struct Case {
        const char *name;
        bool telnet, utf8, nonblocking;
        std::string typed, said;
    } cases[] = {
        {"raw", false, false, false,
         "x\xff"
         "y\r\n",
         "a\xff"
         "b\r\n"
         "0078 00FF 0079 000D 000A |"},
        {"telnet", true, false, false,
         IAC "\xfd\x01" IAC "\xfb\x1f"
             "x" IAC IAC "y\r\n" IAC "\xf1" IAC "\xfd\x18"
             "z\r\0"s,
         requests + "a" IAC IAC "b\r\n" IAC "\xfc\x18"
                    "0078 00FF 0079 000D 007A 000D |"},
        {"telnet, UTF-8", true, true, false, "x" IAC IAC "\xc3\xa9\r\n",
         requests + "a\xc2\xa0"
                    "b\r\n"
                    "0078 00FF 0082 000D |"},
        {"telnet, non-blocking", true, false, true, "x" IAC IAC "\r\n",
         requests + "a" IAC IAC "b\r\n"
                    "0078 00FF 000D |"},
        {"raw, non-blocking", false, false, true, "x\xff",
         "a\xff"
         "b\r\n"
         "0078 00FF |"},
    };
    for (const auto &c : cases) {
        Child r = runreported([&c] {
            StdPipe out(STDOUT_FILENO);
            int peer;
            handover(c.telnet, &peer, c.nonblocking);
            if (c.utf8)
                posix_charset(CS_UTF8);
            posix_conwrite(
                "a\xff"
                "b\r\n",
                5);
            put(peer, c.typed);
            shutdown(peer, SHUT_WR);
            std::string keys;
            while (posix_linestatus(0) != 0 || posix_keyhit()) {
                keys += keysnow();
                posix_keysleep(posix_now() + 5);
            }
            report(drainfd(peer) + keys + "|" + out.drain());
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.said, c.said) << c.name;
    }
}

// Output on telnet goes out in pieces, each byte growing to up to three (a
// NUL owed to a CR before it, and a 0xFF doubled): a piece never takes a
// byte that would not fit whole, wherever its end falls.
TEST(Connection, TelnetOutputAcrossPieces)
{
    const std::string requests = IAC "\xfb\x01" IAC "\xfb\x03" IAC "\xfd\x03" IAC "\xfb\x00"s IAC "\xfd\x00"s IAC
                                     "\xfd\x1f";
    Child r = runreported([&requests] {
        int peer;
        handover(true, &peer);
        std::string text = "x", sent = requests + "x";
        for (int i = 0; i < 1500; i++) {
            text += "\r\xff";
            sent += "\r\0" IAC IAC ""s;
        }
        posix_conwrite(text.data(), text.size());
        std::string got = drainfd(peer);
        report(got == sent ? "same" : "differs, " + std::to_string(got.size()) + " bytes");
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.said, "same");
}

// The client's bytes cut into two reads at every place: the same keys, the
// same answer, the same window, wherever the cut falls.
TEST(Connection, TelnetSplitAtEveryByte)
{
    const std::string typed = "a" IAC "\xfd\x18" IAC IAC IAC "\xfa\x1f\x00"s IAC IAC "\x00\x19"s IAC
                              "\xf0"
                              "\r\0b\r\nc"s IAC
                              "\xf6"
                              "d\r";
    Child r = runreported([&typed] {
        for (size_t cut = 0; cut <= typed.size(); cut++) {
            int peer;
            handover(true, &peer);
            drainfd(peer);  // the door's requests
            put(peer, typed.substr(0, cut));
            std::string keys = keysnow();
            put(peer, typed.substr(cut));
            keys += keysnow();
            const TelnetCodec *t = connectioncodec();
            char size[32];
            snprintf(size, sizeof size, "%ux%u", t->cols, t->rows);
            report(keys + "/" + drainfd(peer) + "/" + size + "\n");
            close(peer);
        }
    });
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (size_t cut = 0; cut <= typed.size(); cut++)
        expected += "0061 00FF 000D 0062 000D 0063 0064 000D /" IAC "\xfc\x18/255x25\n";
    EXPECT_EQ(r.said, expected);
}

int listener(uint16_t *port)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        _exit(7);
    *port = ntohs(a.sin_port);
    return l;
}

// The door connects to a host that waits on the loopback address, and talks
// to it; a reset from the host is a lost carrier.
TEST(Connection, ConnectsToAWaitingHost)
{
    Child r = runreported([] {
        uint16_t port;
        int l = listener(&port);
        std::string address = "127.0.0.1:" + std::to_string(port);
        if (!platformconnect(address.c_str(), false))
            _exit(2);
        int host = accept(l, nullptr, nullptr);
        posix_conwrite("hello\xff", 6);
        put(host, "k");
        std::string keys;
        while (keys.empty())
            keys = keysnow();
        struct linger reset = {1, 0};
        setsockopt(host, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        std::string got = drainfd(host);
        close(host);
        for (int i = 0; i < 3 && posix_linestatus(0) != 0; i++) {
            posix_keysleep(posix_now() + 5);
            keysnow();
        }
        report(got + keys);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.said,
              "hello\xff"
              "006B ");
}

// The wait for a host to answer the connection: a signal in it waits on,
// a wait or an answer that fails is one message naming its error.
TEST(Connection, ConnectWaitsThroughFaults)
{
    uint16_t port;
    int l = listener(&port);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char *name;
        const char *call;
        int err;
        std::string said;
    } cases[] = {
        {"a signal in the wait", "ppoll", EINTR, "ok: "},
        {"the wait fails", "ppoll", ENOMEM, "no: Can't connect to " + address + ": Cannot allocate memory\n"},
        {"the answer cannot be read", "getsockopt", EBADF,
         "no: Can't connect to " + address + ": Bad file descriptor\n"},
    };
    for (const auto &c : cases) {
        Child r = runreported([&] {
            StdPipe err(STDERR_FILENO);
            posixreset();
            faultfail(c.call, 1, c.err);
            bool ok = platformconnect(address.c_str(), false);
            faultclear();
            std::string said = (ok ? "ok: " : "no: ") + err.drain();
            err.restore();
            report(said);
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.said, c.said) << c.name;
        int host = accept4(l, nullptr, nullptr, SOCK_NONBLOCK);  // what the case left waiting, if any
        if (host >= 0)
            close(host);
    }
    close(l);
}

// What cannot be the caller's connection, each with one message on
// standard error.
TEST(Connection, RefusedConnections)
{
    Child r = runreported([] {
        StdPipe err(STDERR_FILENO);
        int p[2], d[2];
        if (pipe(p) != 0 || socketpair(AF_UNIX, SOCK_DGRAM, 0, d) != 0)
            _exit(2);
        int unconnected = socket(AF_INET, SOCK_STREAM, 0);
        uint16_t port;
        int l = listener(&port);
        close(l);  // nobody waits there now
        std::string refused = "127.0.0.1:" + std::to_string(port);
        std::string said;
        auto tryit = [&](bool ok) {
            said += ok ? "ok: " : "no: ";
            said += err.drain();
        };
        tryit(platformsocket(p[0], false));
        tryit(platformsocket(d[0], true));
        tryit(platformsocket(unconnected, false));
        tryit(platformsocket(99, false));
        tryit(platformconnect(refused.c_str(), false));
        tryit(platformconnect("127.0.0.1", false));
        tryit(platformconnect(":23", false));
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            _exit(2);
        faultfail("getpeername", 1, ENOTCONN);
        tryit(platformsocket(sv[0], false));
        faultfail("socket", 1, EMFILE);
        tryit(platformconnect("127.0.0.1:23", false));
        faultfail("connect", 1, ENETUNREACH);
        tryit(platformconnect("127.0.0.1:23", false));
        faultclear();
        err.restore();
        report(said + "|" + std::to_string(port) + "|" + std::to_string(p[0]) + " " + std::to_string(d[0]) + " " +
               std::to_string(unconnected) + " " + std::to_string(sv[0]));
    });
    ASSERT_EQ(r.status, 0);
    // The descriptors and the port are the child's: taken from its report.
    std::string tail = r.said.substr(r.said.find('|'));
    unsigned port = 0;
    int pd = 0, dd = 0, ud = 0, sd = 0;
    ASSERT_EQ(sscanf(tail.c_str(), "|%u|%d %d %d %d", &port, &pd, &dd, &ud, &sd), 5);
    std::string p = std::to_string(port);
    EXPECT_EQ(r.said.substr(0, r.said.find('|')), "no: Descriptor " + std::to_string(pd) +
                                                      " is not a connected stream socket\n"
                                                      "no: Descriptor " +
                                                      std::to_string(dd) +
                                                      " is not a connected stream socket\n"
                                                      "no: Descriptor " +
                                                      std::to_string(ud) +
                                                      " is not a connected stream socket\n"
                                                      "no: Descriptor 99 is not a connected stream socket\n"
                                                      "no: Can't connect to 127.0.0.1:" +
                                                      p +
                                                      ": Connection refused\n"
                                                      "no: Can't connect to 127.0.0.1: not an address HOST:PORT\n"
                                                      "no: Can't connect to :23: not an address HOST:PORT\n"
                                                      "no: Descriptor " +
                                                      std::to_string(sd) +
                                                      " is not a connected stream socket\n"
                                                      "no: Can't connect to 127.0.0.1:23: Too many open files\n"
                                                      "no: Can't connect to 127.0.0.1:23: Network is unreachable\n");
}

// The carrier over a handed-over socket: the peer closes, a read or write
// fails (a reset), the peer stops reading, a hang-up. Each is the carrier
// lost; an output that is gone is dropped from then on, while one that still
// takes bytes (the input ended, a hang-up) goes on being written, as on
// standard output.
TEST(Connection, CarrierOverASocket)
{
    struct Case {
        const char *name;
        std::function<void(int peer)> cut;
        const char *said;
    } cases[] = {
        {"the peer closes", [](int peer) { close(peer); }, "lost"},
        {"a reset on the read",
         [](int peer) {
             put(peer, "k");
             faultfail("read", 1, ECONNRESET);
         },
         "lost and still written"},
        {"a reset on the write",
         [](int) {
             faultfail("write", 1, ECONNRESET);
             posix_conwrite("x", 1);
         },
         "lost"},
        {"the peer stops reading",
         [](int) {
             posix_outlimit(1);
             std::string t(4096, 'x');
             for (int i = 0; i < 1000 && !outputgone(); i++)
                 posix_conwrite(t.data(), t.size());
         },
         "lost"},
        {"a hang-up", [](int) { raise(SIGHUP); }, "lost and still written"},
    };
    for (const auto &c : cases) {
        Child r = runreported([&c] {
            int peer;
            handover(false, &peer);
            c.cut(peer);
            int sleeps = 0;
            while (posix_linestatus(0) != 0 && sleeps++ < 3) {
                posix_keyhit();
                posix_keysleep(posix_now() + 2);
            }
            faultclear();
            long before = faultcalls("write");
            posix_conwrite("y", 1);
            report(std::string(posix_linestatus(0) == 0 ? "lost" : "present") +
                   (faultcalls("write") == before ? "" : " and still written"));
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.said, c.said) << c.name;
    }
}

// The key sleep watches the connection, not standard input: a byte waiting
// on standard input neither ends it nor is a key; one on the connection is.
TEST(Connection, KeySleepWatchesTheConnection)
{
    Child r = runreported([] {
        StdPipe in(STDIN_FILENO);
        in.put("s");
        int peer;
        handover(false, &peer);
        vclockinstall(100 * SEC);
        posix_keysleep(101);
        std::string said = std::to_string(vclock.real / SEC) + " " + keysnow();
        put(peer, "c");
        posix_keysleep(200);
        said += std::to_string(vclock.real / SEC) + " " + keysnow();
        report(said);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.said, "101 101 0063 ");
}

}  // namespace

namespace {

// In a child: a new session on a pseudo-terminal of 100 columns by 40
// rows, on standard input and output (its SIGWINCH comes to the child); its
// master.
int ownterminal()
{
    struct winsize w = {};
    w.ws_col = 100;
    w.ws_row = 40;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ioctl(master, TIOCSWINSZ, &w) != 0 ||
        setsid() < 0)
        _exit(2);
    int slave = open(ptsname(master), O_RDWR);
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0)
        _exit(2);
    return master;
}

// The caller's window as the connection knows it: a terminal's size, and
// again at SIGWINCH, which also ends a key sleep, standard input's where
// standard output is none; the client's NAWS on telnet, at the start and
// later; nothing on a raw socket.
TEST(Connection, WindowFromEachSource)
{
    Child r = runreported([] {
        int master = ownterminal();
        struct winsize w = {};
        auto window = [] {
            uint16_t cols, rows;
            uint32_t n = posix_window(&cols, &rows);
            return std::to_string(cols) + "x" + std::to_string(rows) + "#" + std::to_string(n) + " ";
        };
        std::string said = window();
        vclockinstall(100 * SEC);
        posix_keysleep(101);
        w.ws_col = 132;
        w.ws_row = 50;
        ioctl(master, TIOCSWINSZ, &w);  // SIGWINCH, handled before the call returns
        posix_keysleep(200);            // ends at once
        said += std::to_string(vclock.real / SEC) + " " + window();
        faultfail("ioctl", 1, ENOTTY);  // standard output is no terminal: standard input's size
        said += window();
        faultfail("ioctl", 1, ENOTTY, true);  // neither is
        said += window();
        faultclear();

        int peer;
        handover(true, &peer);
        said += window();
        put(peer, IAC "\xfb\x1f" IAC "\xfa\x1f\x00\x50\x00\x19"s IAC "\xf0");
        keysnow();
        said += window();
        put(peer, IAC "\xfa\x1f\x00\x28\x00\x10"s IAC "\xf0");
        keysnow();
        said += window();
        handover(false, &peer);
        said += window();
        report(said);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.said, "100x40#0 101 132x50#1 132x50#1 0x0#1 0x0#0 80x25#1 40x16#2 0x0#0 ");
}

// The clock, with a SIGWINCH at its next reading when resizeonclock is set.
int (*clockbefore)(clockid_t, struct timespec *) = nullptr;
bool resizeonclock = false;

int resizingclock(clockid_t clock, struct timespec *ts)
{
    int r = clockbefore(clock, ts);
    if (resizeonclock) {
        resizeonclock = false;
        raise(SIGWINCH);
    }
    return r;
}

// A resize that comes as the key sleep is about to begin (after it looked
// for one, before it waits) still ends it at once.
TEST(Connection, ResizeJustBeforeTheKeySleep)
{
    Child r = runreported([] {
        ownterminal();
        uint16_t cols, rows;
        uint32_t before = posix_window(&cols, &rows);
        vclockinstall(100 * SEC);
        clockbefore = sys.clock_gettime;
        sys.clock_gettime = resizingclock;
        resizeonclock = true;  // the key sleep's reading of the clock for its wait
        posix_keysleep(200);
        std::string said = std::to_string(vclock.real / SEC) + " " +
                           std::to_string(posix_window(&cols, &rows) - before);
        sys.clock_gettime = clockbefore;
        report(said);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.said, "100 1");
}

}  // namespace
