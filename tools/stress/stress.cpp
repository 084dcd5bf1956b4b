// Stress run: many doors at once on one BBS tree, under competing writers.
//
// Lays out a tree with up to 255 nodes in a temporary directory and starts,
// round after round, one door per node at the same moment, every door
// informing user 1 of its own pending requests (each door's tarvo.req names
// its node, the round and the request, so that every message is unique).
// Meanwhile:
//   - a competitor changes other fields of the same node records under the
//     record lock (F_OFD_SETLK on the record's 15 bytes, as the doors lock
//     them): read, add one to auxlong and to errors, write, unlock; it counts
//     what it added to each record;
//   - holders open the user's message file at random and keep it locked
//     (flock LOCK_EX) for a few milliseconds, as another node would;
//   - takers take the messages away every 10 to 100 ms as a host does once
//     it has shown them (tests/support/take.h): each reads the file under
//     its lock into an archive of its own and empties it, deleting it,
//     truncating it or renaming it aside at random;
//   - between rounds the flags NF_USERMSG are cleared under the lock, as the
//     host does when it has shown the message, so that every round sets them
//     again under contention.
// Then it checks that every message stands whole and exactly once in the
// takers' archives or the file left, each door's in the order the door wrote
// them (within each archive, within the file left, and those left after
// every one that was taken; two archives' takes interleave in an order
// neither keeps, so none is claimed between them), that no field of a node
// record was lost (auxlong and errors equal the competitor's counts,
// NF_USERMSG is set on every node of user 1 that is on line and on no other,
// status, user and the other flags are as laid out), that every door ended
// by itself with exit code 1 in time, and that every taker ended by itself.
//
//   stress [-n doors] [-r rounds] [-k requests] [-H holders] [-T takers] [-d door] [-t limit] [-K]
//
// Prints its figures and "no loss" or the faults it found; exit code 0 only
// without a fault.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "tests/support/take.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

constexpr int RECSIZE = NODERECSIZE;

struct Options {
    int doors = 255;
    int rounds = 3;
    int requests = 4;
    int holders = 3;
    int takers = 0;
    std::string door = "build/wendlow";
    double limit = 60;  // seconds before a door counts as hung
    bool keep = false;
};

// A record as the file holds it, and back.
void encode(const NodeRecord &r, uint8_t *b)
{
    memcpy(b, noderecbytes(r).data(), RECSIZE);
}

NodeRecord decode(const uint8_t *b)
{
    return noderecof(std::string(reinterpret_cast<const char *>(b), RECSIZE), 1);
}

// The record of node n as laid out: every third node has user 1 on it (every
// sixth hidden), the others other users, some of them waiting for a call
// with user 1 still named (not to be marked). Some flags are set to see that
// they survive.
NodeRecord initial(int n)
{
    NodeRecord r = {};
    if (n % 3 == 0) {
        r.status = n % 6 == 0 ? NS_HIDDEN : NS_ONLINE;
        r.user = 1;
    } else if (n % 7 == 0) {
        r.status = NS_WAITCALL;
        r.user = 1;
    } else {
        r.status = NS_ONLINE;
        r.user = static_cast<uint16_t>(100 + n);
    }
    r.activity = static_cast<uint8_t>(n % 25);
    r.speed = static_cast<uint16_t>(n * 100);
    r.flags = static_cast<uint16_t>((n % 4 == 0 ? NF_MARK_A : 0) | (n % 5 == 0 ? NF_DONTBUG : 0));
    r.aux = static_cast<uint16_t>(n);
    return r;
}

bool addressed(const NodeRecord &r)
{
    return r.user == 1 && (r.status == NS_ONLINE || r.status == NS_HIDDEN);
}

std::string pstr(const std::string &s, size_t reserve)
{
    std::string f(1, static_cast<char>(s.size()));
    f += s;
    f.resize(1 + reserve, '\0');
    return f;
}

// The texts of request k of door n in round r; every one is unique.
std::string requester(int n, int r, int k)
{
    return "Door " + std::to_string(n) + " round " + std::to_string(r) + " req " + std::to_string(k);
}
std::string place(int n)
{
    return "Node " + std::to_string(n) + " files";
}
std::string tag(int r, int k)
{
    return "r" + std::to_string(r) + "k" + std::to_string(k);
}

std::string message(int n, int r, int k)
{
    return "\1H\1R" + requester(n, r, k) + " requested a file on " + place(n) + " on " + tag(r, k) + ".\1N\r\n";
}

std::string requestfile(int n, int r, int k)
{
    std::string f;
    for (int i = 0; i < k; i++) {
        for (int pending = 0; pending < 2; pending++) {
            // A done request (status 3) before each pending one.
            std::string rec(1, static_cast<char>(pending ? 2 : 3));
            rec += pstr(tag(r, i), 8) + pstr(pending ? requester(n, r, i) : "Done " + std::to_string(i), 30) +
                   pstr(place(n), 30);
            rec.resize(324, '\0');
            f += rec;
        }
    }
    return f;
}

// Locks a record the way the doors do (OFD lock, never waiting); spins
// until it gets it. Returns the number of refusals.
long lockrecord(int fd, int n, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = (n - 1) * RECSIZE;
    fl.l_len = RECSIZE;
    long refused = 0;
    while (fcntl(fd, F_OFD_SETLK, &fl) < 0) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            perror("F_OFD_SETLK");
            _exit(2);
        }
        refused++;
        if (refused % 64 == 0)
            sched_yield();
    }
    return refused;
}

volatile sig_atomic_t stopping = 0;
void onstop(int)
{
    stopping = 1;
}

// The competitor: read-modify-write of auxlong and errors under the record
// lock, as fast as it can, at random records; counts go to countsfile.
void competitor(const std::string &nodefile, int nodes, const std::string &countsfile)
{
    signal(SIGTERM, onstop);
    int fd = open(nodefile.c_str(), O_RDWR);
    if (fd < 0)
        _exit(2);
    std::vector<long> counts(static_cast<size_t>(nodes) + 1, 0);
    std::mt19937 rng(12345);
    long refused = 0, changes = 0;
    while (!stopping) {
        int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(nodes));
        refused += lockrecord(fd, n, F_WRLCK);
        uint8_t b[RECSIZE];
        if (pread(fd, b, RECSIZE, (n - 1) * RECSIZE) != RECSIZE)
            _exit(2);
        NodeRecord r = decode(b);
        r.auxlong++;
        r.errors++;
        encode(r, b);
        if (rng() % 8 == 0) {
            // Now and then hold the lock a little longer, as a busy node would.
            struct timespec ts = {0, static_cast<long>(rng() % 200000)};
            nanosleep(&ts, nullptr);
        }
        if (pwrite(fd, b, RECSIZE, (n - 1) * RECSIZE) != RECSIZE)
            _exit(2);
        lockrecord(fd, n, F_UNLCK);
        counts[static_cast<size_t>(n)]++;
        changes++;
    }
    FILE *f = fopen(countsfile.c_str(), "w");
    fprintf(f, "%ld %ld\n", changes, refused);
    for (int n = 1; n <= nodes; n++)
        fprintf(f, "%ld\n", counts[static_cast<size_t>(n)]);
    fclose(f);
    _exit(0);
}

// A holder: keeps the message file locked for 1 to 10 ms, every 10 to 100 ms.
void holder(const std::string &msgfile, unsigned seed, const std::string &countsfile)
{
    signal(SIGTERM, onstop);
    std::mt19937 rng(seed);
    long holds = 0;
    while (!stopping) {
        struct timespec gap = {0, static_cast<long>(10000000 + rng() % 90000000)};
        nanosleep(&gap, nullptr);
        int fd = open(msgfile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct timespec hold = {0, static_cast<long>(1000000 + rng() % 9000000)};
            nanosleep(&hold, nullptr);
            holds++;
        }
        close(fd);
    }
    FILE *f = fopen(countsfile.c_str(), "w");
    fprintf(f, "%ld\n", holds);
    fclose(f);
    _exit(0);
}

// What a taker did: its takes by the way it emptied the file, those that
// found it empty among them, and the attempts that took nothing.
struct TakeCounts {
    long taken[TAKEWAYS] = {};
    long empty = 0, refused = 0, nofile = 0, moved = 0;
};

// A taker: every 10 to 100 ms takes the messages from the message file as a
// host does, emptied a way chosen at random, into its archive (base.archive);
// its counts go to base.counts. A take that fails ends it with exit code 2.
void taker(const std::string &msgfile, const std::string &base, unsigned seed)
{
    signal(SIGTERM, onstop);
    int archive = open((base + ".archive").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (archive < 0)
        _exit(2);
    std::mt19937 rng(seed);
    TakeCounts c;
    while (!stopping) {
        struct timespec gap = {0, static_cast<long>(10000000 + rng() % 90000000)};
        nanosleep(&gap, nullptr);
        if (stopping)
            break;
        TakeWay way = static_cast<TakeWay>(rng() % TAKEWAYS);
        size_t bytes = 0;
        std::string why;
        switch (takemessages(msgfile, way, base + ".aside", archive, &bytes, &why)) {
        case TAKEN:
            c.taken[way]++;
            c.empty += bytes == 0;
            break;
        case TAKE_NOFILE: c.nofile++; break;
        case TAKE_REFUSED: c.refused++; break;
        case TAKE_MOVED: c.moved++; break;
        case TAKE_FAILED: fprintf(stderr, "taker: %s\n", why.c_str()); _exit(2);
        }
    }
    FILE *f = fopen((base + ".counts").c_str(), "w");
    fprintf(f, "%ld %ld %ld %ld %ld %ld %ld\n", c.taken[TAKE_DELETE], c.taken[TAKE_TRUNCATE], c.taken[TAKE_RENAME],
            c.empty, c.refused, c.nofile, c.moved);
    fclose(f);
    _exit(0);
}

struct DoorResult {
    int node, round;
    int status = -1;
    double secs = 0;
    bool hung = false;
};

// Clears NF_USERMSG on every record, under the lock, as the host does.
void clearflags(const std::string &nodefile, int nodes)
{
    int fd = open(nodefile.c_str(), O_RDWR);
    for (int n = 1; n <= nodes; n++) {
        lockrecord(fd, n, F_WRLCK);
        uint8_t b[RECSIZE];
        if (pread(fd, b, RECSIZE, (n - 1) * RECSIZE) == RECSIZE) {
            NodeRecord r = decode(b);
            r.flags = static_cast<uint16_t>(r.flags & ~NF_USERMSG);
            encode(r, b);
            if (pwrite(fd, b, RECSIZE, (n - 1) * RECSIZE) != RECSIZE)
                exit(2);
        }
        lockrecord(fd, n, F_UNLCK);
    }
    close(fd);
}

size_t countlines(const std::string &text, const std::string &what, int *maxcount)
{
    size_t c = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
        c++;
        if (maxcount) {
            size_t q = text.find("Count: ", p);
            if (q != std::string::npos)
                *maxcount = std::max(*maxcount, atoi(text.c_str() + q + 7));
        }
    }
    return c;
}

// The options from the command line; false (with the message given) when
// they are none that can run.
bool parseoptions(int argc, char **argv, Options *o)
{
    int c;
    while ((c = getopt(argc, argv, "n:r:k:H:T:d:t:K")) != -1) {
        switch (c) {
        case 'n': o->doors = atoi(optarg); break;
        case 'r': o->rounds = atoi(optarg); break;
        case 'k': o->requests = atoi(optarg); break;
        case 'H': o->holders = atoi(optarg); break;
        case 'T': o->takers = atoi(optarg); break;
        case 'd': o->door = optarg; break;
        case 't': o->limit = atof(optarg); break;
        case 'K': o->keep = true; break;
        default:
            fprintf(stderr,
                    "usage: stress [-n doors] [-r rounds] [-k requests] [-H holders] [-T takers] [-d door] [-t limit] "
                    "[-K]\n");
            return false;
        }
    }
    if (o->doors < 1 || o->doors > 255 || o->rounds < 1 || o->requests < 1 || o->requests > 9 || o->takers < 0 ||
        o->takers > 64) {
        fprintf(stderr, "stress: 1 to 255 doors, 1 to 9 requests a door, 0 to 64 takers\n");
        return false;
    }
    return true;
}

// One run: the tree, the processes beside the doors, and what the doors did.
struct Run {
    Options o;
    std::string doorpath;
    BbsTree tree;
    std::string root, nodefile, msgfile;
    pid_t competitor = -1;
    std::vector<pid_t> holders;
    std::vector<pid_t> takers;
    std::vector<int> takerstatus;
    std::vector<DoorResult> results;
    double elapsed = 0;
};

// ---- Set-up -----------------------------------------------------------------

// One node directory per door, each with its caller on a screen without a
// page pause; the control and data directories shared.
void laytree(Run &run)
{
    BbsTree &tree = run.tree;
    run.root = tree.dir.path;
    run.nodefile = tree.nodefile();
    run.msgfile = tree.usermsgfile(1);
    tree.xtrn.nodecount = run.o.doors;
    tree.xtrn.screenrows = 0;
    std::vector<NodeRecord> nodes;
    for (int n = 1; n <= run.o.doors; n++) {
        nodes.push_back(initial(n));
        tree.xtrn.uname = "Caller " + std::to_string(n);
        tree.addnode(n);
    }
    tree.writenodes(nodes);
    std::vector<std::string> names;
    for (int u = 1; u <= 400; u++)
        names.push_back("User " + std::to_string(u));
    tree.writenames(names);
}

// Where taker t keeps its archive, its counts and the file it renames aside.
std::string takerbase(const Run &run, int t)
{
    return run.root + "/taker" + std::to_string(t);
}

// The competitor, the holders and the takers, each a process of its own.
void startrivals(Run &run)
{
    pid_t comp = fork();
    if (comp == 0)
        competitor(run.nodefile, run.o.doors, run.root + "/competitor.counts");
    run.competitor = comp;
    for (int h = 0; h < run.o.holders; h++) {
        pid_t p = fork();
        if (p == 0)
            holder(run.msgfile, 1000u + static_cast<unsigned>(h), run.root + "/holder" + std::to_string(h) + ".counts");
        run.holders.push_back(p);
    }
    for (int t = 0; t < run.o.takers; t++) {
        pid_t p = fork();
        if (p == 0)
            taker(run.msgfile, takerbase(run, t), 2000u + static_cast<unsigned>(t));
        run.takers.push_back(p);
    }
}

void stoprivals(Run &run)
{
    kill(run.competitor, SIGTERM);
    for (pid_t h : run.holders)
        kill(h, SIGTERM);
    for (pid_t t : run.takers)
        kill(t, SIGTERM);
    waitpid(run.competitor, nullptr, 0);
    for (pid_t h : run.holders)
        waitpid(h, nullptr, 0);
    for (pid_t t : run.takers) {
        int st = -1;
        waitpid(t, &st, 0);
        run.takerstatus.push_back(st);
    }
}

// ---- The rounds -------------------------------------------------------------

// Starts the door of node n for round r, its input /dev/null, its output and
// errors into the file outR of its node directory.
pid_t startdoor(const Run &run, int n, int r)
{
    std::string dir = run.root + "/node" + std::to_string(n);
    std::string out = dir + "/out" + std::to_string(r);
    pid_t p = fork();
    if (p == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        int in = open("/dev/null", O_RDONLY);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("SBBSNODE", (dir + "/").c_str(), 1);
        execl(run.doorpath.c_str(), "wendlow", "1", static_cast<char *>(nullptr));
        _exit(121);
    }
    return p;
}

// Waits for every door of a round, killing those that run past the limit;
// running maps a door's process to its result, starts[i - first] is when the
// door of results[i] started.
void awaitdoors(Run &run, std::map<pid_t, size_t> &running, const std::vector<double> &starts, size_t first)
{
    while (!running.empty()) {
        int st;
        pid_t p = waitpid(-1, &st, WNOHANG);
        if (p > 0) {
            auto it = running.find(p);
            if (it == running.end())
                continue;
            DoorResult &d = run.results[it->second];
            d.status = st;
            d.secs = nowsecs() - starts[it->second - first];
            running.erase(it);
            continue;
        }
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
        for (auto it = running.begin(); it != running.end(); ++it) {
            DoorResult &d = run.results[it->second];
            if (nowsecs() - starts[it->second - first] > run.o.limit && !d.hung) {
                d.hung = true;
                kill(it->first, SIGKILL);
            }
        }
    }
}

// Round r: every node's request file, the flags cleared after the first
// round, then one door per node at once.
void runround(Run &run, int r)
{
    for (int n = 1; n <= run.o.doors; n++)
        writefile(run.root + "/node" + std::to_string(n) + "/tarvo.req", requestfile(n, r, run.o.requests));
    if (r > 1)
        clearflags(run.nodefile, run.o.doors);
    std::map<pid_t, size_t> running;
    std::vector<double> starts;
    size_t first = run.results.size();
    for (int n = 1; n <= run.o.doors; n++) {
        run.results.push_back({n, r});
        double t0 = nowsecs();
        running[startdoor(run, n, r)] = run.results.size() - 1;
        starts.push_back(t0);
    }
    awaitdoors(run, running, starts, first);
}

// ---- The checks -------------------------------------------------------------

// The faults found, the first 20 of them printed.
struct Faults {
    int count = 0;
    void operator()(const std::string &what)
    {
        if (count < 20)
            printf("FAULT: %s\n", what.c_str());
        count++;
    }
};

// What the checks count, for the figures.
struct Figures {
    size_t collisions = 0, denied = 0, recerrors = 0;
    int maxcount = 0;
    double longest = 0;
    std::vector<double> times;  // sorted
    size_t expected = 0, taken = 0, left = 0, missing = 0, doubled = 0, disordered = 0;
    long changes = 0, refused = 0, holds = 0;
    TakeCounts takes;  // of all takers
    size_t marked = 0;
};

// Every door ended by itself with exit code 1; what its output says.
void checkdoors(const Run &run, Figures &f, Faults &fault)
{
    for (const auto &d : run.results) {
        std::string out = readfile(run.root + "/node" + std::to_string(d.node) + "/out" + std::to_string(d.round));
        f.collisions += countlines(out, "NOPEN COLLISION", &f.maxcount);
        f.denied += countlines(out, "NOPEN: ACCESS DENIED", nullptr);
        f.recerrors += countlines(out, "NODE.DAB", nullptr);
        f.longest = std::max(f.longest, d.secs);
        f.times.push_back(d.secs);
        std::string who = "door " + std::to_string(d.node) + " round " + std::to_string(d.round);
        if (d.hung)
            fault(who + " hung (killed after " + std::to_string(run.o.limit) + " s)");
        else if (!WIFEXITED(d.status) || WEXITSTATUS(d.status) != 1)
            fault(who + " ended with status " + std::to_string(d.status));
    }
    std::sort(f.times.begin(), f.times.end());
}

// A message the doors were to send: its door, its request, its place in the
// door's order, and how many times it was found.
struct Sent {
    int door, round, request, seq;
    int seen = 0;
};

// Every message stands whole and exactly once in the takers' archives or the
// file left, and no other. Each door's messages stand in the order the door
// wrote them within an archive and within the file left, and every one left
// comes after every one taken: the takes of the file follow one another (each
// under the file's lock, of the file the path names), each holding what was
// appended since the one before, and the file left holds what came after the
// last. Between two archives nothing is claimed: neither tells when its
// takes came among the other's.
void checkmessages(const Run &run, Figures &f, Faults &fault)
{
    std::map<std::string, Sent> sent;
    for (int r = 1; r <= run.o.rounds; r++)
        for (int n = 1; n <= run.o.doors; n++)
            for (int k = 0; k < run.o.requests; k++)
                sent[message(n, r, k)] = {n, r, k, (r - 1) * run.o.requests + k};
    f.expected = sent.size();
    std::vector<int> lasttaken(static_cast<size_t>(run.o.doors) + 1, -1);
    for (int t = 0; t <= run.o.takers; t++) {
        bool left = t == run.o.takers;
        std::string where = left ? "the message file" : "the archive of taker " + std::to_string(t);
        std::vector<int> last(static_cast<size_t>(run.o.doors) + 1, -1);
        std::string bytes = readfile(left ? run.msgfile : takerbase(run, t) + ".archive");
        size_t pos = 0;
        for (const std::string &m : splitmessages(bytes, "\1H\1R")) {
            const std::string end = ".\1N\r\n";
            if (m.compare(0, 4, "\1H\1R") != 0 || m.size() < 4 + end.size() ||
                m.compare(m.size() - end.size(), end.size(), end) != 0) {
                fault("torn or foreign bytes in " + where + " at offset " + std::to_string(pos));
                break;
            }
            pos += m.size();
            auto it = sent.find(m);
            if (it == sent.end()) {
                fault("unexpected message in " + where + ": " + m.substr(0, 60));
                continue;
            }
            Sent &s = it->second;
            s.seen++;
            (left ? f.left : f.taken)++;
            size_t d = static_cast<size_t>(s.door);
            std::string which = "door " + std::to_string(s.door) + " round " + std::to_string(s.round) + " request " +
                                std::to_string(s.request);
            if (s.seq < last[d]) {
                f.disordered++;
                fault(which + " out of order in " + where);
            } else if (left && s.seq < lasttaken[d]) {
                f.disordered++;
                fault(which + " left in the file, behind a later one of its door that was taken");
            }
            last[d] = std::max(last[d], s.seq);
            if (!left)
                lasttaken[d] = std::max(lasttaken[d], s.seq);
        }
    }
    for (const auto &m : sent) {
        const Sent &s = m.second;
        std::string which = "door " + std::to_string(s.door) + " round " + std::to_string(s.round) + " request " +
                            std::to_string(s.request);
        if (s.seen == 0) {
            f.missing++;
            fault("missing: " + which);
        } else if (s.seen > 1) {
            f.doubled++;
            fault("present " + std::to_string(s.seen) + " times: " + which);
        }
    }
}

// The competitor's changes to each record, from its counts file, and the
// holders' holds.
std::vector<long> rivalcounts(const Run &run, Figures &f, Faults &fault)
{
    std::string counts = readfile(run.root + "/competitor.counts");
    std::vector<long> percount(static_cast<size_t>(run.o.doors) + 1, 0);
    const char *p = counts.c_str();
    char *e;
    f.changes = strtol(p, &e, 10);
    f.refused = strtol(e, &e, 10);
    for (int n = 1; n <= run.o.doors; n++)
        percount[static_cast<size_t>(n)] = strtol(e, &e, 10);
    if (counts.empty())
        fault("the competitor left no counts");
    for (int h = 0; h < run.o.holders; h++)
        f.holds += atol(readfile(run.root + "/holder" + std::to_string(h) + ".counts").c_str());
    for (int t = 0; t < run.o.takers; t++) {
        int st = run.takerstatus[static_cast<size_t>(t)];
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            fault("taker " + std::to_string(t) + " ended with status " + std::to_string(st));
        TakeCounts c;
        if (sscanf(readfile(takerbase(run, t) + ".counts").c_str(), "%ld %ld %ld %ld %ld %ld %ld",
                   &c.taken[TAKE_DELETE], &c.taken[TAKE_TRUNCATE], &c.taken[TAKE_RENAME], &c.empty, &c.refused,
                   &c.nofile, &c.moved) != 7)
            fault("taker " + std::to_string(t) + " left no counts");
        for (int w = 0; w < TAKEWAYS; w++)
            f.takes.taken[w] += c.taken[w];
        f.takes.empty += c.empty;
        f.takes.refused += c.refused;
        f.takes.nofile += c.nofile;
        f.takes.moved += c.moved;
    }
    return percount;
}

// No field of a node record was lost: auxlong and errors as the competitor
// counted, NF_USERMSG on every node of user 1 on line and on no other, the
// rest as laid out.
void checkrecords(const Run &run, const std::vector<long> &percount, Figures &f, Faults &fault)
{
    std::string after = readfile(run.nodefile);
    if (after.size() != static_cast<size_t>(run.o.doors) * RECSIZE)
        fault("NODE.DAB changed its size to " + std::to_string(after.size()));
    for (int n = 1; n <= run.o.doors && after.size() >= static_cast<size_t>(n) * RECSIZE; n++) {
        NodeRecord got = noderecof(after, n);
        NodeRecord want = initial(n);
        long cnt = percount[static_cast<size_t>(n)];
        std::string who = "node " + std::to_string(n) + ": ";
        if (got.auxlong != static_cast<uint32_t>(cnt))
            fault(who + "auxlong " + std::to_string(got.auxlong) + ", the competitor wrote " + std::to_string(cnt));
        if (got.errors != static_cast<uint8_t>(cnt))
            fault(who + "errors byte lost a change");
        if (got.status != want.status || got.user != want.user || got.activity != want.activity ||
            got.speed != want.speed || got.aux != want.aux)
            fault(who + "a field was changed");
        if ((got.flags & ~NF_USERMSG) != want.flags)
            fault(who + "flags other than NF_USERMSG changed");
        bool has = got.flags & NF_USERMSG;
        if (has != addressed(want))
            fault(who + (has ? "NF_USERMSG set on a node of another user" : "NF_USERMSG missing"));
        f.marked += has;
    }
}

void printfigures(const Run &run, const Figures &f)
{
    const Options &o = run.o;
    printf("doors run:          %zu (%d nodes x %d rounds), all at once each round, in %.1f s\n", run.results.size(),
           o.doors, o.rounds, run.elapsed);
    if (o.takers == 0)
        printf("messages:           %zu expected, %zu whole in the file, %zu missing, %zu doubled, %zu out of order\n",
               f.expected, f.left, f.missing, f.doubled, f.disordered);
    else
        printf(
            "messages:           %zu expected, %zu whole (%zu taken, %zu left in the file), %zu missing, %zu doubled, "
            "%zu out of order\n",
            f.expected, f.taken + f.left, f.taken, f.left, f.missing, f.doubled, f.disordered);
    printf("collisions seen:    %zu NOPEN COLLISION lines (highest count %d), %zu ACCESS DENIED\n", f.collisions,
           f.maxcount, f.denied);
    printf("node record errors: %zu lines naming NODE.DAB on the doors' output\n", f.recerrors);
    printf(
        "competitor:         %ld locked changes, %ld refusals of its lock; %d holders held the message file %ld "
        "times\n",
        f.changes, f.refused, o.holders, f.holds);
    if (o.takers > 0) {
        const TakeCounts &t = f.takes;
        printf(
            "takers:             %d took the messages %ld times (%ld deleting the file, %ld truncating it, %ld "
            "renaming it aside; %ld found it empty); %ld refusals of their lock, %ld found no file, %ld found it "
            "moved\n",
            o.takers, t.taken[TAKE_DELETE] + t.taken[TAKE_TRUNCATE] + t.taken[TAKE_RENAME], t.taken[TAKE_DELETE],
            t.taken[TAKE_TRUNCATE], t.taken[TAKE_RENAME], t.empty, t.refused, t.nofile, t.moved);
    }
    printf("nodes marked:       %zu with NF_USERMSG after the last round\n", f.marked);
    printf("door run time:      median %.3f s, 99th percentile %.3f s, longest %.3f s\n", f.times[f.times.size() / 2],
           f.times[std::min(f.times.size() - 1, f.times.size() * 99 / 100)], f.longest);
}

// All the checks, the figures and the result; the number of faults.
int check(Run &run)
{
    Faults fault;
    Figures f;
    checkdoors(run, f, fault);
    checkmessages(run, f, fault);
    std::vector<long> percount = rivalcounts(run, f, fault);
    checkrecords(run, percount, f, fault);
    printfigures(run, f);
    if (fault.count == 0) {
        printf(
            "result:             no loss: every message whole, present once and in its door's order, every record "
            "field kept, no door hung or died\n");
    } else {
        printf("result:             %d FAULTS (tree kept in %s)\n", fault.count, run.root.c_str());
        run.o.keep = true;
    }
    return fault.count;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parseoptions(argc, argv, &o))
        return 2;
    char doorpath[4096];
    if (!realpath(o.door.c_str(), doorpath)) {
        fprintf(stderr, "stress: no door at %s (build it first)\n", o.door.c_str());
        return 2;
    }
    Run run;
    run.o = o;
    run.doorpath = doorpath;

    laytree(run);
    startrivals(run);
    double started = nowsecs();
    for (int r = 1; r <= run.o.rounds; r++)
        runround(run, r);
    run.elapsed = nowsecs() - started;
    stoprivals(run);

    int faults = check(run);
    run.tree.dir.keep = run.o.keep;
    if (run.o.keep)
        printf("tree:               %s\n", run.root.c_str());
    return faults == 0 ? 0 : 1;
}
