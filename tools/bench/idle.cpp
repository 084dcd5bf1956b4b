// What a door costs while it waits for a key, and how fast it takes one.
//
// Lays out a throw-away BBS tree with a two-row screen, so that every line
// feed of the banner brings the "[Hit a key]" pause, and runs the door on it
// with standard input a pipe that stays open:
//
//   idle      at the first pause, the CPU time the door uses over --secs
//             seconds (/proc/<pid>/schedstat, nanoseconds on the CPU) and its
//             wake-ups (voluntary context switches, /proc/<pid>/status);
//             then the same after its standard input is closed (a local
//             session goes on waiting after the end of input).
//   latency   at every pause of --runs further runs, the time from a key
//             written to the pipe to the erase of the prompt ("\b \b")
//             arriving on the door's standard output; median and spread for
//             each pause. The erase leaves with the next flush, that is at
//             the next wait for a key or at the exit. After the first two
//             pauses the next wait is the next pause, one line of the banner
//             on, so their delay is the time the door takes to take a key;
//             after a later pause it also holds the work up to the next wait
//             or the exit (the request scan, the short message it leaves).
//
// Usage: idle [--door build/wendlow] [--secs 10] [--runs 40]
// Not a test: it takes as long as it is told and asserts nothing; it prints
// its figures and the targets next to them.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const std::string PROMPT = "[Hit a key] ";

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void put(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        perror(path.c_str());
        exit(2);
    }
    fclose(f);
}

int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
    remove(p);
    return 0;
}

// The tree: node1/XTRN.DAT, ctrl/NODE.DAB (four free nodes), data/USER/NAME.DAT.
std::string maketree()
{
    char tmpl[] = "/tmp/wendlow-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        exit(2);
    }
    std::string root = tmpl;
    for (const char *d : {"/node1", "/ctrl", "/data", "/data/USER", "/data/MSGS"})
        mkdir((root + d).c_str(), 0777);
    const std::vector<std::string> lines = {
        "Bench Caller", "Bench", "The Sysop", "Chat Guest", root + "/ctrl/", root + "/data/",
        "4", "1", "3600", "Y", "2" /* screen rows */, "0", "50", "0", "ABCDEFGH", "X", "1",
        "MM/DD/YY", "0" /* local session */, "38400", "3F8", "4", "N", "N",
        "", "", "", "", "", "", "0", "0",
        "", "", "", "", "", "", "", "", "", "", "0", "",
    };
    std::string xtrn;
    for (const auto &l : lines)
        xtrn += l + "\r\n";
    put(root + "/node1/XTRN.DAT", xtrn);
    put(root + "/ctrl/NODE.DAB", std::string(4 * 15, '\0'));
    std::string name = "Bench Caller";
    name += '\x03';
    name.resize(25, ' ');
    put(root + "/data/USER/NAME.DAT", name + "\r\n");
    return root;
}

struct Door {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string text;  // its standard output so far
};

Door start(const std::string &door, const std::string &root)
{
    int in[2], out[2];
    if (pipe(in) < 0 || pipe(out) < 0) {
        perror("pipe");
        exit(2);
    }
    Door d;
    d.pid = fork();
    if (d.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (int fd : {in[0], in[1], out[0], out[1], null})
            close(fd);
        std::string node = root + "/node1/";
        if (chdir(node.c_str()) < 0)
            _exit(127);
        setenv("SBBSNODE", node.c_str(), 1);
        execl(door.c_str(), door.c_str(), "1", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    d.in = in[1];
    d.out = out[0];
    return d;
}

// Reads until text holds what from position from on; false on timeout or end.
bool readuntil(Door &d, const std::string &what, size_t from, double timeout)
{
    double deadline = now() + timeout;
    while (d.text.find(what, from) == std::string::npos) {
        double left = deadline - now();
        if (left <= 0 || d.out < 0)
            return false;
        struct pollfd p = {d.out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(d.out, buf, sizeof buf);
        if (n <= 0) {
            close(d.out);
            d.out = -1;
            return d.text.find(what, from) != std::string::npos;
        }
        d.text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void finish(Door &d)
{
    if (d.in >= 0)
        close(d.in);
    if (d.out >= 0)
        close(d.out);
    kill(d.pid, SIGKILL);
    waitpid(d.pid, nullptr, 0);
}

struct Usage {
    double cpu = 0;  // seconds on the CPU
    long voluntary = 0, involuntary = 0;
};

Usage usage(pid_t pid)
{
    Usage u;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    if (FILE *f = fopen(path, "r")) {
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1)
            u.cpu = ns / 1e9;
        fclose(f);
    }
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    if (FILE *f = fopen(path, "r")) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            sscanf(line, "voluntary_ctxt_switches: %ld", &u.voluntary);
            sscanf(line, "nonvoluntary_ctxt_switches: %ld", &u.involuntary);
        }
        fclose(f);
    }
    return u;
}

void measureidle(pid_t pid, double secs, const char *what)
{
    Usage a = usage(pid);
    double t0 = now();
    struct timespec ts = {static_cast<time_t>(secs), static_cast<long>((secs - static_cast<long>(secs)) * 1e9)};
    nanosleep(&ts, nullptr);
    Usage b = usage(pid);
    double dt = now() - t0;
    printf("idle %-26s %.1f s: CPU %.4f %% of one core (%.3f ms), %.1f wake-ups/s "
           "(%ld voluntary, %ld involuntary switches)\n",
           what, dt, 100 * (b.cpu - a.cpu) / dt, 1000 * (b.cpu - a.cpu), (b.voluntary - a.voluntary) / dt,
           b.voluntary - a.voluntary, b.involuntary - a.involuntary);
}

std::string firstline(const char *path, const char *key)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return "?";
    char line[512];
    std::string r = "?";
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, strlen(key)) == 0) {
            const char *p = strchr(line, ':');
            r = p ? p + 2 : line;
            r.erase(r.find_last_not_of("\r\n") + 1);
            break;
        }
    }
    fclose(f);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string door = "build/wendlow";
    double secs = 10;
    int runs = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--door")
            door = argv[i + 1];
        else if (a == "--secs")
            secs = atof(argv[i + 1]);
        else if (a == "--runs")
            runs = atoi(argv[i + 1]);
    }
    char *full = realpath(door.c_str(), nullptr);  // the door runs in its node directory
    if (!full || access(full, X_OK) != 0) {
        fprintf(stderr, "idle: %s is not there; build it first (make build)\n", door.c_str());
        return 2;
    }
    door = full;
    free(full);
    signal(SIGPIPE, SIG_IGN);
    printf("machine: %ld processors, %s\n", sysconf(_SC_NPROCESSORS_ONLN),
           firstline("/proc/cpuinfo", "model name").c_str());
    std::string root = maketree();

    // Idle at the first pause, with the pipe open and then closed.
    {
        Door d = start(door, root);
        if (!readuntil(d, PROMPT, 0, 10)) {
            fprintf(stderr, "idle: no pause prompt from the door\n");
            finish(d);
            nftw(root.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
            return 1;
        }
        struct timespec settle = {0, 500000000};
        nanosleep(&settle, nullptr);
        measureidle(d.pid, secs, "at the pause, input open");
        close(d.in);
        d.in = -1;
        nanosleep(&settle, nullptr);
        measureidle(d.pid, secs, "after the end of input");
        finish(d);
    }

    // A key at every pause of every run: the time until the erase arrives.
    const std::string erase = [] {
        std::string s;
        for (int i = 0; i < 12; i++)
            s += "\b \b";
        return s;
    }();
    std::vector<std::vector<double>> delays;  // by pause, from the first
    for (int r = 0; r < runs; r++) {
        Door d = start(door, root);
        size_t from = 0;
        for (size_t pause = 0; readuntil(d, PROMPT, from, 10); pause++) {
            size_t at = d.text.find(PROMPT, from) + PROMPT.size();
            // Let the door settle into its wait, as a caller's key would find it.
            struct timespec gap = {0, 20000000};
            nanosleep(&gap, nullptr);
            double t0 = now();
            if (write(d.in, "x", 1) != 1)
                break;
            if (!readuntil(d, erase, at, 10))
                break;
            if (delays.size() <= pause)
                delays.resize(pause + 1);
            delays[pause].push_back(now() - t0);
            from = d.text.find(erase, at) + erase.size();
        }
        finish(d);
    }
    nftw(root.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
    if (delays.empty()) {
        fprintf(stderr, "idle: no key was taken\n");
        return 1;
    }
    auto report = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        printf("key to erase, %-16s %4zu keys: median %.3f ms, min %.3f ms, 90th %.3f ms, max %.3f ms\n", what, n,
               1000 * v[n / 2], 1000 * v[0], 1000 * v[n * 9 / 10], 1000 * v[n - 1]);
    };
    std::vector<double> taken;
    for (size_t i = 0; i < delays.size(); i++) {
        char what[32];
        snprintf(what, sizeof what, "pause %zu:", i + 1);
        report(what, delays[i]);
        if (i < 2)
            taken.insert(taken.end(), delays[i].begin(), delays[i].end());
    }
    report("pauses 1 and 2:", taken);
    printf("targets: CPU at most 0.02 %% of one core, at most 1 wake-up/s, a key taken within 1 ms\n");
    return 0;
}
