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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>

using namespace wendlow::testing;

namespace {

const std::string PROMPT = "[Hit a key] ";

// The tree: a caller on a two-row screen in a local session, four free
// nodes, one name, and no request file, so that the run ends at a pause
// too.
void laytree(BbsTree &tree)
{
    tree.xtrn.uname = "Bench Caller";
    tree.xtrn.line2text = "Bench";
    tree.xtrn.screenrows = 2;
    tree.writextrn();
    tree.writenames({"Bench Caller"});
    tree.writenodes(std::vector<wendlow::NodeRecord>(4));
}

// The door at its first prompts: standard input a pipe that stays open.
std::unique_ptr<DoorProcess> start(const std::string &door, const BbsTree &tree)
{
    DoorOptions o;
    o.door = door;
    o.args = {"1"};
    o.closeinput = false;
    return std::make_unique<DoorProcess>(tree, o);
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
    double t0 = nowsecs();
    struct timespec ts = {static_cast<time_t>(secs), static_cast<long>((secs - static_cast<long>(secs)) * 1e9)};
    nanosleep(&ts, nullptr);
    Usage b = usage(pid);
    double dt = nowsecs() - t0;
    printf(
        "idle %-26s %.1f s: CPU %.4f %% of one core (%.3f ms), %.1f wake-ups/s "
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
    BbsTree tree;
    laytree(tree);

    // Idle at the first pause, with the pipe open and then closed.
    {
        std::unique_ptr<DoorProcess> d = start(door, tree);
        if (!d->waitfor(PROMPT, 10)) {
            fprintf(stderr, "idle: no pause prompt from the door\n");
            return 1;
        }
        struct timespec settle = {0, 500000000};
        nanosleep(&settle, nullptr);
        measureidle(d->pid, secs, "at the pause, input open");
        d->closeinput();
        nanosleep(&settle, nullptr);
        measureidle(d->pid, secs, "after the end of input");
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
        std::unique_ptr<DoorProcess> d = start(door, tree);
        size_t from = 0;
        for (size_t pause = 0; d->waitfor(PROMPT, 10, from); pause++) {
            size_t at = d->out.find(PROMPT, from) + PROMPT.size();
            // Let the door settle into its wait, as a caller's key would find it.
            struct timespec gap = {0, 20000000};
            nanosleep(&gap, nullptr);
            double t0 = nowsecs();
            if (d->infd < 0 || write(d->infd, "x", 1) != 1)
                break;
            if (!d->waitfor(erase, 10, at))
                break;
            if (delays.size() <= pause)
                delays.resize(pause + 1);
            delays[pause].push_back(nowsecs() - t0);
            from = d->out.find(erase, at) + erase.size();
        }
    }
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
