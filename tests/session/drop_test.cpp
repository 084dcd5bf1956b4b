// The readers of the common drop files, each over files as hosts write them.
// A row gives the file's bytes and what a door reads of the session after
// it, in one line: the caller, the time left, the terminal, the node, the
// connection, the host and the notes on values taken with a grain of salt.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// What a door reads, in the order wendlow-dropfile shows it.
std::string seen()
{
    // A reference to the global that dropread fills, so the line shows whatever the last read left
    // there. Call it straight after the read it is to describe.
    const Session &s = session;
    // The order here is the numbering of termtype, and that of conns is the numbering of conntype.
    // The & 3 where they are used keeps the index inside the four names whatever the field holds,
    // so a fifth kind would need a wider mask as well as a name.
    static const char *const terms[] = {"plain", "ansi", "avatar", "rip"};
    static const char *const conns[] = {"local", "serial", "socket", "stdio"};
    // Notes come out in the order of this table, not the order in which the file's lines raise
    // them, and the expected strings must follow it. A flag with no entry here would be set
    // without any row showing it.
    static const std::pair<uint16_t, const char *> notes[] = {
        {DN_TIMECAPPED, "timecapped"},   {DN_TIMESECONDS, "timeseconds"},
        {DN_TIMEMISSING, "timemissing"}, {DN_NODEGUESSED, "nodeguessed"},
        {DN_NODEBAD, "nodebad"},         {DN_ALIASCUT, "aliascut"},
        {DN_NAMECUT, "namecut"},         {DN_ALIASFROMREAL, "aliasfromreal"},
        {DN_SECURITYBAD, "securitybad"}, {DN_USERBAD, "userbad"},
        {DN_TERMBAD, "termbad"},         {DN_ROWSBAD, "rowsbad"},
        {DN_COLSBAD, "colsbad"},         {DN_TIMEBAD, "timebad"},
    };
    // Security is printed twice because the two fields differ in range: a file's 255 shows as
    // 255/127. The seconds come from timeleft() and not from a field, so they cover timelimit and
    // timeextra together.
    std::string out = "node " + std::to_string(s.thisnode) + " user " + std::to_string(s.usernum) + " [" + s.uname +
                      "] [" + s.realname + "] sec " + std::to_string(s.security) + "/" + std::to_string(s.seclevel) +
                      " secs " + std::to_string(timeleft()) + " " + terms[s.termtype & 3] + "/" +
                      std::to_string(s.termflags) + " rows " + std::to_string(s.screenrows) + " cols " +
                      std::to_string(s.screencols) + " " + conns[s.conntype & 3] + " " + std::to_string(s.connhandle) +
                      " baud " + std::to_string(s.baud) + " com " + std::to_string(s.comport) + " [" + s.hostname +
                      "] [" + s.sysopname + "]";
    for (const auto &n : notes)
        if (s.dropnotes & n.first)
            out += std::string(" ") + n.second;
    return out;
}

// An aggregate filled by brace lists, so the order of the fields matters. The node stands last
// with a default so that rows which give no node can leave it out.
struct Row {
    const char *host;  // which quirk the file shows
    const char *name;  // the file's name, as that host spells it
    std::string bytes;
    std::string expect;
    uint8_t node = 0;  // the node given to the door (-N)
};

// Each test gets its own fixture, and with it a fresh directory; the rows within one test share
// both the directory and err.
struct DropTest : ::testing::Test {
    TempDir dir;
    char err[600];

    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
    // Writes the bytes under the given name and reads them back in the format that the name itself
    // selects, so each row also goes through dropformatof. A test that needs a format its file's
    // name does not give has to call dropread directly.
    bool read(const std::string &name, const std::string &bytes, uint8_t node = 0, bool local = false)
    {
        // The session is one global for the whole program. Zeroing it keeps a name, number or note
        // of the row before from passing for something this file gave.
        memset(&session, 0, sizeof session);
        writefile(dir / name, bytes);
        std::string path = dir / name;
        return dropread(path.c_str(), dropformatof(path.c_str()), node, local, err, sizeof err);
    }
    void check(const std::vector<Row> &rows)
    {
        // ASSERT leaves this loop at the first file refused, since the session then holds nothing
        // worth comparing; a mere difference in the line lets the later rows run. err is not
        // cleared between rows, so the last check also asks that a successful read leave it empty.
        for (const auto &r : rows) {
            ASSERT_TRUE(read(r.name, r.bytes, r.node)) << r.host << ": " << err;
            EXPECT_EQ(seen(), r.expect) << r.host;
            EXPECT_EQ(std::string(err), "") << r.host;
        }
    }
};

// Ends every line with LF, the last one too, so an empty string at the end of the list gives a
// real blank line and not just the end of the file.
std::string lf(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

// A DOOR.SYS of n lines (52, 31 or 20), with the lines given and every
// other as a host fills it when it has nothing to say.
std::string doorsys(int n, const std::map<int, std::string> &given, bool crlf = true)
{
    std::vector<std::string> lines;
    // Counts from 1 so that the keys of the map are the line numbers of the format. Keys past n
    // are dropped without a word: with n = 20 the rows, user number, sysop and alias of
    // doorsysfields() are simply not in the file.
    for (int i = 1; i <= n; i++) {
        auto it = given.find(i);
        lines.push_back(it != given.end() ? it->second : (i >= 6 && i <= 9) ? "N" : "0");
    }
    return crlf ? crlflines(lines) : lf(lines);
}

std::map<int, std::string> doorsysfields()
{
    return {{1, "COM1:"},
            {2, "38400"},
            {3, "8"},
            {4, "2"},
            {5, "115200"},
            {10, "John Smith"},
            {11, "Springfield, IL"},
            {12, "123-456-7890"},
            {13, "123-456-7890"},
            {14, "NOPE"},
            {15, "30"},
            {16, "12"},
            {17, "12/31/99"},
            {18, "2700"},
            {19, "45"},
            {20, "GR"},
            {21, "25"},
            {22, "N"},
            {26, "33"},
            {35, "The Sysop"},
            {36, "JSmith"},
            {37, "02:00"}};
}

// The first row shows which line feeds what: 1 the connection, 2 its handle, 3 the baud rate, 4
// the host, 5 the user number, 6 the real name, 7 the alias, 8 the security, 9 the minutes, 10 the
// emulation and 11 the node. Its 45 minutes become 2700 seconds.
TEST_F(DropTest, Door32Sys)
{
    std::vector<Row> rows = {
        {"a socket host, CR LF", "DOOR32.SYS",
         crlflines({"2", "5", "38400", "Socket BBS v1.12", "12", "John Smith", "JSmith", "20", "45", "1", "3"}),
         "node 3 user 12 [JSmith] [John Smith] sec 20/20 secs 2700 ansi/3 rows 24 cols 0 socket 5 baud 38400 com 1 "
         "[Socket BBS v1.12] []"},
        {"a host native to Linux: LF, lower-case name, type 0 for a caller on standard input", "door32.sys",
         lf({"0", "0", "0", "GameHost 2.0", "7", "Wanderer", "Wanderer", "10", "60", "1", "2"}),
         "node 2 user 7 [Wanderer] [Wanderer] sec 10/10 secs 3600 ansi/3 rows 24 cols 0 local -1 baud 0 com 1 "
         "[GameHost 2.0] []"},
        {"type 2 with handle -1, 546 minutes for every caller", "Door32.Sys",
         lf({"2", "-1", "115200", "Socket Host 0.0.12", "1", "Real Name", "Handle", "10", "546", "1", "1"}),
         "node 1 user 1 [Handle] [Real Name] sec 10/10 secs 32760 ansi/3 rows 24 cols 0 stdio -1 baud 115200 com 1 "
         "[Socket Host 0.0.12] []"},
        {"seconds in the minutes line (60 times the minutes)", "DOOR32.SYS",
         crlflines({"2", "4", "57600", "Host 5.0", "3", "Sam", "Sam", "255", "3600", "1", "1"}),
         "node 1 user 3 [Sam] [Sam] sec 255/127 secs 3600 ansi/3 rows 24 cols 0 socket 4 baud 57600 com 1 "
         "[Host 5.0] [] timeseconds"},
        {"32699 minutes and a blank twelfth line", "DOOR32.SYS",
         crlflines({"1", "3", "2400", "Host 1.0", "9", "", "Nobody", "50", "32699", "0", "4", ""}),
         "node 4 user 9 [Nobody] [] sec 50/50 secs 86400 plain/0 rows 24 cols 0 serial 3 baud 2400 com 1 "
         "[Host 1.0] [] timecapped"},
        {"AVATAR, trailing blanks, an alias too long", "DOOR32.SYS",
         crlflines(
             {"2  ", "6 ", "0", "H", "2", "Real  ", "An Alias Much Longer Than The Field  ", "5", "10 ", "2", "1"}),
         "node 1 user 2 [An Alias Much Longer Than] [Real] sec 5/5 secs 600 avatar/3 rows 24 cols 0 socket 6 baud 0 "
         "com 1 [H] [] aliascut"},
        {"RIP, Max Graphics is ANSI, an unknown emulation is plain", "DOOR32.SYS",
         lf({"0", "0", "0", "H", "2", "R", "A", "5", "10", "3", "1"}),
         "node 1 user 2 [A] [R] sec 5/5 secs 600 rip/3 rows 24 cols 0 local -1 baud 0 com 1 [H] []"},
        {"Max Graphics", "DOOR32.SYS", lf({"0", "0", "0", "H", "2", "R", "A", "5", "10", "4", "1"}),
         "node 1 user 2 [A] [R] sec 5/5 secs 600 ansi/3 rows 24 cols 0 local -1 baud 0 com 1 [H] []"},
        {"emulation 9, node 300, security and user no numbers", "DOOR32.SYS",
         lf({"0", "0", "0", "H", "x", "R", "A", "high", "10", "9", "300"}),
         "node 1 user 0 [A] [R] sec 0/0 secs 600 plain/0 rows 24 cols 0 local -1 baud 0 com 1 [H] [] nodeguessed "
         "nodebad securitybad userbad termbad"},
        {"seven lines: no time, emulation or node; the node given to the door", "DOOR32.SYS",
         lf({"0", "0", "0", "H", "2", "", "Alias"}),
         "node 6 user 2 [Alias] [] sec 0/0 secs 3600 plain/0 rows 24 cols 0 local -1 baud 0 com 1 [H] [] timemissing",
         6},
        {"seven lines and no node given", "DOOR32.SYS", lf({"0", "0", "0", "H", "2", "Real", ""}),
         "node 1 user 2 [Real] [Real] sec 0/0 secs 3600 plain/0 rows 24 cols 0 local -1 baud 0 com 1 [H] [] "
         "timemissing nodeguessed aliasfromreal"},
    };
    check(rows);
}

TEST_F(DropTest, DoorSys)
{
    // Each variant below is a copy of this map with some lines replaced, so the lines it does not
    // touch must still read as in the first row.
    auto full = doorsysfields();
    auto nocolon = full;
    nocolon[1] = "COM0";
    auto sock = full;
    // The part after the colon decides the connection, not the port number 0: this becomes socket
    // 7. 256 minutes are the same 15360 seconds, so both time lines agree.
    sock[1] = "COM0:SOCKET7";
    sock[18] = "15360";
    sock[19] = "256";
    auto handle = full;
    handle[1] = "COM0:HANDLE9";
    handle[20] = "NG";
    handle[39] = "Y";
    // An empty seconds line falls back on the minutes, 45 * 60 = 2700, without a note. 7E means
    // plain with no termbad, while 0 rows are refused: 24 with rowsbad.
    auto stdio = full;
    stdio[1] = "COM0:STDIO";
    stdio[18] = "";
    stdio[20] = "7E";
    stdio[21] = "0";
    stdio[36] = "";
    // With both time lines unreadable there is nothing to fall back on, so the hour's default
    // comes with timebad. RIP is a known emulation in DOOR32.SYS but no known graphics word here,
    // hence plain and termbad.
    auto odd = full;
    odd[18] = "junk";
    odd[19] = "junk";
    odd[20] = "RIP";
    odd[4] = "0";
    // In the short files a line that is not there gets its default quietly: at 20 lines the rows
    // are 24 without rowsbad and the user is 0 without userbad. The notes for bad values are for
    // lines that are present and wrong. With ten lines the graphics line is missing as well, and
    // here that means ansi/3, unlike the plain/0 of a short DOOR32.SYS.
    std::vector<Row> rows = {
        {"52 lines, CR LF", "DOOR.SYS", doorsys(52, full),
         "node 2 user 33 [JSmith] [John Smith] sec 30/30 secs 2700 ansi/3 rows 25 cols 0 serial -1 baud 38400 com 1 "
         "[] [The Sysop]"},
        {"COM0 without the colon, 31 lines, LF: no alias", "door.sys", doorsys(31, nocolon, false),
         "node 2 user 33 [John Smith] [John Smith] sec 30/30 secs 2700 ansi/3 rows 25 cols 0 local -1 baud 38400 "
         "com 1 [] [] aliasfromreal"},
        {"a socket in the name, 15360 seconds and 256 minutes for everyone", "Door.Sys", doorsys(52, sock),
         "node 2 user 33 [JSmith] [John Smith] sec 30/30 secs 15360 ansi/3 rows 25 cols 0 socket 7 baud 38400 com 1 "
         "[] [The Sysop]"},
        {"a handle in the name, ANSI in NG mode", "DOOR.SYS", doorsys(52, handle),
         "node 2 user 33 [JSmith] [John Smith] sec 30/30 secs 2700 ansi/1 rows 25 cols 0 socket 9 baud 38400 com 1 "
         "[] [The Sysop]"},
        {"STDIO, no seconds line, 7E, rows 0, empty alias", "DOOR.SYS", doorsys(52, stdio),
         "node 2 user 33 [John Smith] [John Smith] sec 30/30 secs 2700 plain/0 rows 24 cols 0 stdio -1 baud 38400 "
         "com 1 [] [The Sysop] aliasfromreal rowsbad"},
        {"20 lines: the readers that stop at line 20", "DOOR.SYS", doorsys(20, full),
         "node 2 user 0 [John Smith] [John Smith] sec 30/30 secs 2700 ansi/3 rows 24 cols 0 serial -1 baud 38400 "
         "com 1 [] [] aliasfromreal"},
        {"times no numbers, graphics unknown, node 0", "DOOR.SYS", doorsys(52, odd),
         "node 1 user 33 [JSmith] [John Smith] sec 30/30 secs 3600 plain/0 rows 25 cols 0 serial -1 baud 38400 com 1 "
         "[] [The Sysop] nodeguessed nodebad termbad timebad"},
        {"ten lines and a blank one after", "DOOR.SYS",
         lf({"COM0:", "0", "8", "3", "0", "N", "N", "N", "N", "Ten Lines", ""}),
         "node 3 user 0 [Ten Lines] [Ten Lines] sec 0/0 secs 3600 ansi/3 rows 24 cols 0 local -1 baud 0 com 1 [] [] "
         "timemissing aliasfromreal"},
    };
    check(rows);
}

TEST_F(DropTest, DorinfoDef)
{
    std::vector<std::string> full = {
        "MY BBS", "JOHN", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "JANE", "DOE", "SOMEWHERE", "1", "30", "45", "-1"};
    std::vector<std::string> wholename = {"Other BBS", "John Sysop", "",     "COM0", "0 BAUD,N,8,1", "0",
                                          "Jane",      "Doe",        "Town", "2",    "20",           "60"};
    // The node comes from the file's name, with one exception. DORINFO1.DEF is also the general
    // name, so a node given to the door replaces its 1 (the row with 5), whereas DORINFO3.DEF
    // stays node 3 although 7 is given. 0 stands for 10 and B for 11.
    std::vector<Row> rows = {
        {"13 lines, upper case", "DORINFO1.DEF", crlflines(full),
         "node 1 user 0 [JANE DOE] [] sec 30/30 secs 2700 ansi/3 rows 24 cols 0 serial -1 baud 38400 com 1 "
         "[MY BBS] [JOHN SYSOP]"},
        {"the sysop's whole name on line 2, 12 lines, graphics 2, LF", "dorinfo1.def", lf(wholename),
         "node 1 user 0 [Jane Doe] [] sec 20/20 secs 3600 ansi/3 rows 24 cols 0 local -1 baud 0 com 1 [Other BBS] "
         "[John Sysop]"},
        {"the general name and the node given", "Dorinfo1.Def", lf(wholename),
         "node 5 user 0 [Jane Doe] [] sec 20/20 secs 3600 ansi/3 rows 24 cols 0 local -1 baud 0 com 1 [Other BBS] "
         "[John Sysop]",
         5},
        {"node 3 in the name", "DORINFO3.DEF", crlflines(full),
         "node 3 user 0 [JANE DOE] [] sec 30/30 secs 2700 ansi/3 rows 24 cols 0 serial -1 baud 38400 com 1 "
         "[MY BBS] [JOHN SYSOP]",
         7},
        {"a letter for node 11", "DORINFOB.DEF", crlflines(full),
         "node 11 user 0 [JANE DOE] [] sec 30/30 secs 2700 ansi/3 rows 24 cols 0 serial -1 baud 38400 com 1 "
         "[MY BBS] [JOHN SYSOP]"},
        {"0 for node 10", "DORINFO0.DEF", crlflines(full),
         "node 10 user 0 [JANE DOE] [] sec 30/30 secs 2700 ansi/3 rows 24 cols 0 serial -1 baud 38400 com 1 "
         "[MY BBS] [JOHN SYSOP]"},
        {"graphics 0, only a first name, seven lines", "DORINFO1.DEF", lf({"B", "S", "", "COM0", "", "0", "Solo"}),
         "node 1 user 0 [Solo] [] sec 0/0 secs 3600 plain/0 rows 24 cols 0 local -1 baud 0 com 1 [B] [S] "
         "timemissing"},
    };
    check(rows);
}

TEST_F(DropTest, ChainTxt)
{
    std::vector<std::string> chain32 = {"7",
                                        "THE ALIAS",
                                        "Real Person",
                                        "",
                                        "33",
                                        "M",
                                        "0",
                                        "01/02/27",
                                        "80",
                                        "25",
                                        "60",
                                        "0",
                                        "0",
                                        "1",
                                        "0",
                                        "    3540.00",
                                        "C:\\BBS\\GFILES\\",
                                        "C:\\BBS\\DATA\\",
                                        "",
                                        "KB",
                                        "0",
                                        "The Chain Board",
                                        "The Sysop",
                                        "36000",
                                        "0",
                                        "0",
                                        "0",
                                        "0",
                                        "0",
                                        "8N1",
                                        "0",
                                        "1"};
    // Remote (index 14) with COM port 1 (index 20) makes a serial caller. The seconds come without
    // decimals this time, and ANSI at index 13 is turned off.
    auto remote = chain32;
    remote.resize(30);
    remote[14] = "1";
    remote[15] = "600";
    remote[19] = "9600";
    remote[20] = "1";
    remote[13] = "0";
    // Remote as well, but with the COM port left at 0, which is read as a caller on standard
    // input. The five lines added at the end must not shift or alter any field before them.
    auto appended = chain32;
    appended[14] = "1";
    appended[19] = "38400";
    appended[8] = "132";
    appended[9] = "50";
    for (const char *extra : {"N", "N", "N", "255", "255"})
        appended.push_back(extra);
    // 0 columns and -3 rows each take their default and a note, and the empty alias takes the real
    // name. 999999 seconds are a valid number past a day, so they are cut to 86400 and noted as
    // capped, not as bad.
    auto odd = chain32;
    odd[8] = "0";
    odd[9] = "-3";
    odd[15] = "999999";
    odd[1] = "";
    // The format gives the reader no node, so every row without one shows node 1 and nodeguessed;
    // the row that passes 2 shows no such note.
    std::vector<Row> rows = {
        {"32 lines, seconds as %8ld.00, baud KB", "CHAIN.TXT", crlflines(chain32),
         "node 1 user 7 [THE ALIAS] [Real Person] sec 60/60 secs 3540 ansi/3 rows 25 cols 80 local -1 baud 0 com 1 "
         "[The Chain Board] [The Sysop] nodeguessed"},
        {"30 lines, remote on COM1, no ANSI", "chain.txt", lf(remote),
         "node 2 user 7 [THE ALIAS] [Real Person] sec 60/60 secs 600 plain/0 rows 25 cols 80 serial -1 baud 9600 "
         "com 1 [The Chain Board] [The Sysop]",
         2},
        {"fields appended, remote on standard input", "Chain.Txt", lf(appended),
         "node 1 user 7 [THE ALIAS] [Real Person] sec 60/60 secs 3540 ansi/3 rows 50 cols 132 stdio -1 baud 38400 "
         "com 1 [The Chain Board] [The Sysop] nodeguessed"},
        {"no alias, odd screen, days of time", "CHAIN.TXT", lf(odd),
         "node 1 user 7 [Real Person] [Real Person] sec 60/60 secs 86400 ansi/3 rows 24 cols 0 local -1 baud 0 "
         "com 1 [The Chain Board] [The Sysop] timecapped nodeguessed aliasfromreal rowsbad colsbad"},
        {"two lines", "CHAIN.TXT", lf({"12", "Short"}),
         "node 1 user 12 [Short] [] sec 0/0 secs 3600 plain/0 rows 24 cols 0 local -1 baud 0 com 1 [] [] "
         "timemissing nodeguessed"},
    };
    check(rows);
}

// -L: a local session whatever the file says, with no carrier to watch.
TEST_F(DropTest, LocalSessionWatchesNoCarrier)
{
    // The file says socket 5, which would otherwise be kept. The local argument overrides type and
    // handle and also sets comport to 0, where an ordinary read of this format leaves 1. The
    // format is still recorded as it was read.
    ASSERT_TRUE(read("DOOR32.SYS", lf({"2", "5", "0", "H", "1", "R", "A", "5", "10", "1", "1"}), 0, true)) << err;
    EXPECT_EQ(session.conntype, CONN_LOCAL);
    EXPECT_EQ(session.connhandle, -1);
    EXPECT_EQ(session.comport, 0);
    EXPECT_EQ(session.dropformat, DF_DOOR32);
    EXPECT_FALSE(hostfiles());
}

// A name over 40 characters is cut, never overflows; PC characters stay.
TEST_F(DropTest, LongNamesAreCutAndPcTextStays)
{
    std::string host(200, 'H');
    ASSERT_TRUE(read("DOOR32.SYS", lf({"0", "0", "0", host, "1", std::string(90, 'R'), "J\x94rg \x8e", "5", "10"})))
        << err;
    EXPECT_EQ(std::string(session.hostname), std::string(40, 'H'));
    EXPECT_EQ(std::string(session.realname), std::string(40, 'R'));
    EXPECT_EQ(std::string(session.uname), "J\x94rg \x8e");
    EXPECT_TRUE(session.dropnotes & DN_NAMECUT);
}

// A NUL inside a line ends that line's value; the lines after it stay in
// their places, wherever in the line (or in a line longer than a read) it is.
TEST_F(DropTest, ANulEndsItsLineAlone)
{
    // Built with a length, since a literal holding just a NUL would turn into an empty string.
    // Appending std::string objects keeps the NUL and what follows it in the file's bytes.
    std::string nul(1, '\0');
    std::string cut(40, 'H');
    // The lengths put the NUL early in the line, at its end, after 126 characters and after 200,
    // and fill a whole line of 300 with it. Where more than 40 characters stand before the NUL,
    // the name is cut as any long one is, with its note.
    struct Case {
        std::string host;   // line 4
        std::string shown;  // the host's name and the notes, as seen() ends
    } cases[] = {
        {"Host" + nul + "padding", "[Host] []"},
        {"Host" + nul, "[Host] []"},
        {nul + nul + nul, "[] []"},
        {std::string(126, 'H') + nul + "tail", "[" + cut + "] [] namecut"},
        {std::string(200, 'H') + nul, "[" + cut + "] [] namecut"},
        {std::string(300, '\0'), "[] []"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(
            read("DOOR32.SYS", lf({"2", "5", "38400", c.host, "12", "John Smith", "JSmith", "20", "45", "1", "3"})))
            << err;
        EXPECT_EQ(seen(),
                  "node 3 user 12 [JSmith] [John Smith] sec 20/20 secs 2700 ansi/3 rows 24 cols 0 socket 5 "
                  "baud 38400 com 1 " +
                      c.shown)
            << c.shown;
    }
}

// Seconds over the 16 bits of timelimit: the rest in timeextra, and the
// time check counts the whole.
// Numbers past their field's range, and past what any number holds, are
// none of the field's: each takes its default and its note, a descriptor
// past any there is is not trusted, and no count of digits overflows.
TEST_F(DropTest, NumbersPastTheirRange)
{
    const std::string huge = "99999999999999999999";  // past 2^64
    auto sys = doorsysfields();
    // The limits are tried one past the end: 65536 for security and user, which hold 16 bits here,
    // and 256 for the rows. An absurd port number still makes a serial connection, as only port 0
    // is local.
    sys[1] = "COM" + huge + ":";
    sys[4] = huge;
    sys[15] = "65536";
    sys[18] = huge;
    sys[21] = "256";
    sys[26] = "65536";
    auto sock = doorsysfields();
    // 2147483648 is 2^31, one more than a 32-bit int holds. The connection then falls back to
    // standard input with handle -1.
    sock[1] = "COM0:SOCKET2147483648";
    auto sockhuge = doorsysfields();
    sockhuge[1] = "COM0:HANDLE" + huge;
    // Time is treated differently at its two ends: a number too large is capped at a day with
    // timecapped, while -5 is no time at all and gives the hour's default with timebad. A bad node
    // brings both nodebad and nodeguessed, a missing one just nodeguessed.
    std::vector<Row> rows = {
        {"a handle, user, security, time and node past their range", "DOOR32.SYS",
         lf({"2", "2147483648", "38400", "H", "65536", "R", "A", "65536", huge, "1", huge}),
         "node 1 user 0 [A] [R] sec 0/0 secs 86400 ansi/3 rows 24 cols 0 stdio -1 baud 38400 com 1 [H] [] "
         "timecapped nodeguessed nodebad securitybad userbad"},
        {"numbers below their range", "DOOR32.SYS", lf({"1", "-" + huge, "0", "H", "-" + huge, "R", "A", "-1", "-5"}),
         "node 1 user 0 [A] [R] sec 0/0 secs 3600 plain/0 rows 24 cols 0 serial -1 baud 0 com 1 [H] [] "
         "nodeguessed securitybad userbad timebad"},
        {"a COM port, node, security, seconds, rows and user past their range", "DOOR.SYS", doorsys(52, sys),
         "node 1 user 0 [JSmith] [John Smith] sec 0/0 secs 86400 ansi/3 rows 24 cols 0 serial -1 baud 38400 com 1 "
         "[] [The Sysop] timecapped nodeguessed nodebad securitybad userbad rowsbad"},
        {"a socket past any descriptor", "DOOR.SYS", doorsys(52, sock),
         "node 2 user 33 [JSmith] [John Smith] sec 30/30 secs 2700 ansi/3 rows 25 cols 0 stdio -1 baud 38400 com 1 "
         "[] [The Sysop]"},
        {"a handle of more digits than any number holds", "DOOR.SYS", doorsys(52, sockhuge),
         "node 2 user 33 [JSmith] [John Smith] sec 30/30 secs 2700 ansi/3 rows 25 cols 0 stdio -1 baud 38400 com 1 "
         "[] [The Sysop]"},
    };
    check(rows);
}

TEST_F(DropTest, TimeLeftHoldsADay)
{
    // timelimit is filled first, up to 65535, and timeextra takes what is over. 1092 minutes are
    // 65520 seconds and still fit; 1093 are 65580, which leaves 45; 1440 are 86400, which leaves
    // 20865. A 0 in the file stays 0 and is not replaced by the default of a missing line.
    struct Case {
        std::string line;
        uint16_t timelimit;
        uint32_t timeextra;
    } cases[] = {
        {"1440", 65535, 86400 - 65535},  // 24 hours in minutes
        {"1092", 65520, 0},
        {"1093", 65535, 45},
        {"0", 0, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(read("DOOR32.SYS", lf({"0", "0", "0", "H", "1", "R", "A", "5", c.line}))) << err;
        EXPECT_EQ(session.timelimit, c.timelimit) << c.line;
        EXPECT_EQ(session.timeextra, c.timeextra) << c.line;
    }
}

TEST_F(DropTest, BrokenFilesNameTheFileAndTheLine)
{
    // The seed is fixed and the standard defines the generator's output, so the noise is the same
    // bytes on every run and a failure can be repeated.
    std::mt19937 random(23);
    std::string noise;
    for (int i = 0; i < 4096; i++)
        noise += static_cast<char>(random() & 0xFF);
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;  // after "Can't read <path>: "
    } cases[] = {
        {"DOOR32.SYS", "", "the file is empty"},
        {"DOOR32.SYS", "\r\n", "line 1 is no comm type (0 local, 1 serial, 2 socket)"},
        {"DOOR32.SYS", "3\r\n", "line 1 is no comm type (0 local, 1 serial, 2 socket)"},
        {"DOOR32.SYS", "COM1:\r\n", "line 1 is no comm type (0 local, 1 serial, 2 socket)"},
        {"DOOR32.SYS", "2\r\n5\r\n38400\r\n", "the file ends before line 7, the caller's alias"},
        {"DOOR.SYS", "2\n5\n", "line 1 is no COM port (COM0: to COMn:)"},
        {"DOOR.SYS", "COM1:X\n", "line 1 is no COM port (COM0: to COMn:)"},
        {"DOOR.SYS", "COM0:SOCKET\n", "line 1 is no COM port (COM0: to COMn:)"},
        {"DOOR.SYS", "COM0:\n38400\n", "the file ends before line 10, the caller's name"},
        {"DORINFO1.DEF", "BBS\nS\nO\n", "the file ends before line 4, the COM port"},
        {"DORINFO1.DEF", "BBS\nS\nO\nCOM0:STDIO\n", "line 4 is no COM port (COM0 to COMn)"},
        {"DORINFO1.DEF", "BBS\nS\nO\nCOM0\n0\n0\n", "the file ends before line 7, the caller's first name"},
        {"CHAIN.TXT", "Alias\n7\n", "line 1 is no user number"},
        {"CHAIN.TXT", "7\n", "the file ends before line 2, the caller's alias"},
        {"CHAIN.TXT", "7\n" + std::string(1025, 'x') + "\n",
         "line 2 is longer than 1024 characters, as no drop file's is"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(read(c.name, c.bytes)) << c.message;
        EXPECT_EQ(std::string(err), "Can't read " + (dir / c.name) + ": " + c.message);
    }
    // Which line the noise trips over differs by format, so just the start of the message is
    // compared: rfind with position 0 matches at the very beginning or not at all.
    for (const char *name : {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT"}) {
        EXPECT_FALSE(read(name, noise)) << name;
        EXPECT_EQ(std::string(err).rfind("Can't read " + (dir / name) + ": ", 0), 0u) << err;
    }
}

// A file of any name read in a format it does not name: the format's
// lines, and for DORINFOn.DEF no node from the name.
TEST_F(DropTest, AFileOfAnotherNameInAFormat)
{
    writefile(dir / "ab", "B\nS\n\nCOM0\n0\n0\nNO\nNAME\n");
    std::string path = dir / "ab";
    // Called directly because read() would choose the format by the name. The two-letter name has
    // no place for a node character, so the node must be guessed instead of taken from some
    // position past its end.
    ASSERT_TRUE(dropread(path.c_str(), DF_DORINFO, 0, false, err, sizeof err)) << err;
    EXPECT_STREQ(session.uname, "NO NAME");
    EXPECT_EQ(session.thisnode, 1);
    EXPECT_TRUE(session.dropnotes & DN_NODEGUESSED);
    // The session is not cleared in between, so this also shows a second read replacing the node
    // that the first one set.
    ASSERT_TRUE(dropread(path.c_str(), DF_DORINFO, 9, false, err, sizeof err)) << err;
    EXPECT_EQ(session.thisnode, 9);
    // dropformatof knows XTRN.DAT by name, but dropread does not handle that format and must
    // refuse it with a message of its own.
    EXPECT_FALSE(dropread(path.c_str(), DF_XTRN, 0, false, err, sizeof err));
    EXPECT_EQ(std::string(err), "Can't read " + path + ": it is no drop file that this reader knows");
}

TEST_F(DropTest, FilesThatCannotBeOpened)
{
    // Two different failures with one message: DOOR32.SYS does not exist, and DOOR.SYS is a
    // directory. Linux lets a directory be opened for reading, so the reader cannot rely on the
    // open alone to turn it away.
    makedirs(dir / "DOOR.SYS");
    for (const char *name : {"DOOR32.SYS", "DOOR.SYS"}) {
        std::string path = dir / name;
        EXPECT_FALSE(dropread(path.c_str(), dropformatof(path.c_str()), 0, false, err, sizeof err));
        EXPECT_EQ(std::string(err), "Can't open " + path);
    }
    // A message that does not fit its buffer is cut, never overruns it.
    char small[8];
    // Eight bytes hold seven characters and the closing NUL, which is exactly "Can't o". The
    // buffer's own size has to be passed here, not that of err.
    std::string path = dir / "DOOR32.SYS";
    EXPECT_FALSE(dropread(path.c_str(), DF_DOOR32, 0, false, small, sizeof small));
    EXPECT_STREQ(small, "Can't o");
}

// A read that fails is no end of the file: the file is refused with the
// line it stopped in, never read as a short one with defaults.
TEST_F(DropTest, AReadThatFailsIsNoShortFile)
{
    std::string lines;
    for (int i = 0; i < 300; i++)
        lines += "0123456789012345678901234567890123456789\n";  // 41 bytes a line: 4096 ends in line 100
    struct Case {
        long nth;
        std::string bytes;
        const char *message;
    } cases[] = {
        {1, "2\n5\n38400\nHost\n1\nR\nA\n", "reading line 1 failed"},
        {2, "2\n5\n38400\nHost\n1\nR\nA\n" + lines, "reading line 107 failed"},
    };
    for (const auto &c : cases) {
        // The file is written before the fault is set, so that the count starts with the reader's
        // own calls.
        writefile(dir / "DOOR32.SYS", c.bytes);
        faultfail("read", c.nth, EIO);
        std::string path = dir / "DOOR32.SYS";
        EXPECT_FALSE(dropread(path.c_str(), DF_DOOR32, 0, false, err, sizeof err)) << c.message;
        EXPECT_EQ(std::string(err), "Can't read " + path + ": " + c.message);
        // Cleared in every round, so that no fault is left over for the next case or for the tests
        // that follow.
        faultclear();
    }
}

// A plain TEST without the fixture: the format is decided from the text of the path, and none of
// these files has to exist.
TEST(DropFormat, ByNameInAnyCase)
{
    // Both slash and backslash end a directory part. DORINFO takes exactly one digit or letter
    // before .DEF, so none, two, or a # give DF_NONE. The whole last part must match, which rules
    // out .bak, and a path ending in a slash has no name left to match.
    struct Case {
        const char *path;
        uint8_t format;
    } cases[] = {
        {"XTRN.DAT", DF_XTRN},
        {"/bbs/node1/xtrn.dat", DF_XTRN},
        {"DOOR32.SYS", DF_DOOR32},
        {"/n/door32.sys", DF_DOOR32},
        {"Door32.Sys", DF_DOOR32},
        {"DOOR.SYS", DF_DOORSYS},
        {"c:\\bbs\\Door.Sys", DF_DOORSYS},
        {"DORINFO1.DEF", DF_DORINFO},
        {"dorinfo9.def", DF_DORINFO},
        {"DORINFOA.DEF", DF_DORINFO},
        {"CHAIN.TXT", DF_CHAIN},
        {"chain.txt", DF_CHAIN},
        {"DORINFO.DEF", DF_NONE},
        {"DORINFO10.DEF", DF_NONE},
        {"DORINFO#.DEF", DF_NONE},
        {"DOOR32.SYS.bak", DF_NONE},
        {"/bbs/DOOR.SYS/", DF_NONE},
        {"", DF_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dropformatof(c.path), c.format) << c.path;
}

}  // namespace
