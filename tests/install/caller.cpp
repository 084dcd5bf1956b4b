// A caller on a socket, for the install check: runs a door with the caller's
// end of a connection, types keys to it and prints on standard output every
// byte the door sends, to the connection's end; ends with the door's exit
// code (or 128 + the signal that ended it).
//
//   caller pair KEYS DOOR [ARG...]     the door gets one end of a socket
//                                      pair as descriptor 5, as a host that
//                                      writes "2" and "5" on DOOR32.SYS's
//                                      first lines hands it over
//   caller connect KEYS DOOR [ARG...]  the caller waits on a free port of
//                                      the loopback address, and the door is
//                                      run as DOOR --connect 127.0.0.1:PORT
//                                      ARG...
//
// KEYS go to the door at once, each "\r" in them a CR. The door's standard
// input and output are /dev/null, as such hosts leave them; its standard
// error is the caller's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int HANDED = 5;  // the descriptor the door gets in pair mode

int fail(const char *what)
{
    fprintf(stderr, "caller: %s: %s\n", what, strerror(errno));
    return 120;
}

std::string keysof(const char *text)
{
    std::string keys;
    for (const char *p = text; *p; p++) {
        if (p[0] == '\\' && p[1] == 'r') {
            keys += '\r';
            p++;
        } else {
            keys += *p;
        }
    }
    return keys;
}

// In the door's process: fd as the caller's end (moved to HANDED when asked),
// standard input and output on /dev/null, then the door.
[[noreturn]] void rundoor(int fd, bool tohanded, std::vector<char *> argv)
{
    if (tohanded && fd != HANDED) {
        dup2(fd, HANDED);
        close(fd);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || (strcmp(argv[1], "pair") != 0 && strcmp(argv[1], "connect") != 0)) {
        fprintf(stderr, "usage: caller pair|connect KEYS DOOR [ARG...]\n");
        return 120;
    }
    bool pair = strcmp(argv[1], "pair") == 0;
    std::string keys = keysof(argv[2]);
    std::vector<char *> doorargv(argv + 3, argv + argc);
    int sock = -1;
    pid_t pid;
    if (pair) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            return fail("socketpair");
        pid = fork();
        if (pid == 0) {
            close(sv[0]);
            rundoor(sv[1], true, doorargv);
        }
        close(sv[1]);
        sock = sv[0];
    } else {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        struct timeval wait = {30, 0};  // for a door that never connects
        setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return fail("listen");
        std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        doorargv.insert(doorargv.begin() + 1, {const_cast<char *>("--connect"), &address[0]});
        pid = fork();
        if (pid == 0) {
            close(listener);
            rundoor(-1, false, doorargv);
        }
        do
            sock = accept(listener, nullptr, nullptr);
        while (sock < 0 && errno == EINTR);
        close(listener);
        if (sock < 0) {
            kill(pid, SIGKILL);
            return fail("accept");
        }
    }
    if (pid < 0)
        return fail("fork");
    // A door that neither ends nor writes for so long is stuck: it is ended.
    struct timeval limit = {30, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (send(sock, keys.data(), keys.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(keys.size()))
        return fail("send");
    char buf[4096];
    for (;;) {
        ssize_t n = read(sock, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            kill(pid, SIGKILL);
        if (n <= 0)
            break;
        fwrite(buf, 1, static_cast<size_t>(n), stdout);
    }
    fflush(stdout);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
