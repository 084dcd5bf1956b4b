// Benchmarks of the door against the least a run must do (minimal.c, built
// twice: reading each node record with a pread of its own, and with -DONEREAD
// all of them in one pread a message), all measured in one run and printed
// side by side:
//   - a scan of 10,000 requests, half of them pending, over 255 nodes;
//   - start-up to exit of a run with nothing pending;
//   - peak memory of both runs;
//   - the delay from a key to its echo in the line editor.
// The cost of waiting at a prompt (CPU, wake-ups) is measured by idle.sh.
//
//   compare -d door -m minimal -o oneread -p peakrss [-s scanruns] [-u startruns] [-k keys] [-c cpu]
//   compare -l dir    lays out the scan's tree under dir, keeps it, prints
//                     its node directory (SBBSNODE) and exits
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

std::string pstr(const std::string &s, size_t reserve)
{
    std::string f(1, static_cast<char>(s.size()));
    f += s;
    f.resize(1 + reserve, '\0');
    return f;
}

std::string requests(int count, bool anypending)
{
    std::string f;
    for (int i = 0; i < count; i++) {
        bool pending = anypending && i % 2 == 1;
        std::string r(1, static_cast<char>(pending ? 2 : 3));
        r += pstr("T" + std::to_string(i), 8) + pstr("Requester number " + std::to_string(i), 30) +
             pstr("File area " + std::to_string(i % 37), 30);
        r.resize(324, '\0');
        f += r;
    }
    return f;
}

// A tree with `nodes` nodes, every one with another user on line (user 1
// on none, so a scan reads every record and writes none), a screen without
// a page pause, and a file of keys for the door's standard input.
void laytree(BbsTree &tree, int nodes)
{
    std::vector<NodeRecord> recs;
    for (int n = 1; n <= nodes; n++)
        recs.push_back(NodeRecord{NS_ONLINE, 0, 0, static_cast<uint16_t>(n + 1), 0, 0, 0, 0});
    tree.writenodes(recs);
    std::vector<std::string> names;
    for (int u = 1; u <= 300; u++)
        names.push_back("User " + std::to_string(u));
    tree.writenames(names);
    writefile(tree.dir / "keys", std::string(1000, ' '));
    tree.xtrn.uname = "Bench Caller";
    tree.xtrn.nodecount = nodes;
    tree.xtrn.screenrows = 0;
    tree.writextrn();
}

struct Run {
    double wall = 0, cpu = 0;
    long maxrss = 0;  // KB
    int status = 0;
};

std::string peakrss;  // the helper that measures a program's peak memory

// Runs prog once in the tree's node directory; with measure, through the
// peak memory helper (whose fork and exec would blur the times).
Run runonce(const std::string &prog, const BbsTree &tree, bool measure = false)
{
    const std::string &node = tree.node;
    const std::string keys = tree.dir / "keys", rss = tree.dir / "rss";
    Run r;
    double t0 = nowsecs();
    pid_t p = fork();
    if (p == 0) {
        if (chdir(node.c_str()) != 0)
            _exit(120);
        // Keys for the pause prompts of a long scan (one every 255 lines).
        int in = open(keys.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("SBBSNODE", node.c_str(), 1);
        if (measure)
            execl(peakrss.c_str(), peakrss.c_str(), rss.c_str(), prog.c_str(), "1", static_cast<char *>(nullptr));
        else
            execl(prog.c_str(), prog.c_str(), "1", static_cast<char *>(nullptr));
        _exit(121);
    }
    int st;
    struct rusage ru;
    wait4(p, &st, 0, &ru);
    if (measure)
        ru.ru_maxrss = atol(readfile(rss).c_str());
    r.wall = nowsecs() - t0;
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.maxrss = measure ? ru.ru_maxrss : 0;
    r.status = st;
    return r;
}

template <typename F>
double median(const std::vector<Run> &runs, F field)
{
    std::vector<double> v;
    for (const auto &r : runs)
        v.push_back(field(r));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One program under comparison, on a tree of its own (so that no run finds
// the files as another program left them), with its runs.
struct Side {
    const char *name;
    std::string prog;
    BbsTree *tree;
    std::vector<Run> runs;
    long rss = 0;
};

constexpr int RSSRUNS = 3;  // runs through the peak memory helper, at most

// Runs every program n times, in turn (one run of each, then the next
// round), each over its own tree, the message file removed before each run;
// then up to RSSRUNS times more each through the peak memory helper. Each round begins
// with the next program: a run just after the long per-record one was up
// to a fifth slower than the same run elsewhere in the round, so every
// program takes every place equally often.
void compare(std::vector<Side> &sides, int n)
{
    for (auto &s : sides)
        s.runs.clear();
    for (int i = 0; i < n; i++) {
        for (size_t k = 0; k < sides.size(); k++) {
            Side &s = sides[(k + static_cast<size_t>(i)) % sides.size()];
            unlink(s.tree->usermsgfile(1).c_str());
            s.runs.push_back(runonce(s.prog, *s.tree));
        }
    }
    // The median of a few runs, taken in turn as the times are (the helper
    // runs each at fixed addresses, so they agree but for a stray one).
    std::vector<std::vector<long>> peaks(sides.size());
    for (int i = 0; i < std::min(n, RSSRUNS); i++) {
        for (size_t k = 0; k < sides.size(); k++) {
            size_t at = (k + static_cast<size_t>(i)) % sides.size();
            unlink(sides[at].tree->usermsgfile(1).c_str());
            peaks[at].push_back(runonce(sides[at].prog, *sides[at].tree, true).maxrss);
        }
    }
    for (size_t k = 0; k < sides.size(); k++) {
        std::sort(peaks[k].begin(), peaks[k].end());
        sides[k].rss = peaks[k].empty() ? 0 : peaks[k][peaks[k].size() / 2];
    }
    for (const auto &r : sides[0].runs) {
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 1) {
            fprintf(stderr, "compare: the door ended with status %d\n", r.status);
            exit(1);
        }
    }
}

// The door's medians (wall and CPU) and peak memory, against each yardstick's,
// with the ratios door / yardstick.
void printsides(const char *what, const std::vector<Side> &sides)
{
    auto wall = [](const Run &r) { return r.wall * 1000; };
    auto cpu = [](const Run &r) { return r.cpu * 1000; };
    const Side &d = sides[0];
    double dw = median(d.runs, wall), dc = median(d.runs, cpu), dr = static_cast<double>(d.rss);
    printf("%s (medians of %zu runs each)\n", what, d.runs.size());
    printf("  %-12s %10.3f ms  cpu %10.3f ms  %7ld KB\n", d.name, dw, dc, d.rss);
    for (size_t i = 1; i < sides.size(); i++) {
        const Side &y = sides[i];
        double yw = median(y.runs, wall), yc = median(y.runs, cpu), yr = static_cast<double>(y.rss);
        printf("  %-12s %10.3f ms  cpu %10.3f ms  %7ld KB   door / %s: time %.2fx, cpu %.2fx, memory %.2fx\n", y.name,
               yw, yc, y.rss, y.name, dw / yw, dc / yc, dr / yr);
    }
}

double pct(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char **argv)
{
    std::string door = "build/wendlow", minimal = "build/bench/minimal", oneread = "build/bench/minimal-oneread";
    peakrss = "build/bench/peakrss";
    int scanruns = 5, startruns = 200, keys = 100;
    int c;
    std::string layout;
    int cpu = -2;  // the processor it starts on
    while ((c = getopt(argc, argv, "d:m:o:p:s:u:k:l:c:")) != -1) {
        switch (c) {
        case 'c': cpu = atoi(optarg); break;
        case 'l': layout = optarg; break;
        case 'o': oneread = optarg; break;
        case 'p': peakrss = optarg; break;
        case 'd': door = optarg; break;
        case 'm': minimal = optarg; break;
        case 's': scanruns = atoi(optarg); break;
        case 'u': startruns = atoi(optarg); break;
        case 'k': keys = atoi(optarg); break;
        default:
            fprintf(stderr,
                    "usage: compare [-d door] [-m minimal] [-o oneread] [-p peakrss] [-s scanruns] [-u startruns] "
                    "[-k keys] [-c cpu] [-l dir]\n");
            return 2;
        }
    }
    if (!layout.empty()) {
        // Only the scan's tree, kept, for a look at a run by hand (strace -c).
        BbsTree tree(layout);
        laytree(tree, 255);
        writefile(tree.node + "tarvo.req", requests(10000, true));
        printf("%s\n", tree.node.c_str());
        return 0;
    }
    char buf[4096];
    if (!realpath(door.c_str(), buf))
        return 2;
    door = buf;
    if (!realpath(minimal.c_str(), buf))
        return 2;
    minimal = buf;
    if (!realpath(peakrss.c_str(), buf))
        return 2;
    peakrss = buf;
    if (!realpath(oneread.c_str(), buf))
        return 2;
    oneread = buf;

    struct utsname u;
    uname(&u);
    std::string cpuinfo = readfile("/proc/cpuinfo");
    size_t m = cpuinfo.find("model name");
    std::string model = m == std::string::npos ? "?"
                                               : cpuinfo.substr(cpuinfo.find(':', m) + 2,
                                                                cpuinfo.find('\n', m) - cpuinfo.find(':', m) - 2);
    printf("machine: %s, %ld cores, %s %s\n", model.c_str(), sysconf(_SC_NPROCESSORS_ONLN), u.sysname, u.release);
    // Every run on one processor (-c -1: wherever the scheduler puts it).
    // A run that the scheduler placed away from the processor whose caches
    // hold the tree's files took a quarter longer, at random, for any
    // program: medians of such runs told more of the placement than of the
    // program.
    if (cpu == -2)
        cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            perror("compare: sched_setaffinity");
            return 2;
        }
        printf("every run on processor %d\n", cpu);
    }

    BbsTree doortree, minimaltree, onereadtree, small;
    std::vector<Side> sides = {{"door", door, &doortree, {}},
                               {"per-record", minimal, &minimaltree, {}},
                               {"one-read", oneread, &onereadtree, {}}};
    for (auto &s : sides)
        laytree(*s.tree, 255);
    laytree(small, 4);

    printf(
        "\nthe door against the per-record yardstick (one pread a node record) and the one-read\n"
        "yardstick (one pread of NODE.DAB a message), 255 nodes\n\n");
    for (auto &s : sides)
        writefile(s.tree->node + "tarvo.req", requests(10000, true));
    compare(sides, scanruns);
    printsides("scan of 10,000 requests, 5,000 pending", sides);
    for (auto &s : sides)
        writefile(s.tree->node + "tarvo.req", requests(4, false));
    compare(sides, startruns);
    printsides("start to exit, none pending", sides);

    // The line editor's echo: at the pause prompt of a run without a request
    // file, Ctrl-P and A (all nodes) open the node message dialog, whose line
    // editor echoes every key; a letter and a backspace in turn, each sent 20
    // to 80 ms after the last echo, so that the door is asleep in its wait.
    DoorOptions o;
    o.door = door;
    o.args = {"1"};
    o.closeinput = false;
    DoorProcess d(small, o);
    if (!d.waitfor("[Hit a key] ", 10)) {
        fprintf(stderr, "compare: the door did not reach its prompt\n");
        return 1;
    }
    std::mt19937 rng(7);
    std::vector<double> echo;
    size_t from = d.out.size();
    if (write(d.infd, "\x10", 1) == 1 && d.waitfor("uit [", 2, from)) {
        from = d.out.size();
        if (write(d.infd, "A", 1) == 1 && d.waitfor("Message: ", 2, from)) {
            for (int i = 0; i < keys; i++) {
                struct timespec gap = {0, static_cast<long>(20000000 + rng() % 60000000)};
                nanosleep(&gap, nullptr);
                from = d.out.size();
                const char *key = i % 2 ? "\b" : "w";
                double k0 = nowsecs();
                if (write(d.infd, key, 1) != 1)
                    break;
                struct pollfd p = {d.outfd, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0)
                    break;
                echo.push_back((nowsecs() - k0) * 1000);
                d.waitfor(i % 2 ? "\b \b" : "w", 2, from);
            }
            if (write(d.infd, "x\r", 2) != 2)
                return 1;
            d.waitfor("[Hit a key] ", 5, from);
        }
    }
    if (write(d.infd, "x", 1) != 1)
        return 1;
    d.closeinput();
    d.wait(20);
    if (echo.empty())
        printf("\nkey to its echo in the line editor: the node message dialog did not open\n");
    else
        printf(
            "\nkey to its echo in the line editor (%zu keys, the door asleep): median %.3f ms, "
            "99th percentile %.3f ms, longest %.3f ms\n",
            echo.size(), pct(echo, 0.5), pct(echo, 0.99), pct(echo, 1.0));
    return 0;
}
