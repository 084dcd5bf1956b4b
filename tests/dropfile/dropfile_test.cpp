// wendlow-dropfile run as a process on drop files laid out in a temporary
// directory: what it prints for each format, whole, and its refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>

using namespace wendlow::testing;

namespace {

// Each call is one fresh process, with its output, error text and exit code captured apart, so a
// test can check which stream a message went to. Only the character set test passes env.
DoorRun dropfile(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env = {})
{
    DoorOptions o;
    o.door = WENDLOW_DROPFILE;
    o.args = args;
    o.setnode = false;
    o.env = env;
    return rundoor(o);
}

// Ends every line, the last one too, in a bare LF. The door32.sys case spells out CR LF instead,
// so the table below covers both line endings.
std::string lf(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

TEST(DropfileTool, EveryFormat)
{
    TempDir dir;
    std::vector<std::string> doorsys(52, "");
    doorsys[0] = "COM0:SOCKET7";
    doorsys[1] = "57600";
    doorsys[3] = "2";
    doorsys[9] = "John Smith";
    doorsys[14] = "30";
    // The time left stands twice, in seconds here and in minutes on the next line: 256 * 60 =
    // 15360. The two must agree, or the expected seconds-left would depend on which one is read.
    doorsys[17] = "15360";
    doorsys[18] = "256";
    doorsys[19] = "GR";
    doorsys[20] = "25";
    doorsys[25] = "33";
    doorsys[34] = "The Sysop";
    doorsys[35] = "JSmith";
    // Times in minutes come out as seconds: 45 gives 2700 for door32.sys, while 32699 in
    // DORINFO1.DEF would give 1961940 and is cut to 86400. In the last case control bytes in names
    // are printed in caret form, so ESC becomes ^[ and CR becomes ^M, and each unusable field adds
    // a note instead of failing the run.
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> args;  // before the path
        std::string out;
    } cases[] = {
        {"door32.sys",
         "2\r\n5\r\n38400\r\nSocket BBS v1.12\r\n12\r\nJohn Smith\r\nJSmith\r\n20\r\n45\r\n1\r\n3\r\n",
         {},
         "format: door32\nnode: 3\nuser-number: 12\nalias: JSmith\nreal-name: John Smith\nsecurity: 20\n"
         "seconds-left: 2700\nterminal: ansi\nconnection: socket\nhandle: 5\nbaud: 38400\nhost: Socket BBS v1.12\n"},
        {"Door.Sys",
         crlflines(doorsys),
         {},
         "format: doorsys\nnode: 2\nuser-number: 33\nalias: JSmith\nreal-name: John Smith\nsecurity: 30\n"
         "seconds-left: 15360\nterminal: ansi\nrows: 25\nconnection: socket\nhandle: 7\nbaud: 57600\n"
         "sysop: The Sysop\n"},
        {"DORINFO1.DEF",
         lf({"MY BBS", "JOHN", "SYSOP", "COM0", "0 BAUD,N,8,1", "0", "JANE", "DOE", "TOWN", "2", "30", "32699"}),
         {"--node", "4"},
         "format: dorinfo\nnode: 4\nalias: JANE DOE\nsecurity: 30\nseconds-left: 86400\nterminal: ansi\n"
         "connection: local\nhost: MY BBS\nsysop: JOHN SYSOP\n"
         "note: seconds-left: the file gives more than 24 hours: capped at 24 hours\n"},
        {"CHAIN.TXT",
         lf({"7", "",  "Real Person", "", "33", "M", "0",    "01/02/27", "80",        "25",   "60", "0", "0",
             "1", "1", "    3540.00", "", "",   "",  "9600", "0",        "The Board", "Sysop"}),
         {"-L"},
         "format: chain\nnode: 1\nuser-number: 7\nalias: Real Person\nreal-name: Real Person\nsecurity: 60\n"
         "seconds-left: 3540\nterminal: ansi\nrows: 25\ncolumns: 80\nconnection: local\nbaud: 9600\n"
         "host: The Board\nsysop: Sysop\n"
         "note: node: neither the file nor --node gives it: node 1 assumed\n"
         "note: alias: the file gives none: the real name taken\n"},
        {"DOOR32.SYS",
         lf({"0", "0", "0", "Ho\x1b[2Jst", "x", "Re\ral", "A\x7f", "lots", "60", "7", "0"}),
         {},
         "format: door32\nnode: 1\nalias: A^?\nreal-name: Re^Mal\nseconds-left: 3600\nterminal: plain\n"
         "connection: local\nhost: Ho^[[2Jst\n"
         "note: node: the file's node is not from 1 to 255\n"
         "note: node: neither the file nor --node gives it: node 1 assumed\n"
         "note: user-number: the file's is no number from 1 to 65535: left out\n"
         "note: security: the file's is no number from 0 to 65535: 0 taken\n"
         "note: terminal: the file names no known kind: plain text taken\n"},
    };
    for (const auto &c : cases) {
        // A directory for each case, so that the search by directory below has just one drop file
        // to find.
        TempDir d;
        writefile(d / c.name, c.bytes);
        std::vector<std::string> args = c.args;
        // The path goes in last, so args.back() can be swapped for the directory while options
        // such as -L stay in place.
        args.push_back(d / c.name);
        DoorRun r = dropfile(args);
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        // The whole text is compared, so a field that the format lacks must be absent too, such as
        // user-number for DORINFO1.DEF.
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        // The same file found in its directory.
        args.back() = d.path;
        // This also shows that the search ignores case, since door32.sys and Door.Sys are found as
        // spelled.
        EXPECT_EQ(dropfile(args).out, c.out) << c.name;
    }
}

TEST(DropfileTool, XtrnDatOfTheHost)
{
    BbsTree tree;
    tree.xtrn.comport = 1;
    // The largest 16-bit value, in seconds. It is under the 86400 of 24 hours, so it is printed
    // uncut and without a note.
    tree.xtrn.timelimit = 65535;
    // The fields reach XTRN.DAT only through this call, so it must follow the changes.
    tree.writextrn();
    DoorRun r = dropfile({tree.node});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "format: xtrn\nnode: 1\nuser-number: 1\nalias: Test Caller\nsecurity: 50\nseconds-left: 65535\n"
              "terminal: ansi\nrows: 24\nconnection: stdio\n");
}

// PC characters as UTF-8 when the sysop's terminal takes it.
TEST(DropfileTool, CharacterSets)
{
    TempDir d;
    // Byte 0x94 is ö in code page 437 and C3 B6 in UTF-8.
    writefile(d / "DOOR32.SYS", lf({"0", "0", "0", "H", "1", "J\x94rg", "J\x94rg", "5", "10", "1", "1"}));
    std::string pc = "alias: J\x94rg\nreal-name: J\x94rg\n";
    std::string utf8 = "alias: J\xc3\xb6rg\nreal-name: J\xc3\xb6rg\n";
    // With auto the locale decides: a UTF-8 LC_ALL converts the names, and C leaves the bytes as
    // they are, as does having no setting.
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::string names;
    } cases[] = {
        {{}, pc},
        {{{"WENDLOW_CHARSET", "cp437"}}, pc},
        {{{"WENDLOW_CHARSET", "utf-8"}}, utf8},
        {{{"WENDLOW_CHARSET", "auto"}, {"LC_ALL", "en_US.UTF-8"}}, utf8},
        {{{"WENDLOW_CHARSET", "auto"}, {"LC_ALL", "C"}}, pc},
    };
    for (const auto &c : cases) {
        DoorRun r = dropfile({d / "DOOR32.SYS"}, c.env);
        EXPECT_NE(r.out.find("user-number: 1\n" + c.names), std::string::npos) << r.out;
    }
}

TEST(DropfileTool, FilesItCannotRead)
{
    TempDir d, empty;
    // The fixed seed gives the same bytes on every run, so the message expected for chain.txt
    // stays the same.
    std::mt19937 random(7);
    std::string noise;
    for (int i = 0; i < 2048; i++)
        noise += static_cast<char>(random() & 0xFF);
    writefile(d / "DOOR32.SYS", "");
    writefile(d / "chain.txt", noise);
    // The directory d holds an empty DOOR32.SYS, yet the bad options given with it yield their own
    // messages, so arguments are checked before any file is read.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{d / "DOOR32.SYS"}, "Can't read " + (d / "DOOR32.SYS") + ": the file is empty\n"},
        {{empty.path},
         "No drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in " + empty.path + "\n"},
        {{d / "chain.txt"}, "Can't read " + (d / "chain.txt") + ": line 1 is no user number\n"},
        {{empty / "DOOR.SYS"}, "Can't open " + (empty / "DOOR.SYS") + "\n"},
        {{"--node", "0", d.path}, "-N/--node needs a node number from 1 to 255\n"},
        {{}, "Usage: wendlow-dropfile [-N N | --node N] [-L | --local] PATH\n"},
        {{"--bogus", d.path}, "Usage: wendlow-dropfile [-N N | --node N] [-L | --local] PATH\n"},
    };
    for (const auto &c : cases) {
        DoorRun r = dropfile(c.args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Help that was asked for goes to standard output with code 0; the same text after a wrong
    // call goes to standard error with code 1.
    DoorRun r = dropfile({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Usage: wendlow-dropfile [-N N | --node N] [-L | --local] PATH\n");
}

}  // namespace
