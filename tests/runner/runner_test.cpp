// wendlow-run end to end: the runner run as a process with pipes, a door of
// the tests' own (tests/support/testdoor.h) under it. The door's output,
// the report after it and the exit code are compared whole; a kept tree is
// run on again; the runner's own failures, the signals it takes and passes
// on, and one run in a tmux pane, where the door puts the real terminal in
// raw mode and the runner puts back what the door left changed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/screen.h>
#include <wendlow/testing/tree.h>
#include "tests/support/programs.h"
#include "tests/support/sparse.h"

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED
#endif
#endif

using namespace wendlow;
using namespace wendlow::testing;
using namespace std::string_literals;

namespace {

const std::string RUN = WENDLOW_RUN;
const std::string DOOR = TEST_DOOR;
// The door's name as the runner gives it to the host's program list: the
// last part of its path (under an emulator, the script that starts it).
const std::string DOORNAME = DOOR.substr(DOOR.find_last_of('/') + 1);

const std::string USAGE = "Usage: wendlow-run [OPTION...] DOOR [ARGS...]\n";

// The runner's throwaway trees go under a directory of the test's, which
// must be empty again after each run.
struct RunnerTest : ::testing::Test {
    TempDir work;
    std::string tmp = work / "tmp";
    std::string saved;
    bool hadtmp = false;
    mode_t mask = 0;
    void SetUp() override
    {
        // The directories a test makes writable by its owner alone, as the
        // runner takes a tree only from a directory no one else may write.
        mask = umask(022);
        makedirs(tmp);
        const char *t = getenv("TMPDIR");
        hadtmp = t != nullptr;
        saved = t ? t : "";
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override
    {
        umask(mask);
        if (hadtmp)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The runner with these arguments and this input, in the test's
    // directory, without SBBSNODE of its own.
    DoorRun run(const std::vector<std::string> &args, const std::string &input = "") const
    {
        DoorOptions o;
        o.door = RUN;
        o.args = args;
        o.input = input;
        o.setnode = false;
        o.cwd = work.path;
        return rundoor(o);
    }
    // Root is held neither by the limit of processes nor by permissions, so
    // a test of either runs the runner as nobody (anyone else as itself), on
    // a copy in the test's directory that nobody can reach wherever the build
    // lies (a home directory that only its owner may enter). The copy's
    // path, or "" when that user cannot run it all the same (a private
    // TMPDIR).
    static int limiteduser() { return geteuid() == 0 ? 65534 : -1; }
    std::string limitedrunner() const
    {
        chmod(work.path.c_str(), 0755);
        std::string runner = work / "wendlow-run";
        writefile(runner, readfile(RUN));
        chmod(runner.c_str(), 0755);
        DoorOptions reach;
        reach.door = "/bin/sh";
        reach.args = {"-c", "test -x \"$0\"", runner};
        reach.setnode = false;
        reach.uid = limiteduser();
        return rundoor(reach).code == 0 ? runner : "";
    }
    // The runner on the tree dir with a shell for its door, running script
    // in the tree's directory.
    DoorRun shell(const std::string &dir, const std::string &script) const
    {
        return run({"--tree", dir, "/bin/sh", "-c", "cd \"$SBBSNODE/..\" && " + script});
    }
    bool tmpempty() const
    {
        std::string ls = runchild([this] { execlp("ls", "ls", "-A", tmp.c_str(), static_cast<char *>(nullptr)); }).out;
        return ls.empty();
    }
};

std::string greeting(const std::string &name, int node, int nodes, int rows, const std::string &args)
{
    return "\x1b[0mTest door: " + name + " on node " + std::to_string(node) + " of " + std::to_string(nodes) + ", " +
           std::to_string(rows) + " rows, args:" + args + "\r\n";
}

// The door on node 3, for Ada Quill on a screen of 20 rows, leaves a short
// message for user 2 (on line on node 1), a node message for node 2, a line
// in its own file, and ends with exit code 7; the report tells all of it,
// and the throwaway tree is gone.
TEST_F(RunnerTest, RunsTheDoorAndReportsWhatItLeft)
{
    DoorRun r = run({"--node", "3", "--user", "Ada Quill", "--rows", "20", DOOR, "a1", "--b2"}, "UNF7");
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, greeting("Ada Quill", 3, 4, 20, " a1 --b2") + "Key: U\r\nKey: N\r\nKey: F\r\nKey: 7\r\n" +
                         "\n"
                         "wendlow-run: " +
                         DOOR +
                         " ended with exit code 7.\n"
                         "Node records, ctrl/NODE.DAB:\n"
                         "  node 1: user 2 (Second User) on line, at the main menu; short message waiting  (changed)\n"
                         "  node 2: user 3 (Third User) on line, reading messages; node message waiting  (changed)\n"
                         "  node 3: user 1 (Ada Quill) on line, running program 1\n"
                         "  node 4: waiting for a call\n"
                         "Messages left in data/MSGS/:\n"
                         "  0002.MSG: new, 26 bytes:\n"
                         "    ^Ah^AyFrom the test door^An\n"
                         "  N002.MSG: new, 22 bytes:\n"
                         "    ^Ah^AcA node message^An\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  data/DOOR.LOG: new, 11 bytes\n"
                         "The tree is removed; --tree DIR keeps one.\n");
    EXPECT_TRUE(tmpempty());
}

// Without options: user 1 "Test Caller" on node 1 of 4, 24 rows when
// standard output is no terminal; a door that leaves nothing is told so.
TEST_F(RunnerTest, DefaultsAndADoorThatLeavesNothing)
{
    DoorRun r = run({DOOR}, "Q");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, greeting("Test Caller", 1, 4, 24, "") + "Key: Q\r\n" +
                         "\n"
                         "wendlow-run: " +
                         DOOR +
                         " ended with exit code 0.\n"
                         "Node records, ctrl/NODE.DAB:\n"
                         "  node 1: user 1 (Test Caller) on line, running program 1\n"
                         "  node 2: user 2 (Second User) on line, at the main menu\n"
                         "  node 3: user 3 (Third User) on line, reading messages\n"
                         "  node 4: waiting for a call\n"
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed: none\n"
                         "The tree is removed; --tree DIR keeps one.\n");
    // A node above 4 makes the tree that many nodes.
    r = run({"--node", "6", DOOR}, "Q");
    EXPECT_EQ(r.out.substr(0, greeting("Test Caller", 6, 6, 24, "").size()), greeting("Test Caller", 6, 6, 24, ""));
    EXPECT_NE(r.out.find("  node 5: waiting for a call\n  node 6: user 1 (Test Caller) on line, running program 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(tmpempty());
}

// --dropfile lays the caller's drop file out in each host's format; a door
// on doorbegin finds it in the node directory and reads the caller there.
// Only XTRN.DAT comes with the host's shared files.
TEST_F(RunnerTest, EachHostsDropFile)
{
    const std::string BEGIN = BEGIN_DOOR;
    struct Case {
        std::vector<std::string> args;
        std::string greeting;
    } cases[] = {
        {{"--dropfile", "xtrn", "--node", "2"}, "Ada Quill on node 2, 3600 s, 20 rows, xtrn, host files, args: a"},
        {{"--dropfile", "door32", "--node", "2"}, "Ada Quill on node 2, 3600 s, 24 rows, door32, none, args: a"},
        {{"--dropfile", "doorsys", "--node", "3"}, "Ada Quill on node 3, 3600 s, 20 rows, doorsys, none, args: a"},
        {{"--dropfile", "dorinfo"}, "Ada Quill on node 1, 3600 s, 24 rows, dorinfo, none, args: a"},
        {{"--dropfile", "chain", "--node", "2"}, "Ada Quill on node 1, 3600 s, 20 rows, chain, none, args: a"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        for (const char *a : {"--user", "Ada Quill", "--rows", "20"})
            args.push_back(a);
        args.push_back(BEGIN);
        args.push_back("a");
        DoorRun r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "\x1b[0mBegin door: " + c.greeting + "\r\n") << c.args[1];
    }
    // DORINFOn.DEF of node 2, which the door finds when told its node.
    DoorRun r = run({"--dropfile", "dorinfo", "--node", "2", BEGIN, "-N", "2"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "\x1b[0mBegin door: Test Caller on node 2, 3600 s, 24 rows, dorinfo, none, args:\r\n");

    r = run({"--dropfile", "door", BEGIN});
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "wendlow-run: --dropfile takes xtrn, door32, doorsys, dorinfo or chain, not \"door\"");
    EXPECT_TRUE(tmpempty());
}

// A door on doorbegin told of a connection that can be no caller's: the
// platform's one message on standard error, nothing to the caller, exit
// code 1 (which the runner passes on).
TEST_F(RunnerTest, AConnectionThatIsNoCallers)
{
    const std::string BEGIN = BEGIN_DOOR;
    // A port of the loopback address that refuses: bound, never listening.
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr *>(&a), &len), 0);
    std::string refused = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        // standard input is the runner's pipe of keys
        {{"-H", "0"}, "Descriptor 0 is not a connected stream socket\n"},
        {{"--socket=99", "--telnet"}, "Descriptor 99 is not a connected stream socket\n"},
        {{"--connect", refused}, "Can't connect to " + refused + ": Connection refused\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--dropfile", "door32", BEGIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DoorRun r = run(args, "Q");
        EXPECT_EQ(r.code, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        const std::string head = "\nwendlow-run: " + BEGIN + " ended with exit code 1.\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head) << "nothing of the door's before the report";
    }
    close(closed);
}

// A kept tree run again under another format holds only that drop file.
TEST_F(RunnerTest, AKeptTreeTakesTheNewDropFile)
{
    std::string tree = work / "kept";
    const std::string BEGIN = BEGIN_DOOR;
    EXPECT_EQ(run({"--tree", tree, BEGIN}).code, 0);
    EXPECT_TRUE(exists(tree + "/node1/XTRN.DAT"));
    DoorRun r = run({"--tree", tree, "--dropfile", "chain", BEGIN});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Begin door: Test Caller on node 1, 3600 s, 24 rows, chain, none"), std::string::npos)
        << r.out;
    EXPECT_FALSE(exists(tree + "/node1/XTRN.DAT"));
    EXPECT_TRUE(exists(tree + "/node1/CHAIN.TXT"));
}

// A kept tree is laid out once and run on again: the second run, as another
// caller on another node, sees what the first left (the first caller's node
// back to waiting for a call), and its report tells only what it added.
TEST_F(RunnerTest, KeepsAndReusesATree)
{
    std::string dir = work / "kept/tree";
    DoorRun r = run({"--tree", dir + "/", DOOR}, "UFQ");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("The tree is kept in " + dir + ".\n"), std::string::npos) << r.out;
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\n");

    r = run({"--tree", dir, "--node", "2", "--user", "Bob", "--rows", "30", DOOR}, "UFQ");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, greeting("Bob", 2, 4, 30, "") + "Key: U\r\nKey: F\r\nKey: Q\r\n" +
                         "\n"
                         "wendlow-run: " +
                         DOOR +
                         " ended with exit code 0.\n"
                         "Node records, ctrl/NODE.DAB:\n"
                         "  node 1: waiting for a call\n"
                         "  node 2: user 1 (Bob) on line, running program 1; short message waiting\n"
                         "  node 3: user 3 (Third User) on line, reading messages\n"
                         "  node 4: waiting for a call\n"
                         "Messages left in data/MSGS/:\n"
                         "  0002.MSG: 26 bytes added:\n"
                         "    ^Ah^AyFrom the test door^An\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  data/DOOR.LOG: 5 bytes added\n"
                         "The tree is kept in " +
                         dir + ".\n");
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\nBob\r\n");
    EXPECT_EQ(readfile(dir + "/data/MSGS/0002.MSG"), "\1h\1yFrom the test door\1n\r\n\1h\1yFrom the test door\1n\r\n");
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"),
              namerecord("Bob") + namerecord("Second User") + namerecord("Third User"));
    std::string xtrn = readfile(dir + "/node2/XTRN.DAT");
    EXPECT_EQ(xtrn.substr(0, 5), "Bob\r\n");
    EXPECT_NE(xtrn.find("\r\n4\r\n2\r\n3600\r\nY\r\n30\r\n"), std::string::npos) << "4 nodes, node 2, 30 rows";

    // On node 6 of a tree of four: NODE.DAB grows to six records, the new
    // node 5 waiting, every record before as it was; the caller on node 6
    // while the door ran, waiting again after it.
    std::string records = readfile(dir + "/ctrl/NODE.DAB");
    r = run({"--tree", dir, "--node", "6", DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string grown = readfile(dir + "/ctrl/NODE.DAB");
    ASSERT_EQ(grown.size(), 6 * NODERECSIZE);
    EXPECT_EQ(grown.substr(0, records.size()), records);
    EXPECT_EQ(noderecbytes(noderecof(grown, 5)), std::string(NODERECSIZE, '\0'));
    EXPECT_EQ(noderecbytes(noderecof(grown, 6)), std::string(NODERECSIZE, '\0'));
    EXPECT_NE(r.out.find("  node 6: user 1 (Test Caller) on line, running program 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, greeting("Test Caller", 6, 6, 24, "").size()), greeting("Test Caller", 6, 6, 24, ""));

    // A kept tree that lost its NODE.DAB is laid out anew.
    unlink((dir + "/ctrl/NODE.DAB").c_str());
    r = run({"--tree", dir, DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(readfile(dir + "/ctrl/NODE.DAB"),
              noderecbytes({NodeRecord{}, nodeonline(2), nodeonline(3, NA_READMSGS), NodeRecord{}}));
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\nBob\r\n") << "the door's own file stays";

    // A kept tree whose NODE.DAB cannot be written: the runner says so and
    // runs no door.
    std::string broken = work / "broken";
    makedirs(broken + "/ctrl/NODE.DAB");
    makedirs(broken + "/data/USER");
    writefile(broken + "/data/USER/NAME.DAT", namerecord("Ada"));
    writefile(broken + "/.wendlow-run", "");
    r = run({"--tree", broken, DOOR}, "Q");
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.err, "wendlow-run: cannot lay out the tree: cannot write " + broken + "/ctrl/NODE.DAB\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tmpempty());
}

// A tree kept under a path longer than a line of XTRN.DAT holds (the kit
// reads 80 characters of one): the drop file gave the control and data
// directories whole, so the door read them cut short and could not open
// NODE.DAB. Given from the node directory they are read whole at any depth,
// the first run and the next.
TEST_F(RunnerTest, TreeUnderALongPath)
{
    std::string dir = work / (std::string(60, 'd') + "/" + std::string(30, 'e'));
    for (const char *keys : {"FQ", "FQ"}) {
        DoorRun r = run({"--tree", dir, DOOR}, keys);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, greeting("Test Caller", 1, 4, 24, "").size()), greeting("Test Caller", 1, 4, 24, ""));
    }
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\nTest Caller\r\n");
    std::string xtrn = readfile(dir + "/node1/XTRN.DAT");
    EXPECT_NE(xtrn.find("\r\n../ctrl/\r\n../data/\r\n"), std::string::npos) << xtrn;
}

// A directory that holds files but no tree the runner laid out, a host's
// own tree among them, is left as it is: no caller logs on to it.
TEST_F(RunnerTest, NeverTakesADirectoryOfOtherFiles)
{
    BbsTree host(work / "host");  // a host's: its NODE.DAB and NAME.DAT
    std::string nodes = readfile(host.nodefile()), names = readfile(host.namefile());
    std::string other = work / "other";
    makedirs(other);
    writefile(other + "/notes.txt", "mine");
    for (const std::string &d : {host.dir.path, other}) {
        SCOPED_TRACE(d);
        DoorRun r = run({"--tree", d, "--user", "Intruder", DOOR}, "Q");
        EXPECT_EQ(r.code, 125);
        EXPECT_EQ(r.err, "wendlow-run: cannot lay out the tree: " + d +
                             " holds files but no tree of wendlow-run: give it a new or an empty directory\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readfile(host.nodefile()), nodes);
    EXPECT_EQ(readfile(host.namefile()), names);
    EXPECT_EQ(readfile(host.node + "XTRN.DAT"), host.xtrn.text());
    EXPECT_FALSE(exists(other + "/ctrl"));
    EXPECT_TRUE(tmpempty());
}

// A directory that may be written and entered but not read could hold a
// host's tree: it was taken for an empty one, and the host's NODE.DAB and
// NAME.DAT were written over with the runner's. It is left as it is.
TEST_F(RunnerTest, NeverTakesADirectoryItCannotRead)
{
    std::string runner = limitedrunner();
    if (runner.empty())
        GTEST_SKIP() << "user " << limiteduser() << " cannot reach the test's directory";
    BbsTree host(work / "locked");
    std::string nodes = readfile(host.nodefile()), names = readfile(host.namefile());
    int uid = limiteduser();
    if (uid >= 0) {
        for (const std::string &p : {host.dir.path, host.node, host.ctrl, host.data, host.data + "USER",
                                     host.data + "MSGS", host.node + "XTRN.DAT", host.nodefile(), host.namefile()})
            ASSERT_EQ(chown(p.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0) << p;
    }
    ASSERT_EQ(chmod(host.dir.path.c_str(), 0300), 0);
    DoorOptions o;
    o.door = runner;
    o.args = {"--tree", host.dir.path, DOOR};
    o.input = "Q";
    o.setnode = false;
    o.cwd = work.path;
    o.uid = uid;
    DoorRun r = rundoor(o);
    chmod(host.dir.path.c_str(), 0755);
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.err, "wendlow-run: cannot lay out the tree: " + host.dir.path +
                         " cannot be read, so it may hold anything: give it a new or an empty directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readfile(host.nodefile()), nodes);
    EXPECT_EQ(readfile(host.namefile()), names);
    EXPECT_FALSE(exists(host.dir / ".wendlow-run"));
}

// Every file of a directory and those below it, by its path from there,
// with its bytes, and each link with its target: what a run must leave as
// it was.
std::map<std::string, std::string> filesunder(const std::string &dir)
{
    std::map<std::string, std::string> files;
    std::string list = runchild([&] {
                           execlp("find", "find", dir.c_str(), "-mindepth", "1", "-printf", "%P\\n",
                                  static_cast<char *>(nullptr));
                       }).out;
    for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string name = list.substr(at, end - at), path = dir + "/" + name;
        struct stat st;
        char target[256] = {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode) && readlink(path.c_str(), target, sizeof target - 1) >= 0)
            files[name] = "-> " + std::string(target);
        else if (S_ISREG(st.st_mode))
            files[name] = readfile(path);
        else
            files[name] = "(directory)";
    }
    return files;
}

// A run that could not lay out its tree, for why (the text after "cannot
// lay out the tree: "): nothing of the door's.
void expectnotlaidout(const DoorRun &r, const std::string &why)
{
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.err, "wendlow-run: cannot lay out the tree: " + why + "\n");
    EXPECT_EQ(r.out, "");
}

// The runner on dir refused with why, nothing under dir changed.
void expectrefused(const RunnerTest &t, const std::string &dir, const std::string &why)
{
    auto inside = filesunder(dir);
    expectnotlaidout(t.run({"--tree", dir, DOOR}, "Q"), why);
    EXPECT_EQ(filesunder(dir), inside);
}

// A directory that others may write to is refused before anything is
// written in it, and so is a link given for the directory.
TEST_F(RunnerTest, RefusesATreeOthersMayWrite)
{
    std::string own = work / "own";
    makedirs(own);
    ASSERT_EQ(symlink(own.c_str(), (work / "linked").c_str()), 0);
    expectrefused(*this, work / "linked", work / "linked" + " is a link: give the directory itself");
    EXPECT_EQ(filesunder(own), (std::map<std::string, std::string>{}));
    for (mode_t mode : {0770, 0703, 0777}) {
        std::string dir = work / ("mode" + std::to_string(mode));
        makedirs(dir);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
        expectrefused(*this, dir, dir + " may be written by others than its owner: give one that only you may write");
    }
    // A kept tree whose directory of names became writable by its group.
    std::string kept = work / "kept";
    ASSERT_EQ(run({"--tree", kept, DOOR}, "Q").code, 0);
    ASSERT_EQ(chmod((kept + "/data/USER").c_str(), 0770), 0);
    expectrefused(*this, kept,
                  kept + "/data/USER may be written by others than its owner: give one that only you may write");
}

// A directory of another user's is refused: an empty one, and a forged
// tree with the runner's mark whose ctrl and data are links to a host's.
TEST_F(RunnerTest, RefusesAnotherUsersTree)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a directory of another user's needs root to be made";
    BbsTree host(work / "host");
    auto was = filesunder(host.dir.path);
    std::string theirs = work / "theirs", forged = work / "forged";
    makedirs(theirs);
    makedirs(forged);
    writefile(forged + "/.wendlow-run", "");
    ASSERT_EQ(symlink(host.ctrl.c_str(), (forged + "/ctrl").c_str()), 0);
    ASSERT_EQ(symlink(host.data.c_str(), (forged + "/data").c_str()), 0);
    for (const std::string &dir : {theirs, forged}) {
        SCOPED_TRACE(dir);
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        expectrefused(*this, dir, dir + " belongs to another user: give a directory of your own");
    }
    EXPECT_EQ(filesunder(host.dir.path), was);
}

// A link anywhere in the paths the runner writes in a kept tree, to a
// host's tree beside it, refuses the tree before anything is written:
// the host's files, and every file of the tree, stay as they were.
TEST_F(RunnerTest, NeverFollowsALinkInItsTree)
{
    BbsTree host(work / "host");
    writefile(work / "secret", "only root reads this");
    chmod((work / "secret").c_str(), 0600);
    struct Case {
        std::string path;    // in the tree, replaced by a link
        std::string target;  // where the link leads
    } cases[] = {
        {"ctrl", host.ctrl},
        {"data", host.data},
        {"data/USER", host.data + "USER"},
        {"data/MSGS", host.data + "MSGS"},
        {"node2", host.node},
        {"ctrl/NODE.DAB", host.nodefile()},
        {"data/USER/NAME.DAT", host.namefile()},
        {"node2/XTRN.DAT", work / "secret"},
        {"node2/DOOR.SYS", work / "secret"},  // another format's, which goes
        {".wendlow-run", work / "secret"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string dir = work / ("tree-" + std::to_string(&c - cases));
        ASSERT_EQ(run({"--tree", dir, "--node", "2", DOOR}, "Q").code, 0);
        std::string path = dir + "/" + c.path;
        if (exists(path)) {
            ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
        }
        ASSERT_EQ(symlink(c.target.c_str(), path.c_str()), 0);
        auto hostwas = filesunder(host.dir.path), treewas = filesunder(dir);
        expectnotlaidout(run({"--tree", dir, "--node", "2", "--user", "Intruder", DOOR}, "Q"),
                         path + " is a link: the runner follows no link in its tree");
        EXPECT_EQ(filesunder(host.dir.path), hostwas);
        EXPECT_EQ(filesunder(dir), treewas);
        EXPECT_EQ(readfile(work / "secret"), "only root reads this");
    }
    EXPECT_TRUE(tmpempty());
}

// A door that takes away what the logoff writes leaves no link and nothing
// of another's: the runner cannot put the node back and says so, and ends
// with the door's own exit code, as the tree is no less its own.
TEST_F(RunnerTest, ADoorThatTakesAwayTheNodeFile)
{
    const char *const takes[] = {
        "rm ctrl/NODE.DAB",
        "rm ctrl/NODE.DAB && mkdir ctrl/NODE.DAB",
        "rm -r ctrl",
        "rm -r ctrl && printf x > ctrl",
    };
    for (const char *const &take : takes) {
        SCOPED_TRACE(take);
        std::string dir = work / ("tree-" + std::to_string(&take - takes));
        ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
        DoorRun r = shell(dir, std::string(take) + " && exit 3");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err, "wendlow-run: cannot put node 1 back to waiting for a call\n");
    }
}

// A link put in while the door runs, in the path of NODE.DAB that the
// logoff writes: the runner writes nothing through it, its report follows
// no link either, and it ends with its own code after the report.
TEST_F(RunnerTest, ALinkPutInWhileTheDoorRuns)
{
    BbsTree host(work / "host");
    struct Case {
        std::string swap;   // the door's commands, in the tree's directory
        std::string link;   // the link, from the tree's directory
        std::string nodes;  // the report's node section after its first line
        std::string others;
    } cases[] = {
        {"mv ctrl ctrl.old && ln -s " + host.ctrl + " ctrl", "ctrl",
         "  none: ctrl is a link, which the runner does not follow\n",
         "  ctrl: new, a link, not followed\n"
         "  ctrl.old/NODE.DAB: new, 60 bytes\n"},
        {"mv ctrl/NODE.DAB ctrl/NODE.OLD && ln -s " + host.nodefile() + " ctrl/NODE.DAB", "ctrl/NODE.DAB",
         "  none: ctrl/NODE.DAB is a link, which the runner does not follow\n", "  ctrl/NODE.OLD: new, 60 bytes\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        std::string dir = work / ("tree-" + std::to_string(&c - cases));
        ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
        auto hostwas = filesunder(host.dir.path);
        DoorRun r = shell(dir, c.swap);
        EXPECT_EQ(r.code, 125);
        EXPECT_EQ(r.err, "wendlow-run: " + dir + "/" + c.link +
                             " is a link: the runner follows no link in its tree: node 1 is not put back to "
                             "waiting for a call\n");
        EXPECT_EQ(r.out,
                  "\nwendlow-run: /bin/sh ended with exit code 0.\n"
                  "Node records, ctrl/NODE.DAB:\n" +
                      c.nodes +
                      "Messages left in data/MSGS/: none\n"
                      "Other files of the tree the door made, changed or removed:\n" +
                      c.others + "The tree is kept in " + dir + ".\n");
        EXPECT_EQ(filesunder(host.dir.path), hostwas);
    }
}

// A kept tree that lost NODE.DAB, or NAME.DAT, gets that file again; of
// the other, only the caller's own record is written.
TEST_F(RunnerTest, AKeptTreeGetsBackOnlyWhatItLost)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "FQ").code, 0);
    const std::string names = namerecord("Test Caller") + namerecord("Kept Name") + namerecord("Third User") +
                              namerecord("Fourth Kept");
    writefile(dir + "/data/USER/NAME.DAT", names);
    unlink((dir + "/ctrl/NODE.DAB").c_str());
    DoorRun r = run({"--tree", dir, "--node", "2", "--user-number", "4", DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), greeting("Fourth Kept", 2, 4, 24, ""));
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"), names);
    EXPECT_EQ(readfile(dir + "/ctrl/NODE.DAB"),
              noderecbytes({nodeonline(2), NodeRecord{}, nodeonline(3, NA_READMSGS), NodeRecord{}}));
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\n");

    // NODE.DAB with node 3's flags, NAME.DAT gone.
    NodeRecord flagged = nodeonline(3, NA_READMSGS);
    flagged.flags = NF_NODEMSG;
    const std::string nodes = noderecbytes({NodeRecord{}, NodeRecord{}, flagged, NodeRecord{}});
    writefile(dir + "/ctrl/NODE.DAB", nodes);
    unlink((dir + "/data/USER/NAME.DAT").c_str());
    r = run({"--tree", dir, DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/ctrl/NODE.DAB"), nodes);
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"),
              namerecord("Test Caller") + namerecord("Second User") + namerecord("Third User"));
}

// A caller's name in the tree's NAME.DAT that holds a line end (or any
// other control character) would split the drop file's lines: the caller
// gets the default name, in XTRN.DAT and in the name record.
TEST_F(RunnerTest, ANameFromTheTreeThatWouldBreakTheDropFile)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    writefile(dir + "/data/USER/NAME.DAT",
              namerecord("Test Caller") + namerecord("Ann\r\nBob") + namerecord("Third User"));
    DoorRun r = run({"--tree", dir, "--user-number", "2", DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), greeting("Second User", 1, 4, 24, ""));
    std::string xtrn = readfile(dir + "/node1/XTRN.DAT");
    EXPECT_EQ(xtrn.substr(0, xtrn.find('\n') + 1), "Second User\r\n");
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"),
              namerecord("Test Caller") + namerecord("Second User") + namerecord("Third User"));
}

// A tree's directories are the user's alone, mode 0700, and its files 0600,
// whatever the umask: the door runs as the same user.
TEST_F(RunnerTest, ATreeOnlyItsUserMayReach)
{
    std::string dir = work / "above/tree";
    mode_t mask = umask(0);
    DoorRun r = run({"--tree", dir, "--node", "2", DOOR}, "Q");
    umask(mask);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string modes;
    for (const char *p : {"", "/ctrl", "/data", "/data/USER", "/data/MSGS", "/node2", "/.wendlow-run", "/ctrl/NODE.DAB",
                          "/data/USER/NAME.DAT", "/node2/XTRN.DAT"}) {
        struct stat st;
        ASSERT_EQ(stat((dir + p).c_str(), &st), 0) << p;
        char line[64];
        snprintf(line, sizeof line, "%s %o\n", p, static_cast<unsigned>(st.st_mode & 07777));
        modes += line;
    }
    EXPECT_EQ(modes,
              " 700\n/ctrl 700\n/data 700\n/data/USER 700\n/data/MSGS 700\n/node2 700\n"
              "/.wendlow-run 600\n/ctrl/NODE.DAB 600\n/data/USER/NAME.DAT 600\n/node2/XTRN.DAT 600\n");
}

// The report of a shell's run on a tree kept from an earlier run of the
// default caller, up to its messages.
const std::string SHELLONKEPT =
    "\nwendlow-run: /bin/sh ended with exit code 0.\n"
    "Node records, ctrl/NODE.DAB:\n"
    "  node 1: user 1 (Test Caller) on line, running program 1\n"
    "  node 2: user 2 (Second User) on line, at the main menu\n"
    "  node 3: user 3 (Third User) on line, reading messages\n"
    "  node 4: waiting for a call\n";

// What the report tells of files the door wrote again with the same bytes,
// changed, grew from other bytes, turned into links or made as links: each
// told, no link followed.
TEST_F(RunnerTest, ReportsLinksAndFilesWrittenAgain)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    writefile(dir + "/data/NOTES.TXT", "notes\n");
    writefile(dir + "/data/OLD.TXT", "old\n");
    ASSERT_EQ(symlink("NOTES.TXT", (dir + "/data/WAS.LNK").c_str()), 0);
    writefile(dir + "/data/MSGS/0003.MSG", "Older text\r\n");
    writefile(dir + "/data/MSGS/0004.MSG", "Abc\r\n");
    const std::string script =
        "cd data && touch -m -d @1000000000 NOTES.TXT && "
        "ln -s /etc/passwd PASSWD && rm OLD.TXT && ln -s NOTES.TXT OLD.TXT && "
        "rm WAS.LNK && printf x > WAS.LNK && printf 'New\\r\\n' > MSGS/0003.MSG && "
        "printf 'Xbc\\r\\nMore\\r\\n' > MSGS/0004.MSG";
    DoorRun r = shell(dir, script);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/:\n"
                         "  0003.MSG: changed, 5 bytes (12 before):\n"
                         "    New\n"
                         "  0004.MSG: changed, 11 bytes (5 before):\n"
                         "    Xbc\n"
                         "    More\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  data/NOTES.TXT: written again, the same 6 bytes\n"
                         "  data/OLD.TXT: now a link, not followed\n"
                         "  data/PASSWD: new, a link, not followed\n"
                         "  data/WAS.LNK: changed, 1 bytes (a link before)\n"
                         "The tree is kept in " +
                         dir + ".\n");
}

// A directory of NODE.DAB's path that the door opened to others' writes:
// the runner writes nothing more in the tree, the caller's node stays on
// line, and it ends with its own code after the report.
TEST_F(RunnerTest, ADirectoryOpenedToOthersWhileTheDoorRuns)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    DoorRun r = shell(dir, "chmod g+w ctrl");
    EXPECT_EQ(r.code, 125);
    EXPECT_EQ(r.err, "wendlow-run: " + dir +
                         "/ctrl may be written by others than its owner: give one that only you may write: node 1 is "
                         "not put back to waiting for a call\n");
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed: none\n"
                         "The tree is kept in " +
                         dir + ".\n");
    EXPECT_EQ(noderecbytes(noderecof(readfile(dir + "/ctrl/NODE.DAB"), 1)),
              std::string("\x03\x00\x08\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00", 15));
}

// A file the door made that the runner may not read (its mode 000) is
// still there: told with its length, neither left out nor taken for one
// removed, and one that was there before is told as it is now.
TEST_F(RunnerTest, FilesTheRunnerMayNotRead)
{
    std::string runner = RUN;
    std::string own = work / "own";
    makedirs(own);
    int uid = limiteduser();
    if (uid >= 0) {
        runner = limitedrunner();
        if (runner.empty())
            GTEST_SKIP() << "user " << uid << " cannot reach the test's directory";
        ASSERT_EQ(chown(own.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0);
    }
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    std::string dir = own + "/kept";
    DoorOptions o;
    o.door = runner;
    o.setnode = false;
    o.cwd = work.path;
    o.uid = uid;
    o.args = {"--tree", dir, "/bin/sh", "-c", "cd \"$SBBSNODE/..\" && printf 'old\\n' > data/OLD.TXT"};
    ASSERT_EQ(rundoor(o).code, 0);
    o.args = {"--tree", dir, "/bin/sh", "-c",
              "cd \"$SBBSNODE/..\" && printf abc > data/NOTES.TXT && chmod 000 data/NOTES.TXT data/OLD.TXT"};
    DoorRun r = rundoor(o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  data/NOTES.TXT: new, cannot be read, 3 bytes\n"
                         "  data/OLD.TXT: cannot be read now, 4 bytes\n"
                         "The tree is kept in " +
                         dir + ".\n");

    // NODE.DAB itself: the runner can neither tell its records nor put the
    // caller's node back.
    o.args = {"--tree", dir, "/bin/sh", "-c", "cd \"$SBBSNODE/..\" && chmod 000 ctrl/NODE.DAB"};
    r = rundoor(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "wendlow-run: cannot put node 1 back to waiting for a call\n");
    EXPECT_EQ(r.out,
              "\nwendlow-run: /bin/sh ended with exit code 0.\n"
              "Node records, ctrl/NODE.DAB:\n"
              "  none: the file cannot be read\n"
              "Messages left in data/MSGS/: none\n"
              "Other files of the tree the door made, changed or removed: none\n"
              "The tree is kept in " +
                  dir + ".\n");
}

// A name file that cannot be written whole (the file size limit stops it

// The names the report shows come from the tree, which the door writes: a
// user name and file names that hold ESC, BEL, CR or LF are shown as the
// messages' bytes are (^[, ^G, ^M, ^J), never sent to the terminal, and no
// such name breaks a line of the report, nor cuts it short with a NUL.
TEST_F(RunnerTest, ShowsControlBytesInNamesFromTheTree)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    writefile(dir + "/data/USER/NAME.DAT",
              namerecord("Test Caller") + namerecord("\x1b]0;pwned\a\x1b[2J\r\0Sam"s) + namerecord("Third User"));
    DoorRun r = shell(dir, "printf x > 'data/MSGS/\x1b]0;t\a' && printf y > 'data/\x1b[2J\nX'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "\nwendlow-run: /bin/sh ended with exit code 0.\n"
              "Node records, ctrl/NODE.DAB:\n"
              "  node 1: user 1 (Test Caller) on line, running program 1\n"
              "  node 2: user 2 (^[]0;pwned^G^[[2J^M^@Sam) on line, at the main menu\n"
              "  node 3: user 3 (Third User) on line, reading messages\n"
              "  node 4: waiting for a call\n"
              "Messages left in data/MSGS/:\n"
              "  ^[]0;t^G: new, 1 bytes:\n"
              "    x\n"
              "Other files of the tree the door made, changed or removed:\n"
              "  data/^[[2J^JX: new, 1 bytes\n"
              "The tree is kept in " +
                  dir + ".\n");
}
// part of the way, its signal ignored): the runner says so and runs no door.
TEST_F(RunnerTest, ATreeFileThatCannotBeWrittenWhole)
{
    std::string dir = work / "limited";
    DoorOptions o;
    o.door = "/bin/sh";
    o.args = {"-c", "trap '' XFSZ && exec \"$0\" \"$@\"", RUN, "--tree", dir, "--user-number", "9999", DOOR};
    o.input = "Q";
    o.setnode = false;
    o.cwd = work.path;
    o.fsizelimit = 100000;  // NAME.DAT of 9999 records is 269973 bytes
    expectnotlaidout(rundoor(o), "cannot write " + dir + "/data/USER/NAME.DAT");
}

// A NODE.DAB that the door grew past node 255: the report tells the first
// 255 records and how many bytes there are after them.
TEST_F(RunnerTest, TellsTheFirstNodesOfAGrownNodeFile)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    DoorRun r = shell(dir, "head -c 3900 /dev/zero >> ctrl/NODE.DAB");
    EXPECT_EQ(r.code, 0) << r.err;
    std::string waiting;
    for (int n = 5; n <= 255; n++)
        waiting += "  node " + std::to_string(n) + ": waiting for a call  (changed)\n";
    EXPECT_EQ(r.out, SHELLONKEPT + waiting +
                         "  and 135 bytes more, past node 255\n"
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed: none\n"
                         "The tree is kept in " +
                         dir + ".\n");
}

// A file of a kept tree that is no regular file where the runner writes one:
// a FIFO is never waited on, and the runner says which file it cannot write.
TEST_F(RunnerTest, AFileOfTheTreeThatIsNoFile)
{
    for (const char *path : {"data/USER/NAME.DAT", "ctrl/NODE.DAB", "node1/XTRN.DAT"}) {
        SCOPED_TRACE(path);
        std::string dir = work / ("kept" + std::string(path).substr(0, 4));
        ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
        std::string file = dir + "/" + path;
        ASSERT_EQ(unlink(file.c_str()), 0);
        if (std::string(path) == "node1/XTRN.DAT")
            makedirs(file);
        else
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        expectnotlaidout(run({"--tree", dir, DOOR}, "Q"), "cannot write " + file);
    }
}

// Each node record in the report's words: the status, the user and what
// they do (with the node or program their aux names), the flags by name and
// those of no name in hex, the errors; and a NODE.DAB the door cut short.
TEST_F(RunnerTest, TellsNodeRecordsInWords)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    NodeRecord chat = nodeonline(2, NA_PRIVCHAT, 3);
    chat.status = NS_HIDDEN;
    chat.flags = NF_USERMSG | NF_NODEMSG | 0x8400;
    chat.errors = 4;
    NodeRecord offline{};
    offline.status = NS_OFFLINE;
    NodeRecord unknown{};
    unknown.status = 12;
    unknown.flags = NF_ANON | NF_MARK_D;
    const std::vector<NodeRecord> recs = {
        nodeonline(1, NA_EXTERNAL, 1),
        chat,
        nodeonline(3, NA_PAGING, 2),
        offline,
        unknown,
        nodeonline(9, NA_EXTERNAL),
        nodeonline(1, NA_DEVICE, 5),
        nodeonline(3, 200),
    };
    writefile(work / "nodes.dab", noderecbytes(recs));
    // The report down to node 2's record, and after the node records.
    const std::string ontop =
        "\nwendlow-run: /bin/sh ended with exit code 0.\n"
        "Node records, ctrl/NODE.DAB:\n"
        "  node 1: user 1 (Test Caller) on line, running program 1\n"
        "  node 2: user 2 (Second User) on line, hidden, in private chat with node 3; short "
        "message waiting, node message waiting, flags 0x8400; 4 errors";
    const std::string below =
        "Messages left in data/MSGS/: none\n"
        "Other files of the tree the door made, changed or removed: none\n"
        "The tree is kept in " +
        dir + ".\n";
    DoorRun r = shell(dir, "cp \"" + work / "nodes.dab" + "\" ctrl/NODE.DAB");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ontop +
                         "  (changed)\n"
                         "  node 3: user 3 (Third User) on line, paging node 2  (changed)\n"
                         "  node 4: off line  (changed)\n"
                         "  node 5: status 12; anonymous, mark D  (changed)\n"
                         "  node 6: user 9 on line, at the program menu  (changed)\n"
                         "  node 7: user 1 (Test Caller) on line, reading device 5  (changed)\n"
                         "  node 8: user 3 (Third User) on line, activity 200  (changed)\n" +
                         below);

    r = shell(dir, "head -c 30 ctrl/NODE.DAB > ctrl/NODE.NEW && cat ctrl/NODE.NEW > ctrl/NODE.DAB && rm ctrl/NODE.NEW");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ontop +
                         "\n"
                         "  the door cut the file from 120 to 30 bytes\n" +
                         below);
}

// Directories down to 32 levels below the tree are looked into, deeper ones
// not: a file in the 32nd is told, one in the 33rd is not.
TEST_F(RunnerTest, LooksThirtyTwoDirectoriesDeep)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    std::string deepest;
    for (int i = 0; i < 32; i++)
        deepest += "d/";
    DoorRun r = shell(dir,
                      "mkdir -p " + deepest + "d && printf ab > " + deepest + "IN && printf cd > " + deepest + "d/OUT");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/IN: new, 2 bytes\n"
                         "The tree is kept in " +
                         dir + ".\n");
}

// The holes of a sparse file are hashed without being read, as the zeros
// they hold: a door that copies a file with holes into one without, and
// one without into one with, leaves bytes as they were, and so it is told.
TEST_F(RunnerTest, AFileWithHolesIsKnownByItsBytes)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    const int64_t size = (int64_t(1) << 20) + 2;
    std::string why = makesparse(dir + "/data/HOLES.DAT", size, {{0, "x"}, {size - 1, "y"}});
    if (!why.empty())
        GTEST_SKIP() << why;
    writefile(dir + "/data/DENSE.DAT", "x" + std::string(static_cast<size_t>(size - 2), '\0') + "y");
    DoorRun r = shell(dir,
                      "cd data && cp --sparse=always DENSE.DAT d && cp --sparse=never HOLES.DAT h && "
                      "mv d DENSE.DAT && mv h HOLES.DAT && touch -m -d @1000000000 DENSE.DAT HOLES.DAT");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/: none\n"
                         "Other files of the tree the door made, changed or removed:\n"
                         "  data/DENSE.DAT: written again, the same 1048578 bytes\n"
                         "  data/HOLES.DAT: written again, the same 1048578 bytes\n"
                         "The tree is kept in " +
                         dir + ".\n");
}

// A door that adds to a message of 2 GiB and leaves a new one of 2 GiB: the
// runner, its memory bounded to 256 MiB, reads both in pieces and shows what
// was added, and the first 4096 bytes of the new one with the count of the
// rest. It held every file whole before, twice over.
TEST_F(RunnerTest, FilesOfGigabytesReadInPieces)
{
#ifdef WENDLOW_EMULATED
    GTEST_SKIP() << "the emulator itself needs more memory than the bound";
#endif
#ifdef ADDRESS_SANITIZED
    GTEST_SKIP() << "the address sanitizer reserves more address space than the bound";
#endif
    std::string dir = work / "big";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    const int64_t size = int64_t(1) << 31;
    std::string why = makesparse(dir + "/data/MSGS/0001.MSG", size, {{0, "Old\r\n"}});
    if (!why.empty())
        GTEST_SKIP() << why;
    DoorOptions o;
    o.door = "/bin/sh";
    o.args = {"-c",
              "ulimit -v 262144 && exec \"$0\" \"$@\"",
              RUN,
              "--tree",
              dir,
              "/bin/sh",
              "-c",
              "cd \"$SBBSNODE/../data/MSGS\" && printf 'Bye\\r\\n' >> 0001.MSG && printf 'Hello\\r\\n' > 0002.MSG && "
              "truncate -s 2147483648 0002.MSG"};
    o.setnode = false;
    o.cwd = work.path;
    o.timeout = 120;
    DoorRun r = rundoor(o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string zeros;
    for (int i = 0; i < 4096 - 7; i++)
        zeros += "^@";
    EXPECT_EQ(r.out, SHELLONKEPT +
                         "Messages left in data/MSGS/:\n"
                         "  0001.MSG: 5 bytes added:\n"
                         "    Bye\n"
                         "  0002.MSG: new, 2147483648 bytes:\n"
                         "    Hello\n"
                         "    " +
                         zeros +
                         "\n"
                         "    and 2147479552 bytes more\n"
                         "Other files of the tree the door made, changed or removed: none\n"
                         "The tree is kept in " +
                         dir + ".\n");
}

// The runner's own failures: a command line it does not take (the usage on
// standard error), a tree it cannot lay out, a door it cannot run or find;
// no tree stays behind.
TEST_F(RunnerTest, OwnFailures)
{
    std::string plain = work / "plain";
    writefile(plain, "not a directory");
    std::string notexec = work / "notexec";
    writefile(notexec, "#!/bin/sh\n");
    struct {
        std::vector<std::string> args;
        int code;
        std::string err;  // its first line
    } const cases[] = {
        {{}, 125, "wendlow-run: no door to run"},
        {{"--node", "2"}, 125, "wendlow-run: no door to run"},
        {{"--node", "0", DOOR}, 125, "wendlow-run: --node takes a node number from 1 to 255, not \"0\""},
        {{"--node", "256", DOOR}, 125, "wendlow-run: --node takes a node number from 1 to 255, not \"256\""},
        {{"--node", "2x", DOOR}, 125, "wendlow-run: --node takes a node number from 1 to 255, not \"2x\""},
        {{"--node=", DOOR}, 125, "wendlow-run: --node takes a node number from 1 to 255, not \"\""},
        {{"--rows", "0", DOOR}, 125, "wendlow-run: --rows takes a number of rows from 1 to 255, not \"0\""},
        {{"--rows", "-3", DOOR}, 125, "wendlow-run: --rows takes a number of rows from 1 to 255, not \"-3\""},
        {{"--user", "", DOOR},
         125,
         "wendlow-run: --user takes a name of 1 to 25 characters without control characters"},
        {{"--user", std::string(26, 'x'), DOOR},
         125,
         "wendlow-run: --user takes a name of 1 to 25 characters without control characters"},
        {{"--user", "Ada\r\nQuill", DOOR},
         125,
         "wendlow-run: --user takes a name of 1 to 25 characters without control characters"},
        {{"--tree", "", DOOR}, 125, "wendlow-run: --tree takes a directory"},
        {{"--user-number", "0", DOOR}, 125, "wendlow-run: --user-number takes a user number from 1 to 9999, not \"0\""},
        {{"--user-number", "10000", DOOR},
         125,
         "wendlow-run: --user-number takes a user number from 1 to 9999, not \"10000\""},
        {{"--security", "256", DOOR}, 125, "wendlow-run: --security takes a level from 0 to 255, not \"256\""},
        {{"--minutes", "1093", DOOR},
         125,
         "wendlow-run: --minutes takes a number of minutes from 0 to 1092, not \"1093\""},
        {{"--minutes", "-1", DOOR}, 125, "wendlow-run: --minutes takes a number of minutes from 0 to 1092, not \"-1\""},
        {{"--charset", "latin1", DOOR}, 125, "wendlow-run: --charset takes cp437, utf-8 or auto, not \"latin1\""},
        {{"--plain=x", DOOR}, 125, "wendlow-run: unknown option --plain=x"},
        {{"--listen", "telnet", DOOR}, 125, "wendlow-run: --listen takes [ADDRESS:]PORT, not \"telnet\""},
        {{"--listen", "127.0.0.1:65536", DOOR},
         125,
         "wendlow-run: --listen takes [ADDRESS:]PORT, not \"127.0.0.1:65536\""},
        {{"--listen", ":23", DOOR}, 125, "wendlow-run: --listen takes [ADDRESS:]PORT, not \":23\""},
        {{"--listen", "192.0.2.1:2323", DOOR},
         125,
         "wendlow-run: cannot listen on 192.0.2.1:2323: Cannot assign requested address"},
        {{"--socket", DOOR}, 125, "wendlow-run: --socket hands over the caller of --listen: give --listen too"},
        {{"--listen", "0", "--raw", DOOR},
         125,
         "wendlow-run: --raw is how --socket hands the caller over: give --socket too"},
        {{"--colour", DOOR}, 125, "wendlow-run: unknown option --colour"},
        {{"-x", DOOR}, 125, "wendlow-run: unknown option -x"},
        {{"-xy", DOOR}, 125, "wendlow-run: unknown option -x"},
        {{"--tree", "t", "-yh", DOOR}, 125, "wendlow-run: unknown option -y"},
        {{DOOR, "--node"}, 0, ""},  // the door's own argument: not the runner's
        {{"--node"}, 125, "wendlow-run: --node needs a value"},
        {{"--tree", plain + "/tree", DOOR},
         125,
         "wendlow-run: cannot lay out the tree: cannot make the directory " + plain + "/tree"},
        {{work / "nosuchdoor"}, 127, "wendlow-run: cannot run " + work / "nosuchdoor" + ": No such file or directory"},
        {{"nosuchdoor-in-the-path"}, 127, "wendlow-run: cannot run nosuchdoor-in-the-path: No such file or directory"},
        {{notexec}, 126, "wendlow-run: cannot run " + notexec + ": Permission denied"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        DoorRun r = run(c.args, "Q");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        if (c.code == 125 && c.err.find("lay out") == std::string::npos &&
            c.err.find("cannot listen") == std::string::npos) {
            EXPECT_EQ(r.err.substr(0, c.err.size() + 2 + USAGE.size()), c.err + "\n\n" + USAGE) << "then the usage";
        }
        if (c.code >= 125) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(tmpempty());
    }

    DoorRun help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.substr(0, USAGE.size()), USAGE);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run({"-h", "--node", "x"}).out, help.out) << "help before everything else";
}

// A door that cannot be run on a kept tree leaves the caller's node
// waiting for a call, as a door that ran and ended does, not on line in a
// door that never started.
TEST_F(RunnerTest, ADoorThatCannotRunLogsTheCallerOff)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    std::string nodes = readfile(dir + "/ctrl/NODE.DAB");
    DoorRun r = run({"--tree", dir, "--node", "1", work / "nosuchdoor"});
    EXPECT_EQ(r.code, 127);
    EXPECT_EQ(r.err, "wendlow-run: cannot run " + work / "nosuchdoor" + ": No such file or directory\n");
    EXPECT_EQ(readfile(dir + "/ctrl/NODE.DAB"), nodes);
}

// At the end of the run the caller's node goes back to waiting for a call
// only while the record still shows the caller on line (hidden or not),
// keeping its errors and auxlong: a record the door or another program left
// with another user on the node, or the node off line, stays as it is.
TEST_F(RunnerTest, TheLogoffLeavesANodeTheCallerHasLeft)
{
    std::string dir = work / "kept";
    ASSERT_EQ(run({"--tree", dir, DOOR}, "Q").code, 0);
    const std::string others = noderecbytes({nodeonline(2), nodeonline(3, NA_READMSGS), NodeRecord{}});
    NodeRecord marked = nodeonline(1, NA_EXTERNAL, 1);
    marked.errors = 2;
    marked.flags = NF_NODEMSG;
    marked.auxlong = 0x04030201;
    NodeRecord hidden = nodeonline(1, NA_EXTERNAL, 1);
    hidden.status = NS_HIDDEN;
    NodeRecord offline = nodeonline(1, NA_EXTERNAL, 1);
    offline.status = NS_OFFLINE;
    const struct {
        const char *what;
        NodeRecord left;    // node 1 as the door leaves it
        std::string after;  // node 1 after the runner's logoff
    } cases[] = {
        {"the caller on line, errors and auxlong kept", marked,
         std::string("\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04", 15)},
        {"the caller on line, hidden", hidden, std::string(15, '\0')},
        {"another user on line", nodeonline(7, NA_MAINMENU),
         std::string("\x03\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 15)},
        {"the node off line", offline, std::string("\x05\x00\x08\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00", 15)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writefile(work / "left.dab", noderecbytes({c.left}) + others);
        DoorRun r = shell(dir, "cp \"" + work / "left.dab" + "\" ctrl/NODE.DAB");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(dir + "/ctrl/NODE.DAB"), c.after + others);
    }
}

// The caller, the terminal and the line as the options give them, in the
// drop file the door reads: a user number whose name the tree has or makes
// up, the security level, the time left, a terminal without ANSI, a remote
// session; and the character set the door gets.
TEST_F(RunnerTest, CallerTerminalAndLine)
{
    std::string dir = work / "tree";
    DoorRun r = run(
        {"--tree", dir, "--user-number", "6", "--security", "95", "--minutes", "5", "--plain", "--remote", DOOR}, "Q");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Test door: User 6 on node 1 of 4, 24 rows, args:\r\n");
    Xtrn x;
    x.uname = "User 6";
    x.ctrldir = "../ctrl/";
    x.datadir = "../data/";
    x.screenrows = 24;
    x.usernum = 6;
    x.seclevel = 95;
    x.timelimit = 300;
    x.term = "N";
    x.comport = 1;
    x.prognames = {DOORNAME};
    EXPECT_EQ(readfile(dir + "/node1/XTRN.DAT"), x.text());
    EXPECT_NE(r.out.find("  node 1: user 6 (User 6) on line, running program 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"), namerecord("Test Caller") + namerecord("Second User") +
                                                         namerecord("Third User") + namerecord("User 4") +
                                                         namerecord("User 5") + namerecord("User 6"));
    // User 2 on node 2 of the same tree keeps the name the tree has for it.
    r = run({"--tree", dir, "--node", "2", "--user-number", "2", DOOR}, "Q");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "\x1b[0mTest door: Second User on node 2 of 4, 24 rows, args:\r\n");

    struct Case {
        std::vector<std::string> args;
        const char *env;  // the runner's own WENDLOW_CHARSET, or null
        std::string got;
    } cases[] = {
        {{"--charset", "utf-8"}, nullptr, "utf-8"},
        {{"--charset", "cp437"}, "utf-8", "cp437"},
        {{}, "utf-8", "utf-8"},
        {{}, nullptr, "unset"},  // no terminal: nothing asked
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.got);
        std::vector<std::string> args = c.args;
        for (const char *a : {"/bin/sh", "-c", "printf '%s' \"${WENDLOW_CHARSET-unset}\""})
            args.push_back(a);
        DoorOptions o;
        o.door = RUN;
        o.args = args;
        o.setnode = false;
        o.cwd = work.path;
        if (c.env)
            o.env = {{"WENDLOW_CHARSET", c.env}};
        r = rundoor(o);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.got);
    }
}

// Two runners on one tree at once, on nodes 1 and 2 with users 1 and 2:
// each door lists the other caller by its own name, each report says
// plainly that another runner was on the tree and tells what changed as the
// tree's, and when both have ended both nodes wait for a call and every
// name is as it was.
// Two runners started at once on a new directory, on nodes 1 and 2: one
// lays the tree out, the other logs on to it, whichever comes first. Neither
// may take the other's half-made tree for a directory of other files, nor
// count its nodes from a NODE.DAB not yet written, nor have its node record
// written over by the other's fresh one. Started together many times, as
// the two meet only now and then.
TEST_F(RunnerTest, TwoRunnersLayingOutOneTreeAtOnce)
{
    BbsTree unused;
    auto runner = [&](const std::string &dir, const char *node) {
        DoorOptions o;
        o.door = RUN;
        o.args = {"--tree", dir, "--node", node, DOOR};
        o.input = "Q";
        o.setnode = false;
        o.cwd = work.path;
        return std::make_unique<DoorProcess>(unused, o);
    };
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        std::string dir = work / ("fresh" + std::to_string(round));
        auto a = runner(dir, "1");
        auto b = runner(dir, "2");
        EXPECT_EQ(a->wait(), 0) << a->err;
        EXPECT_EQ(b->wait(), 0) << b->err;
        EXPECT_EQ(a->out.substr(0, a->out.find('\n') + 1), greeting("Test Caller", 1, 4, 24, ""));
        EXPECT_EQ(b->out.substr(0, b->out.find('\n') + 1), greeting("Test Caller", 2, 4, 24, ""));
        // Each runner's logoff put its own node back to waiting.
        std::string nodes = readfile(dir + "/ctrl/NODE.DAB");
        EXPECT_EQ(nodes.substr(0, 2 * NODERECSIZE), std::string(2 * NODERECSIZE, '\0'));
        if (HasFailure())
            break;
    }
}

TEST_F(RunnerTest, TwoRunnersOnOneTree)
{
    std::string dir = work / "shared";
    BbsTree unused;
    auto runner = [&](const std::vector<std::string> &args) {
        DoorOptions o;
        o.door = RUN;
        o.args = args;
        o.setnode = false;
        o.cwd = work.path;
        return std::make_unique<DoorProcess>(unused, o);
    };
    auto a = runner({"--tree", dir, "--node", "1", DOOR});
    ASSERT_TRUE(a->waitfor("Key: ")) << a->out << a->err;
    auto b = runner({"--tree", dir, "--node", "2", "--user-number", "2", DOOR});
    ASSERT_TRUE(b->waitfor("Key: ")) << b->out << b->err;

    // Ctrl-U at each door's key wait lists the nodes.
    for (DoorProcess *p : {a.get(), b.get()}) {
        size_t from = p->out.size();
        p->send("\x15");
        ASSERT_TRUE(p->waitfor("Third User", 10, from)) << p->out;
        ASSERT_TRUE(p->waitfor("Key: ", 10, from)) << p->out;
        Screen shown(200, 80);
        shown.feed(p->out.substr(from));
        std::string rows;
        for (int row = 1; row <= 200; row++)
            if (shown.text(row).compare(0, 5, "Node ") == 0)
                rows += shown.text(row) + "\n";
        EXPECT_EQ(rows, "Node  1: Test Caller running " + DOORNAME + " locally\n" + "Node  2: Second User running " +
                            DOORNAME + " locally\n" + "Node  3: Third User reading messages locally\n");
    }

    b->send("FQ");
    EXPECT_EQ(b->wait(), 0) << b->out << b->err;
    a->send("Q");
    EXPECT_EQ(a->wait(), 0) << a->out << a->err;
    const std::string together =
        "Another wendlow-run was on this tree while the door ran: what follows changed in\n"
        "the tree meanwhile, by this door or by the other runner's.\n";
    for (DoorProcess *p : {a.get(), b.get()})
        EXPECT_NE(p->out.find(" ended with exit code 0.\n" + together + "Node records, ctrl/NODE.DAB:\n"),
                  std::string::npos)
            << p->out;
    // (The other runner's logon left the name file's bytes as they were,
    // and so its time.)
    EXPECT_NE(a->out.find("Messages added in data/MSGS/ while the door ran: none\n"
                          "Other files of the tree made, changed or removed while the door ran:\n"
                          "  data/DOOR.LOG: new, 13 bytes\n"
                          "  node2/XTRN.DAT: new, "),
              std::string::npos)
        << a->out;
    EXPECT_EQ(a->out.find("Other files of the tree the door made"), std::string::npos) << a->out;
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Second User\r\n");
    std::string nodes = readfile(dir + "/ctrl/NODE.DAB");
    EXPECT_EQ(noderecbytes(noderecof(nodes, 1)), std::string(NODERECSIZE, '\0'));
    EXPECT_EQ(noderecbytes(noderecof(nodes, 2)), std::string(NODERECSIZE, '\0'));
    EXPECT_EQ(readfile(dir + "/data/USER/NAME.DAT"),
              namerecord("Test Caller") + namerecord("Second User") + namerecord("Third User"));

    // A runner alone on the tree afterwards reports as always.
    DoorRun r = run({"--tree", dir, DOOR}, "Q");
    EXPECT_EQ(r.out.find("Another wendlow-run"), std::string::npos) << r.out;
}

// A process short of descriptors, or of processes, cannot start the door:
// the runner says so and ends with 126, leaving no tree behind.
TEST_F(RunnerTest, CannotStartTheDoor)
{
#ifdef WENDLOW_EMULATED
    GTEST_SKIP() << "the limits would stop the emulator before the runner";
#endif
    chmod(tmp.c_str(), 0777);
    std::string runner = limitedrunner();
    if (runner.empty())
        GTEST_SKIP() << "user " << limiteduser() << " cannot reach the test's directory";
    struct {
        const char *what;
        std::string limit;
        int uid;
        std::string err;
    } const cases[] = {
        {"descriptors", "ulimit -n 4", -1, "wendlow-run: cannot start the door: Too many open files\n"},
        // (A sanitizer build's leak check at the end needs a process of its
        // own, which the limit refuses.)
        {"processes", "ulimit -u 1 && export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"",
         limiteduser(), "wendlow-run: cannot start the door: Resource temporarily unavailable\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DoorOptions o;
        o.door = "/bin/bash";
        // Descriptors the test was given beyond the standard ones closed
        // first, so that the limit leaves the runner only one free.
        o.args = {"-c",
                  "for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; " + c.limit +
                      " && exec \"$0\" \"$1\"",
                  runner, DOOR};
        o.setnode = false;
        o.cwd = tmp;
        o.uid = c.uid;
        DoorRun r = rundoor(o);
        EXPECT_EQ(r.code, 126);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(tmpempty());
    }
}

// While the door runs, SIGINT and SIGQUIT sent to the runner leave both
// running, and so does SIGHUP; SIGTERM is passed on to the door, whose end
// by it the report tells, and the runner ends with 128 + 15.
TEST_F(RunnerTest, SignalsWhileTheDoorRuns)
{
    BbsTree scratch(work / "scratch");  // the runner's current directory
    DoorOptions o;
    o.door = RUN;
    o.args = {DOOR};
    o.setnode = false;
    o.cwd = scratch.dir.path;
    o.closeinput = false;
    {
        DoorProcess p(scratch, o);
        ASSERT_TRUE(p.waitfor("Key: ")) << p.out << p.err;
        kill(p.pid, SIGINT);
        kill(p.pid, SIGQUIT);
        kill(p.pid, SIGHUP);  // passed on: a hang-up, which a local session waits out
        p.send("U");
        ASSERT_TRUE(p.waitfor("Key: U\r\nKey: ")) << p.out << p.err;
        p.send("Q");
        EXPECT_EQ(p.wait(), 0) << p.out << p.err;
        EXPECT_NE(p.out.find("ended with exit code 0.\n"), std::string::npos) << p.out;
    }
    {
        DoorProcess p(scratch, o);
        ASSERT_TRUE(p.waitfor("Key: ")) << p.out << p.err;
        kill(p.pid, SIGTERM);
        EXPECT_EQ(p.wait(), 128 + SIGTERM) << p.out << p.err;
        EXPECT_NE(p.out.find("\nwendlow-run: " + DOOR + " was ended by signal 15.\nNode records"), std::string::npos)
            << p.out;
    }
    EXPECT_TRUE(tmpempty());
}

// A reader of the runner's output that is gone (wendlow-run ... | head -1
// that has ended) fails the report, not the exit code: the door's code
// still comes out, not a death by SIGPIPE. The door lost its output too
// and went on, as a local session does.
TEST_F(RunnerTest, ReaderGoneBeforeTheReport)
{
    ChildRun r = runchild([this] {
        int out[2], in[2];
        if (pipe(out) < 0 || pipe(in) < 0 || write(in[1], "7", 1) != 1)
            _exit(90);
        close(out[0]);
        close(in[1]);
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        if (chdir(work.path.c_str()) < 0)
            _exit(91);
        execl(RUN.c_str(), RUN.c_str(), DOOR.c_str(), static_cast<char *>(nullptr));
        _exit(92);
    });
    EXPECT_EQ(r.code, 7) << "wait status " << r.status;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(tmpempty());
}

// ---- On a real terminal.

// The runner in a tmux pane of 80 by 30, started by a shell that notes the
// terminal's mode before and after: the door's screen has the pane's 30
// rows, it takes keys one by one (the terminal is raw), and after it ends
// with the terminal left raw, the runner puts back the mode it had, says
// so, and ends with the door's exit code.
TEST_F(RunnerTest, OnATerminal)
{
    if (!havetmux())
        GTEST_SKIP() << "tmux is not installed";
    std::string sock = work / "tmux.sock", conf = work / "tmux.conf", dir = work / "tree";
    writefile(conf, "set -g status off\nset -g remain-on-exit on\n");
    std::string before = work / "before", after = work / "after", code = work / "code";
    std::string cmd = "stty -g >" + shellquoted(before) + "; " + shellquoted(RUN) + " --tree " + shellquoted(dir) +
                      " " + shellquoted(DOOR) + "; echo $? >" + shellquoted(code + ".new") + "; stty -g >" +
                      shellquoted(after) + "; mv " + shellquoted(code + ".new") + " " + shellquoted(code);
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", sock, "-f", conf});
        return runprogram(args);
    };
    tmux({"new-session", "-d", "-s", "run", "-x", "80", "-y", "30", "-c", work.path, cmd});
    auto until = [](const std::function<bool()> &fn) {
        double end = nowsecs() + 20;
        while (!fn() && nowsecs() < end)
            usleep(20000);
        return fn();
    };
    // The rows as lines, a line the pane wrapped joined again.
    auto screen = [&] { return tmux({"capture-pane", "-p", "-J", "-t", "run"}); };
    // (The capture leaves out the blanks at the end of a row.)
    EXPECT_TRUE(until([&] { return screen().find("Key:") != std::string::npos; })) << screen();
    EXPECT_NE(screen().find("Test door: Test Caller on node 1 of 4, 30 rows, args:"), std::string::npos) << screen();
    tmux({"send-keys", "-t", "run", "-l", "F"});
    EXPECT_TRUE(until([&] { return screen().find("Key: F\nKey:") != std::string::npos; })) << screen();
    tmux({"send-keys", "-t", "run", "-l", "R"});
    EXPECT_TRUE(until([&] { return exists(code); })) << screen();
    std::string shown = screen();
    tmux({"kill-server"});
    EXPECT_EQ(readfile(code), "5\n");
    EXPECT_NE(readfile(before), "");
    EXPECT_EQ(readfile(after), readfile(before)) << "the terminal's mode as it was";
    EXPECT_NE(shown.find("wendlow-run: " + DOOR +
                         " ended with exit code 5.\n"
                         "It left the terminal in another mode, which is put back.\n"
                         "Node records, ctrl/NODE.DAB:\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("  data/DOOR.LOG: new, 13 bytes\nThe tree is kept in " + dir + ".\n"), std::string::npos)
        << shown;
    EXPECT_EQ(readfile(dir + "/data/DOOR.LOG"), "Test Caller\r\n");
}

}  // namespace

namespace {

// ---- A caller over telnet.

// Looks every 20 ms whether fn holds, for up to 20 seconds.
bool until(const std::function<bool()> &fn)
{
    double end = nowsecs() + 20;
    for (;;) {
        if (fn())
            return true;
        if (nowsecs() >= end)
            return false;
        usleep(20000);
    }
}

// wendlow-run --listen with args, started in the background in dir with its
// output in a file, and the port it shows it waits on.
struct Listening {
    static inline int runs = 0;  // each run's output in a file of its own
    pid_t pid = -1;
    std::string out, port;
    Listening(const std::string &dir, const std::vector<std::string> &args)
        : out(dir + "/run" + std::to_string(++runs) + ".out")
    {
        pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = open("/dev/null", O_RDONLY);
            if (fd < 0 || null < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(null, STDIN_FILENO) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(120);
            std::vector<char *> argv = {const_cast<char *>(RUN.c_str())};
            for (const auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        const std::string waiting = "wendlow-run: waiting for a caller on 127.0.0.1:";
        if (pid > 0 && until([&] { return readfile(out).find('\n') != std::string::npos; })) {
            std::string first = readfile(out);
            if (first.compare(0, waiting.size(), waiting) == 0)
                port = first.substr(waiting.size(), first.find('\n') - waiting.size());
        }
    }
    // Its wait status once it ended (killed when it does not end in time).
    int wait()
    {
        int status = -1;
        if (pid > 0 && !until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return status;
    }
    ~Listening()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;
};

// A caller of the test's own, connected to the port the runner waits on:
// the socket, or -1 with errno.
int callrunner(const Listening &runner)
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(atoi(runner.port.c_str())));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock >= 0 && connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        int err = errno;
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

// The runner with --listen on a free port, started in the background with
// its output in a file; Debian's telnet client in a tmux pane of 80 by 20
// connects as a caller would. The door shows on the client's screen with
// the client's 20 rows in its drop file, and nothing of the negotiation
// shows; keys reach it; its terminal's window follows the client's; when it
// ends the client is told the connection closed, and the runner reports as
// it does on a terminal.
TEST_F(RunnerTest, CallerOverTelnet)
{
    if (!havetmux() || !haveprogram("telnet"))
        GTEST_SKIP() << "tmux or telnet is not installed";
    std::string sock = work / "tmux.sock", conf = work / "tmux.conf";
    writefile(conf, "set -g status off\nset -g remain-on-exit on\n");
    Listening runner(work.path, {"--listen", "0", "--rows", "7", DOOR, "x"});
    ASSERT_NE(runner.port, "") << readfile(runner.out);
    const std::string port = runner.port;

    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", sock, "-f", conf});
        return runprogram(args);
    };
    tmux({"new-session", "-d", "-s", "call", "-x", "80", "-y", "20", "telnet 127.0.0.1 " + port});
    auto screen = [&] { return tmux({"capture-pane", "-p", "-t", "call"}); };
    const std::string top =
        "Trying 127.0.0.1...\nConnected to 127.0.0.1.\nEscape character is '^]'.\n"
        "Test door: Test Caller on node 1 of 4, 20 rows, args: x\n";
    EXPECT_TRUE(until([&] { return screen().find("Key:") != std::string::npos; })) << screen();
    EXPECT_EQ(screen().substr(0, top.size() + 5), top + "Key:\n") << screen();  // the capture leaves out end blanks
    tmux({"send-keys", "-t", "call", "-l", "F"});
    EXPECT_TRUE(until([&] { return screen().find("Key: F\nKey:") != std::string::npos; })) << screen();
    // The door's terminal has the client's window, and follows it when the
    // client's window changes.
    tmux({"send-keys", "-t", "call", "-l", "W"});
    EXPECT_TRUE(until([&] { return screen().find("Key: W\nWindow: 80x20\nKey:") != std::string::npos; })) << screen();
    // The client tells its new window when it learns of it, which may come
    // after a key typed at once: W again until the door has it.
    tmux({"resize-window", "-t", "call", "-x", "100", "-y", "25"});
    auto windows = [&] {
        std::string sc = screen();
        size_t n = 0;
        for (size_t at = sc.find("Window: "); at != std::string::npos; at = sc.find("Window: ", at + 1))
            n++;
        return n;
    };
    bool followed = false;
    for (int tries = 0; tries < 20 && !followed; tries++) {
        size_t before = windows();
        tmux({"send-keys", "-t", "call", "-l", "W"});
        EXPECT_TRUE(until([&] { return windows() > before; })) << screen();
        followed = screen().find("Key: W\nWindow: 100x25\nKey:") != std::string::npos;
    }
    EXPECT_TRUE(followed) << screen();
    tmux({"send-keys", "-t", "call", "-l", "Q"});
    EXPECT_TRUE(until([&] { return screen().find("Connection closed by foreign host.") != std::string::npos; }))
        << screen();
    std::string shown = screen();
    tmux({"kill-server"});
    const std::string end = "Window: 100x25\nKey: Q\nConnection closed by foreign host.\n";
    EXPECT_NE(shown.find(end), std::string::npos) << shown;

    int status = runner.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    std::string said = readfile(runner.out);
    EXPECT_NE(said.find("\nwendlow-run: " + DOOR + " ended with exit code 0.\nNode records, ctrl/NODE.DAB:\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("  data/DOOR.LOG: new, 13 bytes\nThe tree is removed; --tree DIR keeps one.\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(tmpempty());
}

// A caller of the test's own over a plain socket, who tells no window: the
// runner's requests come first, then, after the second it waits for the
// window, the door with --rows' rows, and nothing else. The tests' door
// takes a key as telnet sends it (a command and CR NUL among the bytes);
// when the caller leaves, the door gets SIGHUP and ends at its key wait with
// exit code 0, as on a lost carrier. The door wendlow shows what it shows on
// a terminal, takes its key and ends, and the runner closes the connection
// after its last byte.
TEST_F(RunnerTest, DoorsForACallerOverAPlainSocket)
{
    const std::string requests = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f"s;
    std::string erase;
    for (int i = 0; i < 12; i++)
        erase += "\b \b";
    struct Case {
        std::string door;
        std::vector<std::string> args;
        std::string first, typed, then;
        bool leaves;  // the caller leaves; else the door ends and the runner closes
    } cases[] = {
        {DOOR,
         {},
         "\x1b[0mTest door: Test Caller on node 1 of 4, 7 rows, args:\r\nKey: ",
         "\xff\xfd\x01\xff\xf1W\r\0"s,
         "W\r\nWindow: 80x7\r\nKey: ",
         true},
        {doorpath(),
         {"1"},
         "\x1b[0m\r\n\x1b[33m\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m \x1b[31m\x1b[1m(XSDK v2.23)\x1b[0m"
         "\r\n\x1b[35m\x1b[1mInforms a user of pending file requests.\x1b[0m"
         "\r\n\x1b[35m\x1b[1mFree software; it comes with no warranty.\x1b[0m"
         // (a CR not followed by LF goes out as CR NUL to a client that takes no binary data)
         "\x1b[1m\x1b[31mCan't open tarvo.req. Aborting.\x1b[0m\r\0\r\n\x1b[31m\x1b[1m[Hit a key] "s,
         "x",
         erase + "\x1b[0m",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.door);
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--rows", "7", c.door};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Listening runner(work.path, args);
        ASSERT_NE(runner.port, "") << readfile(runner.out);

        int sock = callrunner(runner);
        ASSERT_GE(sock, 0) << strerror(errno);
        std::string got;
        bool closed = false;
        auto receive = [&](const std::string &upto) {
            return until([&] {
                char buf[4096];
                struct pollfd p = {sock, POLLIN, 0};
                while (!closed && poll(&p, 1, 0) > 0) {
                    ssize_t n = read(sock, buf, sizeof buf);
                    closed = n <= 0;
                    if (n > 0)
                        got.append(buf, static_cast<size_t>(n));
                }
                return upto.empty() ? closed : got.size() >= upto.size();
            });
        };
        EXPECT_TRUE(receive(requests + c.first)) << got;
        EXPECT_EQ(got, requests + c.first);
        got.clear();
        ASSERT_EQ(write(sock, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        EXPECT_TRUE(receive(c.then)) << got;
        if (!c.leaves) {
            EXPECT_TRUE(receive("")) << got;
        }
        EXPECT_EQ(got, c.then);
        close(sock);

        int status = runner.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        std::string said = readfile(runner.out);
        EXPECT_NE(said.find("\nwendlow-run: " + c.door + " ended with exit code 0.\n"), std::string::npos) << said;
        EXPECT_TRUE(tmpempty());
    }
}

// --socket: the runner negotiates and waits its second, then the door gets
// the socket itself: as -H FD with --telnet (the door's own requests follow
// the runner's, 0xFF doubled), as DOOR32.SYS comm type 2 with the
// descriptor, or raw with --raw (the bytes as the door writes them). The
// connection ends with the door, and the runner reports as ever.
TEST_F(RunnerTest, TheSocketHandedToTheDoor)
{
    const std::string requests = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f"s;
    const std::string BEGIN = BEGIN_DOOR;
    struct Case {
        std::vector<std::string> args;
        std::string shown;  // all the caller gets, to the connection's end
    } cases[] = {
        {{"--socket"},
         requests + requests +
             "\x1b[0mBegin door: Test Caller on node 1, 3600 s, 7 rows, xtrn, host files, args: \xff\xffx\r\n"},
        {{"--socket", "--dropfile", "door32"},
         requests + requests +
             "\x1b[0mBegin door: Test Caller on node 1, 3600 s, 24 rows, door32, none, args: \xff\xffx\r\n"},
        {{"--socket", "--raw"},
         requests + "\x1b[0mBegin door: Test Caller on node 1, 3600 s, 7 rows, xtrn, host files, args: \xffx\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--rows", "7"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {BEGIN, "\xffx"});
        Listening runner(work.path, args);
        ASSERT_NE(runner.port, "") << readfile(runner.out);
        int sock = callrunner(runner);
        ASSERT_GE(sock, 0) << strerror(errno);
        std::string got;
        EXPECT_TRUE(until([&] {
            char buf[4096];
            struct pollfd p = {sock, POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                ssize_t n = read(sock, buf, sizeof buf);
                if (n <= 0)
                    return true;
                got.append(buf, static_cast<size_t>(n));
            }
            return false;
        })) << got;
        EXPECT_EQ(got, c.shown);
        close(sock);
        int status = runner.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        std::string said = readfile(runner.out);
        EXPECT_NE(said.find("\nwendlow-run: " + BEGIN + " ended with exit code 0.\n"), std::string::npos) << said;
        EXPECT_TRUE(tmpempty());
    }
}

// A door that reads no key while the caller types on and on still gets its
// output to the caller: the caller's keys wait in the runner, which goes on
// taking the door's output, and the door ends as it would.
TEST_F(RunnerTest, KeysThatWaitHoldNoOutputBack)
{
    Listening runner(work.path, {"--listen", "127.0.0.1:0", "/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x"});
    ASSERT_NE(runner.port, "") << readfile(runner.out);
    int sock = callrunner(runner);
    ASSERT_GE(sock, 0) << strerror(errno);
    const std::string keys(100000, 'k');
    size_t sent = 0, xs = 0;
    bool closed = false;
    EXPECT_TRUE(until([&] {
        struct pollfd p = {sock, static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0)), 0};
        while (!closed && poll(&p, 1, 0) > 0) {
            if ((p.revents & POLLOUT) && sent < keys.size()) {
                ssize_t n = send(sock, keys.data() + sent, keys.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent += static_cast<size_t>(n);
            }
            if (p.revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                ssize_t n = read(sock, buf, sizeof buf);
                closed = n <= 0;
                for (ssize_t i = 0; i < n; i++)
                    xs += buf[i] == 'x';
            }
            p.events = static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0));
        }
        return closed;
    })) << xs
        << " of the door's bytes came";
    EXPECT_EQ(xs, 200000u);
    close(sock);
    int status = runner.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
