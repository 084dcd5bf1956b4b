// The session start-up, run whole on the fake platform over a real BBS tree.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The platform calls of the start-up, in order, and what a test injects.
struct Spy {
    std::vector<std::string> calls;
    std::string outatprobe;  // what the screen held when the terminal was asked
    std::vector<unsigned> openflags;
    std::vector<int> handles;
    std::function<int(const std::string &)> openresult;  // 0: the real open
    std::function<void(const std::string &)> onopen;
};
// Global because the platform table takes plain function pointers, which cannot carry a test's
// state; install puts a fresh one in place.
Spy spy;

// The order matters to the tests: the call is recorded, then onopen may act as if during the open,
// then openresult may answer in place of the file system. A 0 from it, or none set, passes the
// call to the real posixplatform.open; another value goes back to the start-up as it is.
int spyopen(const char *path, unsigned flags)
{
    spy.calls.push_back(std::string("open ") + path);
    spy.openflags.push_back(flags);
    if (spy.onopen)
        spy.onopen(path);
    int r = spy.openresult ? spy.openresult(path) : 0;
    if (r == 0)
        r = posixplatform.open(path, flags);
    spy.handles.push_back(r);
    return r;
}

bool spyfind(const char *path)
{
    spy.calls.push_back(std::string("find ") + path);
    return posixplatform.findfile(path);
}

int spyremove(const char *path)
{
    spy.calls.push_back(std::string("remove ") + path);
    return posixplatform.remove(path);
}

uint16_t spyprobe()
{
    spy.calls.push_back("probe");
    return fake.mtversion;
}

void spysetbreak(BreakFn fn)
{
    spy.calls.push_back("break");
    fake.consolebreak = fn;
}

void spycharset(uint8_t cs)
{
    spy.calls.push_back("charset " + std::to_string(cs));
    fake.charset = cs;
}

// Besides the wait asked for, this keeps the output up to now, so a test can show that the
// terminal was asked before it had been sent anything.
uint8_t spycharprobe(int32_t ms)
{
    spy.calls.push_back("charprobe " + std::to_string(ms));
    spy.outatprobe = fake.out;
    return fake.probeanswer;
}

int64_t spynow()
{
    spy.calls.push_back("now");
    return fake.clock;
}

// The count takes in the entries . and .. and the descriptor opendir itself uses, the same each
// time, so only the difference between two calls means anything.
int openfds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

struct InitTest : ::testing::Test {
    DoorTree tree;
    // Built from tree.node, so tree has to stay declared before it.
    std::string intrs = tree.node + "INTRSBBS.DAT";
    void SetUp() override { install(); }
    // Tests call this again between cases, after cleanup. fakeinstall and the new Spy wipe what a
    // case injected, so a test sets its hooks and fake fields after this call. sessioninit takes
    // the node directory from session.nodedir, filled at the end here; an empty argument stands
    // for the fixture's own tree.
    void install(const std::string &nodedir = "")
    {
        fakeinstall();
        spy = Spy();
        platform->open = spyopen;
        platform->findfile = spyfind;
        platform->remove = spyremove;
        platform->mtprobe = spyprobe;
        platform->setconsolebreak = spysetbreak;
        platform->now = spynow;
        platform->charset = spycharset;
        platform->charprobe = spycharprobe;
        strcpy(session.nodedir, (nodedir.empty() ? tree.node : nodedir).c_str());
    }
    void TearDown() override
    {
        cleanup();
        fakeremove();
    }
    // Closes the NODE.DAB a successful start left open. Descriptors up to 2 are the standard
    // streams and stay open; the 0 set afterwards makes a second call do nothing.
    void cleanup()
    {
        if (session.nodefile > 2)
            posixplatform.close(session.nodefile);
        session.nodefile = 0;
    }
    // Runs the start-up; its exit code, or -1 when it returned.
    int start() { return catchexit(sessioninit); }
};

TEST_F(InitTest, StepsInOrderAndTheDefaults)
{
    // The two addresses differ so that the check for 5678 shows INTRSBBS.DAT, read second,
    // replacing what XTRN.DAT gave.
    tree.xtrn.linestatusaddr = 1234;
    tree.writextrn();
    writefile(intrs, "5678\r\n");
    fake.mtversion = 0x0205;
    fake.clock = 1900000123;
    // These four values stand for leftovers of an earlier session; the start-up must clear each,
    // which a check against untouched zeros could not show.
    strcpy(session.carryover, "left over");
    termstate.linecount = 5;
    termstate.screenfresh = 1;
    session.lastnode = 3;
    int fdsbefore = openfds();

    ASSERT_EQ(start(), -1);

    std::string node = tree.node, ctrl = tree.ctrl, data = tree.data;
    // INTRSBBS.DAT is looked for, opened, then removed, so it serves one run. The character set is
    // settled before NODE.DAB is opened, so a message about that file goes out after the set is
    // chosen.
    std::vector<std::string> calls = {
        "break",
        "probe",
        "open " + node + "XTRN.DAT",
        "find " + node + "INTRSBBS.DAT",
        "open " + node + "INTRSBBS.DAT",
        "remove " + node + "INTRSBBS.DAT",
        "charset 0",
        "now",
        "open " + ctrl + "NODE.DAB",
        "open " + data + "USER\\NAME.DAT",
    };
    EXPECT_EQ(spy.calls, calls);
    // Streams read with deny-none; NODE.DAB read/write deny-none binary;
    // the name file through nopen, read only with deny-write.
    EXPECT_EQ(spy.openflags, (std::vector<unsigned>{0x8041, 0x8041, 0x8044, 0x8021}));

    EXPECT_EQ(fake.consolebreak, breakhandler);
    EXPECT_EQ(session.multitasker, 0x0205);
    EXPECT_EQ(session.linestatusaddr, 5678u);
    EXPECT_EQ(session.starttime, 1900000123u);
    EXPECT_STREQ(session.carryover, "");
    EXPECT_EQ(termstate.curattr, 7);
    EXPECT_EQ(session.hotkeyattr, 15);
    EXPECT_EQ(session.menuattr, 2);
    EXPECT_EQ(session.warnsecs, 180);
    EXPECT_EQ(session.hangupsecs, 300);
    EXPECT_EQ(fake.outlimit, 300u);  // a caller who stops reading is gone as late
    EXPECT_EQ(termstate.linecount, 0);
    EXPECT_EQ(termstate.screenfresh, 0);
    EXPECT_EQ(session.lastnode, 0);
    EXPECT_EQ(session.breakflag, 0);
    EXPECT_EQ(session.namelen, 25);
    EXPECT_EQ(fakeout(), "\x1b[0m");

    // NODE.DAB stays open for reading and writing; every other file is shut.
    EXPECT_EQ(session.nodefile, spy.handles[2]);
    EXPECT_EQ(fcntl(session.nodefile, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(openfds(), fdsbefore + 1);
    EXPECT_FALSE(exists(intrs));
}

TEST_F(InitTest, WithoutAMultitasker)
{
    fake.mtversion = 0;
    // A stale value: the absence of a multitasker has to be stored as 0, not skipped.
    session.multitasker = 7;
    ASSERT_EQ(start(), -1);
    EXPECT_EQ(session.multitasker, 0);
}

struct NameCase {
    const char *name;
    std::string bytes;
    uint8_t namelen;
};

// The length is read off one byte of the file: a CR at offset 25, after 25 characters, means 25,
// anything else means 30. In the second row 9 characters of name, the ETX and 15 blanks make the
// 25. With 24 letters the CR is at offset 24 and the LF at 25, so the answer is 30, as it is when
// the file ends before that byte.
const NameCase namecases[] = {
    {"25 name characters, CR LF", std::string(25, 'A') + "\r\n" + std::string(25, 'B') + "\r\n", 25},
    {"short name, ETX, blanks, CR LF", std::string("Sysop Sam\x03               \r\n"), 25},
    {"30-character records", std::string(30, 'A') + "\r\n" + std::string(30, 'B') + "\r\n", 30},
    {"empty file", "", 30},
    {"25 bytes only", std::string(25, 'A'), 30},
    {"LF where the CR would be", std::string(25, 'A') + "\n", 30},
    {"CR one byte early", std::string(24, 'A') + "\r\n", 30},
};

TEST_F(InitTest, NameLength)
{
    for (const auto &c : namecases) {
        SCOPED_TRACE(c.name);
        cleanup();
        install();
        writefile(tree.data + "USER/NAME.DAT", c.bytes);
        ASSERT_EQ(start(), -1);
        EXPECT_EQ(session.namelen, c.namelen);
    }
}

struct IntrsCase {
    const char *name;
    std::function<void(const std::string &)> make;  // lays out INTRSBBS.DAT
    uint32_t linestatusaddr;
    bool gone;  // no INTRSBBS.DAT afterwards
};

// The text is captured by value because the functions are kept in tables that outlive the
// argument.
auto text(const std::string &s)
{
    return [s](const std::string &p) { writefile(p, s); };
}

// The first line is read as a signed decimal and stored in 32 unsigned bits, so -1 becomes
// 0xFFFFFFFF; a line without digits gives 0. In the 80-character row 78 blanks and 42 fill the
// limit and the 9 is never read. The other spelling is made by cutting the 12 characters of
// INTRSBBS.DAT off the path and adding the small-letter name.
const IntrsCase intrscases[] = {
    {"absent", [](const std::string &) {}, 1234, true},
    {"first line replaces it", text("305419896\r\n77\r\n"), 305419896, true},
    {"without a line end", text("99"), 99, true},
    {"leading blanks", text("  42\r\n"), 42, true},
    {"negative", text("-1\r\n"), 0xFFFFFFFF, true},
    {"no digits", text("none\r\n"), 0, true},
    {"only 80 characters are read", text(std::string(78, ' ') + "429\r\n"), 42, true},
    // Our choice: an empty file leaves the address of XTRN.DAT.
    {"empty", text(""), 1234, true},
    {"other spelling", [](const std::string &p) { writefile(p.substr(0, p.size() - 12) + "intrsbbs.dat", "17\r\n"); },
     17, true},
    // Not an ordinary file: counts as absent and stays.
    {"a directory", [](const std::string &p) { makedirs(p); }, 1234, false},
    {"a dangling link", [](const std::string &p) { ASSERT_EQ(symlink("NOWHERE.DAT", p.c_str()), 0); }, 1234, false},
};

TEST_F(InitTest, IntrsbbsReplacesTheLineStatusAddress)
{
    tree.xtrn.linestatusaddr = 1234;
    tree.writextrn();
    for (const auto &c : intrscases) {
        SCOPED_TRACE(c.name);
        cleanup();
        install();
        c.make(intrs);
        ASSERT_EQ(start(), -1);
        EXPECT_EQ(session.linestatusaddr, c.linestatusaddr);
        struct stat st;
        // lstat looks at the link itself, so the dangling link counts as still there; stat would
        // report it missing. Both spellings have to be gone.
        EXPECT_EQ(lstat(intrs.c_str(), &st) != 0 && lstat((tree.node + "intrsbbs.dat").c_str(), &st) != 0, c.gone);
        EXPECT_EQ(fakeout(), "\x1b[0m");

        // The next run takes the address from XTRN.DAT again.
        cleanup();
        install();
        ASSERT_EQ(start(), -1);
        // Where the file was used up, the second run is back at 1234. The directory and the
        // dangling link remain and are passed over again, which gives 1234 as well.
        EXPECT_EQ(session.linestatusaddr, c.gone ? 1234u : c.linestatusaddr);
        rmdir(intrs.c_str());
        unlink(intrs.c_str());
    }
}

struct ExistsCase {
    const char *name;
    std::function<void(const std::string &)> make;
    bool found;
};

// What counts is what a path leads to: a link to a file is found, a link to nothing is not, and a
// directory or a FIFO is not, though it exists.
const ExistsCase existscases[] = {
    {"ordinary file", text("x"), 1},
    {"empty file", text(""), 1},
    {"missing", [](const std::string &) {}, 0},
    {"directory", [](const std::string &p) { makedirs(p); }, 0},
    {"dangling link", [](const std::string &p) { ASSERT_EQ(symlink("NOWHERE", p.c_str()), 0); }, 0},
    {"link to a file",
     [](const std::string &p) {
         writefile(p + ".target", "x");
         ASSERT_EQ(symlink((p + ".target").c_str(), p.c_str()), 0);
     },
     1},
    {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 0},
};

TEST_F(InitTest, FileExists)
{
    int i = 0;
    for (const auto &c : existscases) {
        SCOPED_TRACE(c.name);
        std::string p = tree.dir / ("F" + std::to_string(i++) + ".DAT");
        c.make(p);
        EXPECT_EQ(fileexists(p.c_str()), c.found);
    }
    // The lookup takes a backslash as the separator and matches names in any case, so \LOWER.DAT
    // finds lower.dat.
    writefile(tree.dir / "lower.dat", "x");
    EXPECT_TRUE(fileexists((tree.dir.path + "\\LOWER.DAT").c_str()));
}

// Every start-up failure: one message, on the stream its row names, exit 1.
struct FailCase {
    const char *name;
    std::function<void(BbsTree &)> make;
    std::function<std::string(const BbsTree &)> out;
    int8_t linecount;  // lines counted by the output core
};

const char DENIED[] = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a";

// Matches the end of the path only, so a row need not know the directory. 0 leaves the open to the
// file system, as spyopen reads it. The length test comes first because path.size() - n would wrap
// around for a path shorter than the name.
int refuse(const std::string &path, const char *name, int result)
{
    size_t n = strlen(name);
    return path.size() >= n && path.compare(path.size() - n, n, name) == 0 ? result : 0;
}

// The sizes in the memory rows follow from the names: two names at 4 bytes are 8, "First Prog"
// with its null is 11, "Second" 7. allocfailat counts from 0, so 0 is the table, 1 and 2 the
// names. Messages up to INTRSBBS.DAT leave linecount at 0, the one for NODE.DAB counts its two
// line ends, and the last row has 2 from nopen's message alone.
const FailCase failcases[] = {
    {"XTRN.DAT missing", [](BbsTree &t) { unlink((t.node + "XTRN.DAT").c_str()); },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }, 0},
    {"XTRN.DAT refused",
     [](BbsTree &) { spy.openresult = [](const std::string &p) { return refuse(p, "XTRN.DAT", PF_DENIED); }; },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }, 0},
    // The table's size as the host counts it: 4 bytes a name, whatever a
    // pointer takes on this processor.
    {"no memory for the name table",
     [](BbsTree &t) {
         t.xtrn.prognames = {"First Prog", "Second"};
         t.writextrn();
         fake.allocfailat = 0;
     },
     [](const BbsTree &) { return "Allocation error 1: 8\r\r\n"; }, 0},
    {"no memory for the first name",
     [](BbsTree &t) {
         t.xtrn.prognames = {"First Prog", "Second"};
         t.writextrn();
         fake.allocfailat = 1;
     },
     [](const BbsTree &) { return "Allocation error 2 (0): 11\r\r\n"; }, 0},
    {"no memory for the second name",
     [](BbsTree &t) {
         t.xtrn.prognames = {"First Prog", "Second"};
         t.writextrn();
         fake.allocfailat = 2;
     },
     [](const BbsTree &) { return "Allocation error 2 (1): 7\r\r\n"; }, 0},
    {"INTRSBBS.DAT cannot be opened",
     [](BbsTree &t) {
         // The file has to exist for this row: one that is not found is never opened.
         writefile(t.node + "INTRSBBS.DAT", "5678\r\n");
         spy.openresult = [](const std::string &p) { return refuse(p, "INTRSBBS.DAT", PF_FAILED); };
     },
     [](const BbsTree &t) { return "Can't open " + t.node + "INTRSBBS.DAT" + "\r\n"; }, 0},
    {"INTRSBBS.DAT refused",
     [](BbsTree &t) {
         writefile(t.node + "INTRSBBS.DAT", "5678\r\n");
         spy.openresult = [](const std::string &p) { return refuse(p, "INTRSBBS.DAT", PF_DENIED); };
     },
     [](const BbsTree &t) { return "Can't open " + t.node + "INTRSBBS.DAT" + "\r\n"; }, 0},
    {"NODE.DAB missing", [](BbsTree &t) { unlink(t.nodefile().c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }, 2},
    {"NODE.DAB missing, no ANSI",
     [](BbsTree &t) {
         unlink(t.nodefile().c_str());
         t.xtrn.term = "N";
         t.writextrn();
     },
     [](const BbsTree &t) { return "\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }, 2},
    {"NODE.DAB read only",
     [](BbsTree &) { spy.openresult = [](const std::string &p) { return refuse(p, "NODE.DAB", PF_DENIED); }; },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }, 2},
    {"NAME.DAT missing", [](BbsTree &t) { unlink((t.data + "USER/NAME.DAT").c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }, 0},
    {"NAME.DAT held by other nodes throughout",
     [](BbsTree &) { spy.openresult = [](const std::string &p) { return refuse(p, "NAME.DAT", PF_DENIED); }; },
     [](const BbsTree &t) {
         return "\x1b[0m" + std::string(DENIED) + "\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n";
     },
     2},  // nopen's own message goes through the output core
};

TEST_F(InitTest, FailuresEndWithCodeOne)
{
    for (const auto &c : failcases) {
        SCOPED_TRACE(c.name);
        cleanup();
        // Each row may damage its tree, so it gets one of its own. install comes before make
        // because it would wipe the refusals and the failing allocation that make sets up.
        DoorTree t;
        install(t.node);
        c.make(t);
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(fakeout(), c.out(t));
        EXPECT_EQ(termstate.linecount, c.linecount);
        EXPECT_EQ(fake.err, "");
    }
}

// A break while XTRN.DAT is read (or anywhere before the defaults) is
// forgotten; one after the defaults sets breakflag, and the start-up goes on.
TEST_F(InitTest, BreaksDuringTheStartUp)
{
    struct {
        const char *file;
        int breakflag;
    } cases[] = {{"XTRN.DAT", 0}, {"INTRSBBS.DAT", 0}, {"NODE.DAB", 1}, {"NAME.DAT", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        cleanup();
        install();
        // Laid out anew each time, since the start-up removes it; without it the INTRSBBS.DAT row
        // would have no open to break into.
        writefile(intrs, "1\r\n");
        std::string file = c.file;
        // The break comes just before the real open of the named file. The handler is in place by
        // then, as installing it is the first step of the start-up.
        spy.onopen = [file](const std::string &p) {
            if (p.size() >= file.size() && p.compare(p.size() - file.size(), file.size(), file) == 0)
                fakebreak();
        };
        ASSERT_EQ(start(), -1);
        EXPECT_EQ(session.breakflag, c.breakflag);
        EXPECT_GT(session.nodefile, 2);
        // The attribute reset reaches the terminal all the same: a pending
        // break used to swallow it while curattr was set to 7.
        EXPECT_EQ(fakeout(), "\x1b[0m");
        EXPECT_EQ(termstate.curattr, 7);
    }

    // The last row left breakflag at 1, so it is cleared before checking that a break in the
    // running session sets it.
    session.breakflag = 0;
    fakebreak();
    EXPECT_EQ(session.breakflag, 1);
    EXPECT_EQ(breakhandler(), 1);
}

// The terminal's character set from WENDLOW_CHARSET: the set goes to the
// platform after INTRSBBS.DAT and before the start time, and "auto" asks an
// ANSI terminal, before anything has been shown, with a wait of a second.
// Any other value is the PC set, and one line on standard error names it.
TEST_F(InitTest, CharacterSetFromTheEnvironment)
{
    // Declared outside the table because its row keeps only a pointer to these characters.
    const std::string longvalue(300, 'x');
    const std::string latin = "WENDLOW_CHARSET=latin1 is not cp437, utf-8 or auto: the PC character set is used\n";
    const struct {
        const char *name;
        const char *value;               // null: not set
        const char *term;                // line 10 of XTRN.DAT
        // In the rows that must not ask the terminal, the answer is the opposite of the set
        // expected, so a stray question would change the result.
        uint8_t answer;                  // what the terminal says
        std::vector<std::string> calls;  // between INTRSBBS.DAT and the start time
        uint8_t charset;
        std::string err;
    } cases[] = {
        {"not set", nullptr, "Y", CS_UTF8, {"charset 0"}, CS_CP437, ""},
        {"empty", "", "Y", CS_UTF8, {"charset 0"}, CS_CP437, ""},
        {"cp437", "cp437", "Y", CS_UTF8, {"charset 0"}, CS_CP437, ""},
        {"utf-8", "utf-8", "N", CS_CP437, {"charset 1"}, CS_UTF8, ""},
        {"UTF-8", "UTF-8", "Y", CS_CP437, {"charset 1"}, CS_UTF8, ""},
        {"utf8", "utf8", "Y", CS_CP437, {"charset 1"}, CS_UTF8, ""},
        {"auto, a UTF-8 terminal", "auto", "Y", CS_UTF8, {"charprobe 1000", "charset 1"}, CS_UTF8, ""},
        {"auto, a PC-set terminal", "auto", "M", CS_CP437, {"charprobe 1000", "charset 0"}, CS_CP437, ""},
        {"auto without ANSI", "auto", "N", CS_UTF8, {"charset 0"}, CS_CP437, ""},
        {"another name", "latin1", "Y", CS_UTF8, {"charset 0"}, CS_CP437, latin},
        {"a spelling not among them",
         "UTF8",
         "Y",
         CS_UTF8,
         {"charset 0"},
         CS_CP437,
         "WENDLOW_CHARSET=UTF8 is not cp437, utf-8 or auto: the PC character set is used\n"},
        {"a long value, named in part on one line",
         longvalue.c_str(),
         "Y",
         CS_UTF8,
         {"charset 0"},
         CS_CP437,
         "WENDLOW_CHARSET=" + std::string(64, 'x') + " is not cp437, utf-8 or auto: the PC character set is used\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cleanup();
        install();
        tree.xtrn.term = c.term;
        tree.writextrn();
        fake.probeanswer = c.answer;
        if (c.value)
            fake.env["WENDLOW_CHARSET"] = c.value;
        ASSERT_EQ(start(), -1);
        std::string node = tree.node;
        std::vector<std::string> calls = {"break", "probe", "open " + node + "XTRN.DAT",
                                          "find " + node + "INTRSBBS.DAT"};
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        calls.push_back("now");
        // Only the steps up to the start time are compared. min keeps resize from padding a
        // shorter list with empty strings, which would clutter the report.
        spy.calls.resize(std::min(spy.calls.size(), calls.size()));
        EXPECT_EQ(spy.calls, calls);
        EXPECT_EQ(session.charset, c.charset);
        EXPECT_EQ(fake.charset, c.charset);
        EXPECT_EQ(spy.outatprobe, "");
        EXPECT_EQ(fake.err, c.err);
    }
}

}  // namespace
