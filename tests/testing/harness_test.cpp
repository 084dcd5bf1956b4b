// The test harness for doors itself: the files a tree holds byte for byte,
// the readers on well-formed and broken files, the runners' ends (a door
// that hangs, a program that is not there), the fake's own promises, and the
// holder's locks as another process sees them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/testing.h>
#include "kit/term/state.h"
#include "tests/support/testdoor.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// XTRN.DAT with the default fields, line by line as the host writes it.
const char *const defaultxtrn[] = {
    "Test Caller",
    "Alias",
    "The Sysop",
    "Chat Guest",
    "<ctrl>",
    "<data>",
    "4",
    "1",
    "3600",
    "Y",
    "24",
    "0",
    "50",
    "0",
    "ABCDEFGH",
    "X",
    "1",
    "MM/DD/YY",
    "0",
    "38400",
    "3F8",
    "4",
    "N",
    "N",
    "",
    "",
    "",
    "",
    "",
    "",   // 25 to 30
    "0",  // the line-status address
    "0",  // no program names
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",   // the ten lines after the list
    "0",  // slicemode
    "",
};

std::string expectedxtrn(const BbsTree &t)
{
    std::string s;
    for (std::string line : defaultxtrn) {
        if (line == "<ctrl>")
            line = t.ctrl;
        if (line == "<data>")
            line = t.data;
        s += line + "\r\n";
    }
    return s;
}

TEST(HarnessTree, FreshTreeHoldsTheHostsFiles)
{
    std::string root;
    {
        BbsTree t;
        root = t.dir.path;
        EXPECT_EQ(t.node, root + "/node1/");
        EXPECT_EQ(t.ctrl, root + "/ctrl/");
        EXPECT_EQ(t.data, root + "/data/");
        EXPECT_EQ(readfile(t.node + "XTRN.DAT"), expectedxtrn(t));
        // Node 1: on line (3), running a door (8), user 1, local, program 1.
        EXPECT_EQ(readfile(t.nodefile()),
                  std::string("\x03\x00\x08\x01\x00\x00\x00\x00\x00\x01", 10) + std::string(50, '\0'));
        EXPECT_EQ(readfile(t.namefile()),
                  "Test Caller\x03             \r\n"
                  "Second User\x03             \r\n"
                  "Third User\x03              \r\n");
        EXPECT_FALSE(exists(t.node + "tarvo.req")) << "no file of any one door";
        EXPECT_TRUE(exists(t.data + "MSGS"));
        EXPECT_EQ(t.usermsgfile(7), t.data + "MSGS/0007.MSG");
        EXPECT_EQ(t.usermsgfile(12345), t.data + "MSGS/12345.MSG");
        EXPECT_EQ(t.nodemsgfile(3), t.data + "MSGS/N003.MSG");
        EXPECT_EQ(t.nodemsgfile(123), t.data + "MSGS/N123.MSG");
    }
    EXPECT_FALSE(exists(root)) << "the temporary root stays behind";
}

TEST(HarnessTree, FieldsProgramNamesAndMoreNodes)
{
    BbsTree t;
    t.xtrn.prognames = {"First", "Second"};
    t.xtrn.comport = 2;
    t.xtrn.slicemode = 3;
    t.writextrn();
    std::vector<std::string> lines = t.xtrn.lines();
    ASSERT_EQ(lines.size(), 46u);
    EXPECT_EQ(lines[18], "2");
    EXPECT_EQ(lines[31], "2");
    EXPECT_EQ(lines[32], "First");
    EXPECT_EQ(lines[33], "Second");
    EXPECT_EQ(lines[44], "3");
    EXPECT_EQ(readfile(t.node + "XTRN.DAT"), crlflines(lines));

    std::string n5 = t.addnode(5);
    EXPECT_EQ(n5, t.dir.path + "/node5/");
    lines[7] = "5";
    EXPECT_EQ(readfile(n5 + "XTRN.DAT"), crlflines(lines));
    EXPECT_EQ(t.xtrn.thisnode, 1);
}

TEST(HarnessTree, RecordsByteForByte)
{
    EXPECT_EQ(noderecbytes(NodeRecord{NS_ONLINE, 1, NA_EXTERNAL, 0x1234, 0x8025, 0x0821, 0x0005, 0xDEADBEEF}),
              std::string("\x03\x01\x08\x34\x12\x25\x80\x21\x08\x05\x00\xEF\xBE\xAD\xDE", 15));
    EXPECT_EQ(noderecbytes(std::vector<NodeRecord>{NodeRecord{}, NodeRecord{NS_HIDDEN, 0, 0, 2, 0, 0, 0, 0}}),
              std::string(15, '\0') + std::string("\x04\x00\x00\x02", 4) + std::string(11, '\0'));
    EXPECT_EQ(noderecbytes(nodeonline(7)), std::string("\x03\x00\x00\x07", 4) + std::string(11, '\0'));
    EXPECT_EQ(noderecbytes(nodeonline(0x102, NA_DOWNLOAD, 0x2D3, 0x9600)),
              std::string("\x03\x00\x0B\x02\x01\x00\x96\x00\x00\xD3\x02", 11) + std::string(4, '\0'));
    EXPECT_EQ(namerecord("Ada"), "Ada\x03                     \r\n");
    EXPECT_EQ(namerecord("Ada", 30), "Ada\x03" + std::string(26, ' ') + "\r\n");
    EXPECT_EQ(namerecord("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRSTUVWXY\r\n");
    EXPECT_EQ(namerecord(""), "\x03" + std::string(24, ' ') + "\r\n");
}

TEST(HarnessTree, KeptRootAndFailures)
{
    TempDir outer;
    std::string root = outer / "demo/tree";
    {
        BbsTree t(root + "/");
        EXPECT_EQ(t.dir.path, root);
        EXPECT_EQ(t.node, root + "/node1/");
        writefile(t.dir / "other", "mine");
    }
    EXPECT_EQ(readfile(root + "/other"), "mine") << "a tree under a given root stays";
    EXPECT_TRUE(exists(root + "/node1/XTRN.DAT"));

    writefile(outer / "plain", "x");
    EXPECT_THROW(TempDir(outer / "plain/below"), std::runtime_error);
    EXPECT_THROW(writefile(outer / "missing/file", "x"), std::runtime_error);
    EXPECT_EQ(readfile(outer / "missing/file"), "");

    const char *was = getenv("TMPDIR");
    std::string saved = was ? was : "";
    setenv("TMPDIR", (outer / "nowhere").c_str(), 1);
    EXPECT_THROW(TempDir(), std::runtime_error);
    if (was)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    makedirs(outer / "full/sub");
    writefile(outer / "full/a", "a");
    writefile(outer / "full/b", "b");
    emptydir(outer / "full");
    EXPECT_FALSE(exists(outer / "full/a"));
    EXPECT_FALSE(exists(outer / "full/b"));
    EXPECT_TRUE(exists(outer / "full/sub"));
    emptydir(outer / "nothere");
}

TEST(HarnessReaders, NodeRecords)
{
    const std::string rec("\x03\x07\x11\xFF\xFF\x00\x96\xF7\xF7\x34\x12\x01\x80\xFF\x7F", 15);
    NodeRecord r = noderecof(std::string(15, '\0') + rec, 2);
    EXPECT_EQ(r.status, NS_ONLINE);
    EXPECT_EQ(r.errors, 7);
    EXPECT_EQ(r.activity, 0x11);
    EXPECT_EQ(r.user, 0xFFFF);
    EXPECT_EQ(r.speed, 0x9600);
    EXPECT_EQ(r.flags, 0xF7F7);
    EXPECT_EQ(r.aux, 0x1234);
    EXPECT_EQ(r.auxlong, 0x7FFF8001u);
    EXPECT_EQ(noderecbytes(r), rec);
    // A record the file does not hold whole reads as zero.
    NodeRecord cut = noderecof(rec.substr(0, 14), 1);
    EXPECT_EQ(noderecbytes(cut), std::string(15, '\0'));
    EXPECT_EQ(noderecbytes(noderecof(rec, 0)), std::string(15, '\0'));
    EXPECT_EQ(noderecords(rec + rec + "abc").size(), 2u);
    EXPECT_TRUE(noderecords("").empty());
}

TEST(HarnessReaders, MessagesAndSequences)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(splitmessages("\aone\r\n\atwo\r\n", "\a"), (V{"\aone\r\n", "\atwo\r\n"}));
    EXPECT_EQ(splitmessages("torn\aone", "\a"), (V{"torn", "\aone"}));
    EXPECT_EQ(splitmessages("", "\a"), V{});
    EXPECT_EQ(splitmessages("\1H\1Ra\1N\r\n\1H\1Rb", "\1H\1R"), (V{"\1H\1Ra\1N\r\n", "\1H\1Rb"}));

    EXPECT_EQ(nodemessage(1, "Ada", "Hi"),
              "\a\1_\1w\1hNode  1: \1gAda\1n\1g sent you a message:\r\n\1w\1h\0014Hi\1n\r\n");
    EXPECT_EQ(nodemessage(12, "UNKNOWN USER", "All", true),
              "\a\1_\1w\1hNode 12: \1gUNKNOWN USER\1n\1g sent all nodes a message:\r\n\1w\1h\0014All\1n\r\n");

    std::vector<EscapeSequence> seqs = escapesequences("a\x1b[0;31mb\x1b[12D\x1b[");
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_EQ(seqs[0].at, 1u);
    EXPECT_EQ(seqs[0].params, "0;31");
    EXPECT_EQ(seqs[0].final, 'm');
    EXPECT_TRUE(seqs[0].whole);
    EXPECT_EQ(seqs[1].params, "12");
    EXPECT_EQ(seqs[1].final, 'D');
    EXPECT_FALSE(seqs[2].whole);
    EXPECT_EQ(seqs[2].final, 0);
    seqs = escapesequences("\x1bx\x1b[1\x1b[2J");
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_FALSE(seqs[0].whole);  // no '['
    EXPECT_FALSE(seqs[1].whole);  // the next sequence begins
    EXPECT_TRUE(seqs[2].whole);
    EXPECT_EQ(seqs[2].final, 'J');

    EXPECT_TRUE(kitsequences("\x1b[0m\x1b[1;33mx\x1b[70D\x1b[K\x1b[s\x1b[u\x1b[2J\x1b[H"));
    EXPECT_TRUE(kitsequences("\x1b[5;20Hx\x1b[24;1H\x1b[J"));
    EXPECT_FALSE(kitsequences("\x1b[0m\x1b[H"));
    EXPECT_FALSE(kitsequences("\x1b[2Jx\x1b[H"));
    EXPECT_FALSE(kitsequences("\x1b[0m\x1b[A"));
    EXPECT_FALSE(kitsequences("\x1b[5H"));
    EXPECT_FALSE(kitsequences("\x1b[;5H"));
    EXPECT_FALSE(kitsequences("\x1b[5;H"));
    EXPECT_FALSE(kitsequences("\x1b[1;2;3H"));
    EXPECT_FALSE(kitsequences("\x1b[0"));
    EXPECT_FALSE(kitsequences(std::string("\x1b[\0", 3)));
}

TEST(HarnessFake, EndsFilesAndTheNodeFile)
{
    TempDir dir;
    fakeinstall();
    EXPECT_EQ(catchexit([] { platexit(7); }), 7);
    EXPECT_EQ(catchexit([] { platabort(); }), 3);
    EXPECT_EQ(catchexit([] {}), -1);

    writefile(dir / "NODE.DAB", noderecbytes(std::vector<NodeRecord>(2)));
    int h = fakenodefile(dir / "NODE.DAB");
    ASSERT_GE(h, 0);
    EXPECT_EQ(session.nodefile, h);
    session.nodecount = 2;
    EXPECT_TRUE(fake.files.empty()) << "the test's own open is not recorded";
    NodeRecord r;
    EXPECT_TRUE(noderead(2, &r, 0));
    std::vector<FileCall> reads = fakefiles("readat", h);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 15u);
    EXPECT_EQ(reads[0].len, 15u);
    EXPECT_EQ(reads[0].result, 15);
    EXPECT_EQ(fakefiles("readat", h + 1).size(), 0u);
    EXPECT_LT(fakenodefile(dir / "missing"), 0);
    EXPECT_EQ(session.nodefile, -1);
    EXPECT_EQ(fcntl(h, F_GETFD), -1) << "the node file opened before is closed";

    h = fakenodefile(dir / "NODE.DAB");
    ASSERT_GE(h, 0);
    fakeremove();
    EXPECT_EQ(fcntl(h, F_GETFD), -1) << "fakeremove closes the node file";
    EXPECT_TRUE(platform->getenv == posixplatform.getenv) << "the POSIX table is back";
}

// A test that starts its door with doorstart leaves NODE.DAB open as the
// start-up opened it for the run, and a run cut short by a limit may leave a
// file open: the fake's end closes them, as the end of the process would, so
// that a door's tests do not run out of descriptors one run at a time. A
// descriptor the test opened itself is left alone.
TEST(HarnessFake, EndClosesWhatTheRunLeftOpen)
{
    BbsTree tree;
    int own = open(tree.nodefile().c_str(), O_RDONLY);
    ASSERT_GE(own, 0);
    for (int end = 0; end < 2; end++) {
        fakeinstall();
        fake.env["SBBSNODE"] = tree.node;
        EXPECT_EQ(catchexit([] {
                      char name[] = "door";
                      char *argv[] = {name, nullptr};
                      doorstart(1, argv, 1, nullptr);
                      EXPECT_GE(nopen((session.datadir + std::string("WALL.TXT")).c_str(), OF_WRITE | OF_CREATE), 0);
                      platexit(4);
                  }),
                  4);
        int node = session.nodefile;
        ASSERT_GE(node, 0);
        int wall = fakefiles("open").back().result;
        ASSERT_GE(wall, 0);
        session.nodefile = static_cast<int16_t>(own);
        if (end == 0)
            fakeremove();
        else
            fakeinstall();  // a test that did not call fakeremove
        EXPECT_EQ(fcntl(node, F_GETFD), -1) << "the start-up's NODE.DAB is closed";
        EXPECT_EQ(fcntl(wall, F_GETFD), -1) << "the door's file is closed";
        EXPECT_NE(fcntl(own, F_GETFD), -1) << "the test's own descriptor stays open";
    }
    fakeremove();
    close(own);
}

// fakestart starts the session from the tree as the host's run would, with
// the start-up's output and the command line kept for the door; installs the
// fake when it is not in force and keeps what a test scripted when it is.
TEST(HarnessFake, StartsTheSessionFromATree)
{
    BbsTree tree;
    tree.xtrn.uname = "Ada Quill";
    tree.writextrn();
    fakeremove();
    ASSERT_EQ(fakestart(tree, {"7", "x"}, 2), -1);
    EXPECT_EQ(fake.starts, 1) << "the fake was installed first";
    EXPECT_EQ(fakeout(), "\x1b[0m");
    EXPECT_STREQ(session.uname, "Ada Quill");
    EXPECT_EQ(std::string(session.nodedir), tree.node);
    EXPECT_EQ(std::string(session.datadir), tree.data);
    EXPECT_EQ(session.thisnode, 1);
    EXPECT_EQ(termstate.curattr, 7);
    EXPECT_GE(session.nodefile, 0);
    ASSERT_EQ(fakeargc(), 3);
    EXPECT_STREQ(fakeargv()[0], "door");
    EXPECT_STREQ(fakeargv()[1], "7");
    EXPECT_STREQ(fakeargv()[2], "x");
    EXPECT_EQ(fakeargv()[3], nullptr);

    // On another node, with keys the test queued before.
    std::string node3 = tree.addnode(3);
    fakeinstall();
    fakekeys("k");
    ASSERT_EQ(fakestart(node3), -1);
    EXPECT_EQ(session.thisnode, 3);
    EXPECT_EQ(std::string(session.nodedir), node3);
    EXPECT_EQ(fakeargc(), 1);
    EXPECT_EQ(fake.keys.size(), 1u);
    fakeremove();
    EXPECT_EQ(fakeargc(), 0);
    EXPECT_EQ(fakeargv(), nullptr);

    // A start that ends the run gives its exit code, its message in fake.out.
    static int usages;
    usages = 0;
    EXPECT_EQ(fakestart(tree, {}, 2,
                        [] {
                            usages++;
                            conputs("usage: door <n>\n");
                        }),
              0);
    EXPECT_EQ(usages, 1);
    EXPECT_EQ(fakeout(), "usage: door <n>\r\n");
    unlink((tree.node + "XTRN.DAT").c_str());
    EXPECT_EQ(fakestart(tree), 1);
    EXPECT_EQ(fakeout(), "Can't open " + tree.node + "XTRN.DAT\r\n");
    fakeremove();
}

// A tree under a root too long for a line of XTRN.DAT (a long TMPDIR): the
// control and data directories written whole ran into the next lines, and
// the door started on nothing it could open. Written from the node
// directory, they name the tree's own, on every node.
TEST(HarnessFake, TreeUnderALongRoot)
{
    TempDir base;
    std::string root = base / std::string(90, 'r');
    BbsTree tree(root);
    EXPECT_EQ(tree.xtrn.ctrldir, "../ctrl/");
    EXPECT_EQ(tree.xtrn.datadir, "../data/");
    std::string node2 = tree.addnode(2);
    for (const std::string &node : {tree.node, node2}) {
        SCOPED_TRACE(node);
        ASSERT_EQ(fakestart(node), -1);
        EXPECT_EQ(std::string(session.ctrldir), node + "../ctrl/");
        EXPECT_EQ(std::string(session.datadir), node + "../data/");
        EXPECT_STREQ(username(2), "Second User");
        fakeremove();
    }
    // A short root keeps the directories whole, as a host writes them.
    BbsTree shortone;
    EXPECT_EQ(shortone.xtrn.datadir, shortone.data);
}

// At the edge of a line: a directory of 79 characters and its line end fill
// the 80 that the kit reads of a line, and are written whole; one of 80
// would leave its line end for the next line, and is written from the node
// directory.
TEST(HarnessFake, TreeAtTheLengthOfALine)
{
    TempDir base;
    struct Case {
        size_t length;  // of the control and the data directory
        bool whole;
    } cases[] = {{79, true}, {80, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        size_t fixed = base.path.size() + std::string("/ctrl/").size() + 1;
        if (fixed >= c.length)
            GTEST_SKIP() << "the temporary directory is too long for a root of this length";
        std::string root = base / (std::to_string(c.length) + std::string(c.length - fixed - 2, 'r'));
        BbsTree tree(root);
        ASSERT_EQ(tree.ctrl.size(), c.length);
        EXPECT_EQ(tree.xtrn.ctrldir, c.whole ? tree.ctrl : "../ctrl/");
        ASSERT_EQ(fakestart(tree), -1);
        EXPECT_EQ(std::string(session.ctrldir), c.whole ? tree.ctrl : tree.node + "../ctrl/");
        EXPECT_EQ(std::string(session.datadir), c.whole ? tree.data : tree.node + "../data/");
        EXPECT_STREQ(username(2), "Second User");
        fakeremove();
    }
}

// fakecaller leaves the terminal and the line as the start-up leaves them on
// a colour ANSI terminal: the same bytes went out, so a hot key on the line
// the start-up wrote to redraws it the same way, and the key typed after it
// shows in normal white, not in the black of attribute 0.
TEST(HarnessFake, CallerStartsAsTheStartUpDoes)
{
    BbsTree tree;
    auto hotkeyonthestartline = [] {
        EXPECT_TRUE(hotkeyset(
            0x0B, [] { termputs("hello"); }, 0));
        fakekeys("\x0bY");
        char keys[] = "YN";
        EXPECT_EQ(keychoice(keys, 0), 'Y');
        return fakeout();
    };
    ASSERT_EQ(fakestart(tree), -1);
    std::string started = hotkeyonthestartline();
    fakeremove();
    fakeinstall();
    fakecaller();
    std::string caller = hotkeyonthestartline();
    fakeremove();
    EXPECT_EQ(caller, started);
    Screen s;
    s.feed(caller);
    EXPECT_EQ(s.text(2), "hello");
    EXPECT_EQ(s.colours(3), "{07}Y");
    EXPECT_TRUE(s.unknown.empty()) << s.report();
}

// The tests' own door, run by the host as a process and started in the test
// process with fakestart, waits for a key on the line its start-up wrote to;
// Ctrl-U there lists the nodes and redraws that line. Both write the same
// bytes.
TEST(HarnessFake, StartWritesWhatTheRealStartWrites)
{
    BbsTree tree;
    DoorOptions o;
    o.door = TEST_DOOR;
    o.args = {"wait"};
    o.input = "\x15y";
    DoorRun real = rundoor(tree, o);
    ASSERT_EQ(real.code, 0) << real.out << real.err;

    ASSERT_EQ(fakestart(tree, {"wait"}), -1);
    fakekeys("\x15y");
    EXPECT_EQ(catchexit([] { testdoorbody(fakeargc(), fakeargv()); }), 0);
    std::string fakeoutput = fakeout();
    fakeremove();
    EXPECT_EQ(fakeoutput, real.out);
    EXPECT_EQ(real.out.substr(0, 6), "\x1b[0m\r\n") << "the start-up's line, then the list";
}

TEST(HarnessDoor, RunnersEndWhatHangsAndWhatIsNotThere)
{
    BbsTree tree;
    DoorOptions o;
    o.door = "/bin/sleep";
    o.args = {"30"};
    o.timeout = 0.3;
    double start = nowsecs();
    DoorRun r = rundoor(tree, o);
    EXPECT_LT(nowsecs() - start, 5.0);
    EXPECT_TRUE(r.timedout);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.code, -1);

    {
        DoorProcess p(tree, o);
        EXPECT_FALSE(p.waitfor("x", 0.1));
        EXPECT_EQ(p.wait(0.2), -1);
        EXPECT_EQ(p.signal, SIGKILL);
    }

    // More input than the pipe holds, which the door never reads, keeps the
    // runner no longer than its timeout either.
    o.input = std::string(1 << 20, 'k');
    start = nowsecs();
    r = rundoor(tree, o);
    EXPECT_LT(nowsecs() - start, 5.0);
    EXPECT_TRUE(r.timedout);
    o.input.clear();

    o.door = tree.dir / "no-such-door";
    o.timeout = 10;
    EXPECT_EQ(rundoor(tree, o).code, 127);
    o.door = "/bin/true";
    o.cwd = tree.dir / "no-such-dir";
    EXPECT_EQ(rundoor(tree, o).code, 127);

    std::string was = doorpath();
    setdoor("");
    EXPECT_THROW(doorpath(), std::runtime_error);
    EXPECT_THROW(rundoor(tree), std::runtime_error);
    setdoor(was);
    EXPECT_EQ(doorpath(), was);
}

TEST(HarnessDoor, ChildRuns)
{
    ChildRun c = runchild([] {
        if (write(1, "out", 3) != 3 || write(2, "err", 3) != 3)
            _exit(9);
        char b;
        _exit(read(0, &b, 1) == 0 ? 4 : 5);  // standard input is /dev/null
    });
    EXPECT_EQ(c.out, "out");
    EXPECT_EQ(c.err, "err");
    EXPECT_EQ(c.code, 4);

    double start = nowsecs();
    c = runchild([] { pause(); }, 0.2);
    EXPECT_LT(nowsecs() - start, 5.0);
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL);
    EXPECT_EQ(c.code, -1);

    c = runchild([] { _exit(6); }, 5, false);
    EXPECT_EQ(c.code, 6);
    c = runchild([] { pause(); }, 0.2, false);
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL);
}

TEST(HarnessHolder, LocksAsAnotherNodeHoldsThem)
{
    TempDir dir;
    std::string file = dir / "MSGS.MSG";
    {
        Holder writer([&] { return holdshare(file); });
        ASSERT_TRUE(writer.held);
        EXPECT_TRUE(exists(file)) << "a missing file is created";
        EXPECT_FALSE(Holder([&] { return holdshare(file, false); }).held);
        writer.release();
        EXPECT_TRUE(Holder([&] { return holdshare(file); }).held);
    }
    {
        Holder reader([&] { return holdshare(file, false); });
        ASSERT_TRUE(reader.held);
        EXPECT_TRUE(Holder([&] { return holdshare(file, false); }).held);
        EXPECT_FALSE(Holder([&] { return holdshare(file); }).held);
    }

    std::string nodes = dir / "NODE.DAB";
    writefile(nodes, noderecbytes(std::vector<NodeRecord>(3)));
    {
        Holder rec2([&] { return holdrecord(nodes, 2); });
        ASSERT_TRUE(rec2.held);
        EXPECT_TRUE(Holder([&] { return holdrecord(nodes, 1); }).held);
        EXPECT_TRUE(Holder([&] { return holdrecord(nodes, 3); }).held);
        EXPECT_FALSE(Holder([&] { return holdbytes(nodes, 29, 1, true); }).held);
        EXPECT_FALSE(Holder([&] { return holdbytes(nodes, 0, 0); }).held);
    }
    EXPECT_TRUE(Holder([&] { return holdbytes(nodes, 0, 0, true); }).held);
    EXPECT_FALSE(Holder([&] { return holdrecord(nodes, 0); }).held);
    EXPECT_FALSE(Holder([&] { return holdrecord(dir / "missing", 1); }).held);
}

}  // namespace
