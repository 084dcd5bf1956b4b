// The start of a door under any host's drop file (doorbegin) on the fake
// platform, over real files: the kit's door options, the door's own
// arguments after them, the search for the drop file and its order, the
// messages and exit codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string door32 = "2\n5\n38400\nHost 1.0\n12\nJohn Smith\nJSmith\n20\n45\n1\n3\n";
const std::string usagetext = "\r\nUsage: door [options] <n>\r\n";

void usage()
{
    conprintf("\nUsage: door [options] <n>\n");
}

// An exit leaves first at -1 and a return leaves code at -1, so a test can tell from either field
// which way doorbegin ended.
struct Begun {
    int code;   // -1 when doorbegin returned
    int first;  // what it gave
    std::string out;
};

// doorbegin with the arguments after the program name, SBBSNODE as given.
Begun startdoor(const std::vector<std::string> &args, int minargs = 1, const std::optional<std::string> &node = {})
{
    // A new fake for every call lets one test start the door several times without the output,
    // environment or connections of the run before.
    fakeinstall();
    if (node)
        fake.env["SBBSNODE"] = *node;
    // argv holds pointers into these strings. Both vectors are static, so the pointers stay good
    // after the function returns, until the next call replaces the words.
    static std::vector<std::string> words;
    words = args;
    words.insert(words.begin(), "door");
    static std::vector<const char *> argv;
    argv.clear();
    for (const auto &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    Begun b{-1, -1, ""};
    // catchexit gives the exit code when doorbegin ends the run and -1 when it returns, so b.first
    // is assigned only on a return.
    b.code = catchexit([&] { b.first = doorbegin(static_cast<int>(words.size()), argv.data(), minargs, usage); });
    b.out = fakeout();
    return b;
}

// A directory with drop files, and the current directory changed to another
// empty one for the test (the search looks there after SBBSNODE).
struct BeginTest : ::testing::Test {
    TempDir dir, cwd;
    std::string saved;

    void SetUp() override
    {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        saved = buf;
        ASSERT_EQ(chdir(cwd.path.c_str()), 0);
    }
    void TearDown() override
    {
        fakeremove();
        // Going back here, before the fixture's members are destroyed, means the process no longer
        // stands in cwd when that TempDir ends.
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
};

// The index returned is where the door's own arguments begin, the program name being 0: {-D, file,
// 7} gives 3. A lone --dropfile=DIR gives 2, which equals argc, so there are none. "--" is
// skipped, and the -D after it, at 7, belongs to the door. An option the kit does not know, such
// as -x at 5, ends the kit's options too.
TEST_F(BeginTest, DoorOptionsComeBeforeTheDoorsOwnArguments)
{
    writefile(dir / "door32.sys", door32);
    std::string file = dir / "door32.sys";
    struct Case {
        std::vector<std::string> args;
        int first;
        uint8_t comport;
    } cases[] = {
        {{"-D", file, "7"}, 3, 1},
        {{"--dropfile", dir.path, "7", "8"}, 3, 1},
        {{"--dropfile=" + dir.path + "/"}, 2, 1},
        {{"-N", "4", "-L", "-D", file, "--", "-D", "x"}, 7, 0},
        {{"--local", "--node=9", "--dropfile", file, "-x"}, 5, 0},
    };
    for (const auto &c : cases) {
        Begun b = startdoor(c.args);
        ASSERT_EQ(b.code, -1) << b.out;
        EXPECT_EQ(b.first, c.first) << c.args[0];
        EXPECT_EQ(b.out, "\x1b[0m") << c.args[0];  // the start-up's attribute, nothing of its own
        EXPECT_STREQ(session.uname, "JSmith");
        EXPECT_EQ(session.thisnode, 3) << "the file's node wins over -N";
        EXPECT_EQ(session.comport, c.comport) << c.args[0];
        EXPECT_EQ(session.conntype, c.comport ? CONN_SOCKET : CONN_LOCAL);
        EXPECT_STREQ(session.nodedir, (dir.path + "/").c_str());
        EXPECT_FALSE(hostfiles());
        EXPECT_EQ(hotkeyfind(HK_NODELIST), nullptr);
    }
}

TEST_F(BeginTest, WrongOptionsAndTooFewArguments)
{
    // The file is readable, so the cases that name its directory can only end through the options
    // or the argument count. The -N cases without -D have no drop file in reach: their message
    // shows that the options are checked before the search.
    writefile(dir / "DOOR32.SYS", door32);
    // The node number is checked as a whole: 2x is refused for its tail, and 4294967297, which
    // would be 1 if cut to 32 bits, for its size.
    struct Case {
        std::vector<std::string> args;
        // minargs counts the program name. With -D DIR alone the door has 1 of the 2 wanted; with
        // -- 7 after it, 2 of the 3. Both end in the usage text with code 0, where a wrong option
        // ends with 1.
        int minargs;
        int code;
        std::string out;
    } cases[] = {
        {{"-D"}, 1, 1, "\r\n--dropfile needs a value\r\n"},
        {{"-D", dir.path, "-N"}, 1, 1, "\r\n--node needs a value\r\n"},
        {{"-D", ""}, 1, 1, "\r\n-D/--dropfile needs a drop file or a directory\r\n"},
        {{"-N", "0"}, 1, 1, "\r\n-N/--node needs a node number from 1 to 255\r\n"},
        {{"--node=256"}, 1, 1, "\r\n-N/--node needs a node number from 1 to 255\r\n"},
        {{"-N", "2x"}, 1, 1, "\r\n-N/--node needs a node number from 1 to 255\r\n"},
        {{"-N", "4294967297"}, 1, 1, "\r\n-N/--node needs a node number from 1 to 255\r\n"},  // 2^32 + 1
        {{"-D", dir.path}, 2, 0, usagetext},
        {{"-D", dir.path, "--", "7"}, 3, 0, usagetext},
    };
    for (const auto &c : cases) {
        Begun b = startdoor(c.args, c.minargs);
        EXPECT_EQ(b.code, c.code) << c.out;
        EXPECT_EQ(b.out, c.out);
    }
}

// In a directory: XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF for the node
// given, DORINFO1.DEF, CHAIN.TXT, each in any case.
TEST_F(BeginTest, SearchOrderInADirectory)
{
    const std::string doorsys = "COM0:\n0\n8\n2\n0\nN\nN\nN\nN\nDoor Sys\n";
    // Lines seven and eight are joined with a blank to DOR INFO. No line here gives a node, so it
    // comes from -N, or is 1 without it.
    const std::string dorinfo = "BBS\nSYSOP\n\nCOM0\n0\n0\nDOR\nINFO\n";
    const std::string chain = "5\nChain Alias\n";
    // The caller's name tells which of the files won. With -N 3 DORINFO3.DEF goes before
    // DORINFO1.DEF; without -N DORINFO1.DEF is taken. With -N 4 and no DORINFO4.DEF it is again
    // DORINFO1.DEF, while the node stays 4. From 10 on the digit is a letter, A being 10, so node
    // 12 looks for DORINFOC.DEF.
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        const char *uname;
        uint8_t format;
        uint8_t node;
    } cases[] = {
        {{{"Door.Sys", doorsys}, {"DOOR32.SYS", door32}}, {}, "JSmith", DF_DOOR32, 3},
        {{{"door.sys", doorsys}, {"dorinfo1.def", dorinfo}, {"chain.txt", chain}}, {}, "Door Sys", DF_DOORSYS, 2},
        {{{"DORINFO1.DEF", dorinfo}, {"DORINFO3.DEF", "B\nS\n\nCOM0\n0\n0\nNODE\nTHREE\n"}, {"CHAIN.TXT", chain}},
         {"-N", "3"},
         "NODE THREE",
         DF_DORINFO,
         3},
        {{{"DORINFO1.DEF", dorinfo}, {"DORINFO3.DEF", "B\nS\n\nCOM0\n0\n0\nNODE\nTHREE\n"}},
         {},
         "DOR INFO",
         DF_DORINFO,
         1},
        {{{"DORINFO1.DEF", dorinfo}}, {"-N", "4"}, "DOR INFO", DF_DORINFO, 4},
        {{{"DorInfoC.Def", "B\nS\n\nCOM0\n0\n0\nNODE\nTWELVE\n"}}, {"-N", "12"}, "NODE TWELVE", DF_DORINFO, 12},
        {{{"Chain.Txt", chain}}, {"-N", "2"}, "Chain Alias", DF_CHAIN, 2},
    };
    for (const auto &c : cases) {
        TempDir d;
        for (const auto &f : c.files)
            writefile(d / f.first, f.second);
        std::vector<std::string> args = c.args;
        args.push_back("-D");
        args.push_back(d.path);
        Begun b = startdoor(args);
        ASSERT_EQ(b.code, -1) << b.out;
        EXPECT_STREQ(session.uname, c.uname);
        EXPECT_EQ(session.dropformat, c.format) << c.uname;
        EXPECT_EQ(session.thisnode, c.node) << c.uname;
    }
}

// Without -D: the node directory of SBBSNODE, then the current directory.
TEST_F(BeginTest, NodeDirectoryThenCurrentDirectory)
{
    writefile(cwd / "door32.sys", door32);
    Begun b = startdoor({}, 1, dir.path + "/");
    ASSERT_EQ(b.code, -1) << b.out;
    EXPECT_STREQ(session.nodedir, "./");
    EXPECT_STREQ(session.uname, "JSmith");

    // CHAIN.TXT is last in the order of names, yet it wins over the DOOR32.SYS in the current
    // directory: one directory is searched for all the names before the next is looked at.
    writefile(dir / "CHAIN.TXT", "5\nIn The Node Directory\n");
    b = startdoor({}, 1, dir.path + "/");
    ASSERT_EQ(b.code, -1) << b.out;
    EXPECT_STREQ(session.uname, "In The Node Directory");
    EXPECT_STREQ(session.nodedir, (dir.path + "/").c_str());

    b = startdoor({});  // no SBBSNODE: the current directory alone
    ASSERT_EQ(b.code, -1) << b.out;
    EXPECT_STREQ(session.uname, "JSmith");
}

TEST_F(BeginTest, NoDropFileOrOneThatCannotBeRead)
{
    std::string none = "No drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in ";
    Begun b = startdoor({}, 1, dir.path + "/");
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\n" + none + dir.path + "/ or ./\r\n");
    b = startdoor({});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\n" + none + "./\r\n");
    b = startdoor({"-D", dir.path});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\n" + none + dir.path + "\r\n");
    b = startdoor({"-D", dir / "DOOR32.SYS"});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\nCan't open " + (dir / "DOOR32.SYS") + "\r\n");

    // The part below dir alone is 200 + 1 + 60 = 261 characters, past the 255 a node directory
    // holds. It is split in two because a single name of that length could not be created on usual
    // file systems.
    std::string deep = dir / (std::string(200, 'a') + "/" + std::string(60, 'b'));
    makedirs(deep);
    writefile(deep + "/DOOR32.SYS", door32);
    b = startdoor({"-D", deep});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\nThe drop file's directory is too long: the node directory holds at most 255 characters\r\n");
    // A path given that no path of the kit holds is named by its start,
    // never opened cut short.
    std::string far = dir / (std::string(600, 'c') + "/DOOR32.SYS");
    b = startdoor({"-D", far});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\nCan't open " + far.substr(0, 200) + "...: the path is too long\r\n");

    // A directory whose DOOR32.SYS would be cut to DOOR32.S in a path of
    // the kit: never looked for as that other file.
    std::string edge = dir.path;
    // This grows edge to 502 characters, in names of at most 200. From 20, say, it adds a slash
    // and 100 letters three times, for 121, 222 and 323, then a slash and the 178 left, for 502.
    // The step of 100 is taken only while more than 200 are left, so the last name is never empty.
    while (edge.size() + 1 < 502)
        edge += "/" + std::string(502 - edge.size() - 1 > 200 ? 100 : 502 - edge.size() - 1, 'e');
    // 502 and the 11 of /DOOR32.SYS make 513, one more than PATHSIZE. A buffer of 512 with its
    // null holds 511, which would end exactly at DOOR32.S.
    ASSERT_EQ(edge.size() + strlen("/DOOR32.SYS"), PATHSIZE + 1);
    makedirs(edge);
    // The decoy is a valid drop file: were the cut path opened, the door would start instead of
    // ending with 1.
    writefile(edge + "/DOOR32.S", door32);
    b = startdoor({"-D", edge});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\n" + none + edge + "\r\n");

    // The name decides what a file is: this one begins like a DOOR32.SYS and is still refused.
    writefile(dir / "notes.txt", "2\n");
    b = startdoor({"-D", dir / "notes.txt"});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\nCan't read " + (dir / "notes.txt") +
                         ": it is none of XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF and CHAIN.TXT\r\n");
    writefile(dir / "DOOR32.SYS", "");
    b = startdoor({"-D", dir.path});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\r\nCan't read " + dir.path + "/DOOR32.SYS: the file is empty\r\n");
    writefile(dir / "DOOR32.SYS", "x\n");
    b = startdoor({}, 1, dir.path);
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out,
              "\r\nCan't read " + dir.path + "/DOOR32.SYS: line 1 is no comm type (0 local, 1 serial, 2 socket)\r\n");
}

// The caller's connection: the command line's, else the socket the drop
// file hands over, else standard input and output.
TEST_F(BeginTest, TheCallersConnection)
{
    const std::string onstdio = "2\n-1\n38400\nHost 1.0\n12\nJohn Smith\nJSmith\n20\n45\n1\n3\n";
    const std::string doorsys = "\n0\n8\n2\n0\nN\nN\nN\nN\nDoor Sys\n";
    BbsTree tree;  // XTRN.DAT of a local session
    // -H replaces the file's socket, 7 for 5, and 0 is a descriptor like another. --telnet adds to
    // a socket's entry and changes nothing on standard input and output. --connect leaves
    // connhandle at -1 here. -H works under the local XTRN.DAT too and turns its comport from 0 to
    // 1.
    struct Case {
        std::string name, bytes;  // the drop file; empty name: the tree's XTRN.DAT
        std::vector<std::string> args;
        std::vector<std::string> connections;
        uint8_t conntype;
        int32_t handle;
        uint8_t comport;
    } cases[] = {
        {"DOOR32.SYS", door32, {}, {"socket 5"}, CONN_SOCKET, 5, 1},
        {"DOOR32.SYS", door32, {"--telnet"}, {"socket 5 telnet"}, CONN_SOCKET, 5, 1},
        {"DOOR32.SYS", door32, {"-H", "7"}, {"socket 7"}, CONN_SOCKET, 7, 1},
        {"DOOR32.SYS", door32, {"--socket=0", "--telnet"}, {"socket 0 telnet"}, CONN_SOCKET, 0, 1},
        {"DOOR32.SYS", door32, {"--connect", "127.0.0.1:2323"}, {"connect 127.0.0.1:2323"}, CONN_SOCKET, -1, 1},
        {"DOOR32.SYS", door32, {"-L"}, {}, CONN_LOCAL, -1, 0},
        {"DOOR32.SYS", onstdio, {}, {}, CONN_STDIO, -1, 1},
        {"DOOR32.SYS", onstdio, {"--telnet"}, {}, CONN_STDIO, -1, 1},
        {"DOOR.SYS", "COM0:SOCKET6" + doorsys, {}, {"socket 6"}, CONN_SOCKET, 6, 1},
        {"DOOR.SYS", "COM0:HANDLE4" + doorsys, {"--telnet"}, {"socket 4 telnet"}, CONN_SOCKET, 4, 1},
        {"DOOR.SYS", "COM0:STDIO" + doorsys, {}, {}, CONN_STDIO, -1, 1},
        {"", "", {"-H", "5"}, {"socket 5"}, CONN_SOCKET, 5, 1},
        {"", "", {}, {}, CONN_LOCAL, -1, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string where = tree.node;
        if (!c.name.empty()) {
            where = dir / std::to_string(++n);
            makedirs(where);
            writefile(where + "/" + c.name, c.bytes);
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-D", where});
        std::string what = c.name + " " + (c.args.empty() ? "" : c.args[0]);
        Begun b = startdoor(args);
        ASSERT_EQ(b.code, -1) << what << b.out;
        EXPECT_EQ(fake.connections, c.connections) << what;
        EXPECT_EQ(session.conntype, c.conntype) << what;
        EXPECT_EQ(session.connhandle, c.handle) << what;
        EXPECT_EQ(session.comport, c.comport) << what;
    }
}

// Wrong options end the run before a connection is tried, so the list stays empty. A refused
// connection is recorded, and its message goes to standard error instead of the console.
TEST_F(BeginTest, AConnectionThatCannotBeTheCallers)
{
    writefile(dir / "DOOR32.SYS", door32);
    // A descriptor has to fit a signed 32-bit number: 2147483648 is one beyond, and the 20 digits
    // after it overflow 64 bits as well. A negative one is refused on the command line, although a
    // drop file may say -1.
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        std::vector<std::string> connections;
    } cases[] = {
        {{"-H", "x"}, "\r\n-H/--socket needs a descriptor number\r\n", "", {}},
        {{"--socket=-1"}, "\r\n-H/--socket needs a descriptor number\r\n", "", {}},
        {{"-H", "2147483648"}, "\r\n-H/--socket needs a descriptor number\r\n", "", {}},
        {{"-H", "99999999999999999999"}, "\r\n-H/--socket needs a descriptor number\r\n", "", {}},
        {{"--connect="}, "\r\n--connect needs HOST:PORT\r\n", "", {}},
        {{"-H", "5", "--connect", "127.0.0.1:23"},
         "\r\n-H/--socket and --connect each name the caller's connection: give one of them\r\n",
         "",
         {}},
        {{"-L", "--connect", "127.0.0.1:23"},
         "\r\n-L/--local is a session without a caller: it takes no -H/--socket or --connect\r\n",
         "",
         {}},
        // The platform's message, and not a byte to the caller before it.
        {{"fail"}, "", "socket 5 refused\n", {"socket 5"}},
        {{"fail", "--connect", "[::1]:23", "--telnet"},
         "",
         "connect [::1]:23 telnet refused\n",
         {"connect [::1]:23 telnet"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        bool fail = !args.empty() && args[0] == "fail";
        if (fail)
            args.erase(args.begin());
        args.insert(args.end(), {"-D", dir.path});
        // startdoor cannot be used here: it installs a new fake itself, and connectfails has to be
        // set between that and doorbegin.
        fakeinstall();
        fake.connectfails = fail;
        std::vector<std::string> words = {"door"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<const char *> argv;
        for (const auto &w : words)
            argv.push_back(w.c_str());
        argv.push_back(nullptr);
        int code = catchexit([&] { doorbegin(static_cast<int>(words.size()), argv.data(), 1, usage); });
        EXPECT_EQ(code, 1) << c.out << c.err;
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_EQ(fake.err, c.err);
        EXPECT_EQ(fake.connections, c.connections);
    }
}

// Under XTRN.DAT the start is doorstart's: the host's files opened, its hot
// keys installed; -L makes the session local.
TEST_F(BeginTest, XtrnDatAsDoorstartReadsIt)
{
    BbsTree tree;
    // A comport other than 0 in the host's file lets the test see that -L sets it to 0; the second
    // run, without -L, reads 2 again.
    tree.xtrn.comport = 2;
    tree.writextrn();
    Begun b = startdoor({"-L"}, 1, tree.node);
    ASSERT_EQ(b.code, -1) << b.out;
    EXPECT_EQ(b.first, 2);
    EXPECT_TRUE(hostfiles());
    EXPECT_STREQ(session.uname, "Test Caller");
    EXPECT_GE(session.nodefile, 0);
    EXPECT_EQ(session.namelen, 25);
    EXPECT_NE(hotkeyfind(HK_NODELIST), nullptr);
    EXPECT_EQ(session.comport, 0);

    b = startdoor({"-D", tree.node + "xtrn.dat"});
    ASSERT_EQ(b.code, -1) << b.out;
    EXPECT_EQ(session.comport, 2);
    EXPECT_EQ(session.conntype, CONN_STDIO);
    EXPECT_EQ(timeleft(), 3600u);
    EXPECT_EQ(session.security, 50);

    // NODE.DAB is gone but XTRN.DAT is good, so the run ends later than with a bad drop file: the
    // attribute reset has already been sent when the message comes.
    remove(tree.nodefile().c_str());
    b = startdoor({"-D", tree.node});
    EXPECT_EQ(b.code, 1);
    EXPECT_EQ(b.out, "\x1b[0m\r\r\n\aError opening " + tree.ctrl + "NODE.DAB\r\r\n");
}

// dooroptions writes only the lines, no heading and no blank line, so a door can call it from
// inside its own usage function.
TEST(DoorOptions, LinesForTheUsageText)
{
    fakeinstall();
    dooroptions();
    EXPECT_EQ(fakeout(),
              "  -D, --dropfile PATH  the drop file, or a directory to look in\r\n"
              "  -N, --node N         this node's number, where the drop file does not say it\r\n"
              "  -L, --local          a local session: no carrier to watch\r\n"
              "  -H, --socket FD      the caller is on socket FD, handed over by the host\r\n"
              "      --connect HOST:PORT  connect to the host that waits for this door\r\n"
              "      --telnet         the caller's socket speaks telnet (else it is raw)\r\n");
    fakeremove();
}

}  // namespace
