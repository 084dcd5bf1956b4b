// The door as a process at the edges of the process: host files that are no
// regular files, a hang-up or a vanished reader at a key wait, a held message
// file whatever slicemode says, and the cost of waiting for a key. Every door
// starts with its signals at their defaults, as a host starts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wendlow/testing/door.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string CANTOPEN = "Can't open tarvo.req. Aborting.";

// A FIFO at path with a writer that stays open and writes nothing, for as
// long as the object lives.
struct IdleFifo {
    int writer = -1;
    explicit IdleFifo(const std::string &path)
    {
        remove(path.c_str());
        if (mkfifo(path.c_str(), 0644) == 0)
            writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~IdleFifo()
    {
        if (writer >= 0)
            close(writer);
    }
};

struct SpecialCase {
    const char *name;
    std::function<void(const std::string &)> make;  // makes the file at the path
};

std::vector<std::unique_ptr<IdleFifo>> fifos;

const SpecialCase specialcases[] = {
    {"link to /dev/zero", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
    {"link to /dev/urandom", [](const std::string &p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); }},
    {"FIFO with an idle writer", [](const std::string &p) { fifos.push_back(std::make_unique<IdleFifo>(p)); }},
    {"directory", [](const std::string &p) { makedirs(p); }},
};

// Every host file the door opens, where it lies and what the door says when
// it cannot open it. Without a request file the door fails to open it, leaves
// the user the message with the date and waits for the key it is given.
struct HostFile {
    const char *name;
    std::string (*path)(const BbsTree &t);
    bool norequests;  // tarvo.req is removed, so that the message is written
    int code;
    std::string (*says)(const BbsTree &t);
};

const HostFile hostfiles[] = {
    {"tarvo.req", [](const BbsTree &t) { return t.node + "tarvo.req"; }, false, 0,
     [](const BbsTree &) { return CANTOPEN; }},
    {"XTRN.DAT", [](const BbsTree &t) { return t.node + "XTRN.DAT"; }, false, 1,
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }},
    {"USER/NAME.DAT", [](const BbsTree &t) { return t.data + "USER/NAME.DAT"; }, false, 1,
     [](const BbsTree &t) { return "\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }},
    {"the user's message file", [](const BbsTree &t) { return t.msgfile("0001.MSG"); }, true, 0,
     [](const BbsTree &t) { return "\aError opening/creating " + t.data + "MSGS\\0001.MSG for creat/append access"; }},
};

// A host file that is no regular file cannot be opened, at once, with that
// file's message and exit code; only the message left for the user (when
// the request file is the one that cannot be opened) marks the user's node.
TEST(Edges, HostFilesThatAreNoFilesCannotBeOpened)
{
    for (const auto &kind : specialcases) {
        for (const auto &file : hostfiles) {
            SCOPED_TRACE(std::string(file.name) + ", " + kind.name);
            DoorTree tree;
            std::vector<NodeRecord> nodes(4);
            nodes[1] = {NS_ONLINE, 0, NA_READMSGS, 1, 0, 0, 0, 0};
            tree.writenodes(nodes);
            std::string before = readfile(tree.nodefile());
            if (file.norequests)
                remove((tree.node + "tarvo.req").c_str());
            std::string path = file.path(tree);
            remove(path.c_str());
            kind.make(path);
            DoorOptions o = dooroptions();
            o.input = "x";  // for the pause after a missing request file
            o.timeout = 10;
            double start = nowsecs();
            DoorRun r = rundoor(tree, o);
            EXPECT_LT(nowsecs() - start, 5.0);
            EXPECT_FALSE(r.timedout);
            EXPECT_EQ(r.code, file.code);
            EXPECT_NE(r.out.find(file.says(tree)), std::string::npos) << r.out;
            if (file.code == 0 && !file.norequests) {
                EXPECT_EQ(readfile(tree.msgfile("0001.MSG")).find("\1H\1RCouldn't open tarvo.req on "), 0u);
            } else {
                EXPECT_EQ(readfile(tree.nodefile()), before);
            }
            fifos.clear();
        }
    }
}

// A door at the pause of a missing request file, its input kept open.
struct AtPause {
    DoorTree tree;
    std::unique_ptr<DoorProcess> door;
    explicit AtPause(int comport)
    {
        tree.xtrn.comport = comport;
        tree.writextrn();
        remove((tree.node + "tarvo.req").c_str());
        DoorOptions o = dooroptions();
        o.closeinput = false;
        door = std::make_unique<DoorProcess>(tree, o);
    }
};

// SIGHUP is a hang-up: a remote session ends at once, silently, with exit
// code 0; a local one waits on to its limits, as it does after the end of
// input, and still takes its key.
TEST(Edges, HangupAtAKeyWait)
{
    {
        AtPause p(1);
        ASSERT_TRUE(p.door->waitfor("[Hit a key] ")) << p.door->out;
        std::string before = p.door->out;
        double start = nowsecs();
        kill(p.door->pid, SIGHUP);
        EXPECT_EQ(p.door->wait(10), 0);
        EXPECT_EQ(p.door->signal, 0);
        EXPECT_LT(nowsecs() - start, 2.0);
        EXPECT_EQ(p.door->out, before);
    }
    {
        AtPause p(0);
        ASSERT_TRUE(p.door->waitfor("[Hit a key] ")) << p.door->out;
        kill(p.door->pid, SIGHUP);
        EXPECT_FALSE(p.door->waitfor("\b", 0.5)) << p.door->out;
        p.door->send("x");
        EXPECT_EQ(p.door->wait(10), 0);
        EXPECT_NE(p.door->out.find("\b \b"), std::string::npos);
    }
}

// A reader that goes away while a remote door waits for a key is a lost
// carrier at once, not at the next deadline of the wait; so is one that went
// away before the prompt went out (the flush before the wait finds it gone).
TEST(Edges, ReaderGoneAtAKeyWait)
{
    for (bool atprompt : {true, false}) {
        SCOPED_TRACE(atprompt ? "at the prompt" : "before the prompt");
        AtPause p(1);
        if (atprompt) {
            ASSERT_TRUE(p.door->waitfor("[Hit a key] ")) << p.door->out;
        }
        double start = nowsecs();
        close(p.door->outfd);
        p.door->outfd = -1;
        EXPECT_EQ(p.door->wait(10), 0);
        EXPECT_EQ(p.door->signal, 0);
        EXPECT_LT(nowsecs() - start, 4.0);
    }
}

// The user's message file held by another node for good: the door gives up
// after its 40 waits of a tick, about 2.2 s, whatever slicemode asks for.
// One door per slicemode, all at once.
TEST(Edges, HeldMessageFileIsGivenUpInTheSameTimeForEverySlicemode)
{
    struct Run {
        std::unique_ptr<DoorTree> tree;
        std::unique_ptr<Holder> holder;
        std::unique_ptr<DoorProcess> door;
    };
    std::vector<Run> runs;
    for (int mode = 0; mode < 4; mode++) {
        Run r;
        r.tree = std::make_unique<DoorTree>();
        r.tree->xtrn.slicemode = mode;
        r.tree->writextrn();
        remove((r.tree->node + "tarvo.req").c_str());
        std::string msg = r.tree->msgfile("0001.MSG");
        writefile(msg, "");
        r.holder = std::make_unique<Holder>([msg] { return holdshare(msg); });
        ASSERT_TRUE(r.holder->held);
        runs.push_back(std::move(r));
    }
    for (auto &r : runs) {
        DoorOptions o = dooroptions();
        o.input = "x";  // for the pause after the report
        r.door = std::make_unique<DoorProcess>(*r.tree, o);
    }
    // Each door's time from its word that the request file cannot be opened,
    // said just before it opens the message file, to its giving up, however
    // long it took to start: the doors are read in turn, every 10 ms each.
    double said[4] = {-1, -1, -1, -1}, denied[4] = {-1, -1, -1, -1};
    double end = nowsecs() + 30;
    for (bool waiting = true; waiting && nowsecs() < end;) {
        waiting = false;
        for (int mode = 0; mode < 4; mode++) {
            DoorProcess &d = *runs[mode].door;
            if (denied[mode] >= 0)
                continue;
            waiting = true;
            bool done = d.waitfor("NOPEN: ACCESS DENIED", 0.01);
            if (said[mode] < 0 && d.out.find("Can't open tarvo.req. Aborting.") != std::string::npos)
                said[mode] = nowsecs();
            if (done)
                denied[mode] = nowsecs();
        }
    }
    for (int mode = 0; mode < 4; mode++) {
        SCOPED_TRACE("slicemode " + std::to_string(mode));
        DoorProcess &d = *runs[mode].door;
        ASSERT_GE(said[mode], 0) << d.out;
        ASSERT_GE(denied[mode], 0) << d.out;
        double took = denied[mode] - said[mode];
        EXPECT_GT(took, 1.8);
        EXPECT_LT(took, 3.4);
        EXPECT_EQ(d.wait(10), 0);
    }
}

struct Usage {
    double cpu = 0;
    long switches = 0;  // voluntary and involuntary: every time it left the processor
};

Usage usage(int pid)
{
    Usage u;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
    if (FILE *f = fopen(path, "r")) {
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1)
            u.cpu = ns / 1e9;
        fclose(f);
    }
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    if (FILE *f = fopen(path, "r")) {
        char line[256];
        long n;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
                sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                u.switches += n;
        }
        fclose(f);
    }
    return u;
}

// Whether the process sleeps in the kernel (state S of /proc/<pid>/stat,
// the letter after the parenthesised command name), which a door waiting
// for a key reaches once it has shown its prompt.
bool sleeping(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::string stat = readfile(path);
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// A door waiting for a key on a pipe sleeps: over three seconds it leaves the
// processor far fewer than 50 times (a door that woke at every 55 ms tick
// would leave it 55 times, a polling loop far more often) and uses a sliver
// of a core. The bounds are far above what it does (no wake-up at all).
TEST(Edges, WaitingForAKeyIsNoLoop)
{
    AtPause p(0);
    ASSERT_TRUE(p.door->waitfor("[Hit a key] ")) << p.door->out;
    double end = nowsecs() + 20;
    while (!sleeping(p.door->pid) && nowsecs() < end)
        usleep(1000);
    ASSERT_TRUE(sleeping(p.door->pid));
    Usage a = usage(p.door->pid);
    struct timespec wait = {3, 0};
    nanosleep(&wait, nullptr);
    Usage b = usage(p.door->pid);
    EXPECT_LT(b.switches - a.switches, 50);
    EXPECT_LT(b.cpu - a.cpu, 0.3);
    p.door->send("x");
    EXPECT_EQ(p.door->wait(10), 0);
}

}  // namespace
