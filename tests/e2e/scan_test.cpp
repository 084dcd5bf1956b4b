// The door's whole job, end to end on build/wendlow: tarvo.req in the door's
// current directory, the caller's terminal on a pipe, the user's message file
// and NODE.DAB of a BBS tree laid out by the test. The caller's terminal is
// colour ANSI (XTRN.DAT line 10 "Y").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"
#include "tests/support/sparse.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string BANNER =
    "\x1b[0m"
    "\r\n\x1b[33m\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m \x1b[31m\x1b[1m(XSDK v2.23)\x1b[0m"
    "\r\n\x1b[35m\x1b[1mInforms a user of pending file requests.\x1b[0m"
    "\r\n\x1b[35m\x1b[1mFree software; it comes with no warranty.\x1b[0m";

// The terminal line of a pending request, from attribute 7: a new line,
// green, the text, normal again.
std::string termline(const std::string &who, const std::string &place, const std::string &tag)
{
    return "\r\n\x1b[32m" + who + " requested a file on " + place + " on " + tag + ".\x1b[0m";
}

// The short message of a pending request, as the file holds it.
std::string message(const std::string &who, const std::string &place, const std::string &tag)
{
    return "\1H\1R" + who + " requested a file on " + place + " on " + tag + ".\1N\r\n";
}

// A record of tarvo.req; each text's length byte is its length unless given.
std::string request(uint8_t status, const std::string &tag, const std::string &who, const std::string &place,
                    int taglen = -1, int wholen = -1, int placelen = -1)
{
    std::string r(324, '\0');
    for (size_t i = 72; i < r.size(); i++)
        r[i] = static_cast<char>(i);  // the part the door does not read
    auto field = [&r](size_t at, size_t reserve, const std::string &text, int len) {
        r[at] = static_cast<char>(len < 0 ? text.size() : static_cast<size_t>(len));
        r.replace(at + 1, std::min(text.size(), reserve), text.substr(0, reserve));
    };
    r[0] = static_cast<char>(status);
    field(1, 8, tag, taglen);
    field(10, 30, who, wholen);
    field(41, 30, place, placelen);
    return r;
}

struct ScanE2E : ::testing::Test {
    DoorTree tree;
    std::vector<NodeRecord> nodes = {
        {NS_ONLINE, 0, NA_EXTERNAL, 3, 0, 0, 1, 0},                        // the caller
        {NS_ONLINE, 1, NA_READMSGS, 7, 33600, NF_DONTBUG, 0, 0xCAFEF00D},  // the user to inform
        {NS_WAITCALL, 0, 0, 7, 0, 0, 0, 0},                                // was the user's
        {NS_HIDDEN, 2, NA_SYSOPWORK, 7, 0, NF_ANON, 0x0102, 0x0A0B0C0D},   // the user again
    };
    std::string reqpath() const { return tree.node + "tarvo.req"; }
    std::string userfile() const { return tree.msgfile("0007.MSG"); }

    void SetUp() override { tree.writenodes(nodes); }

    DoorRun run()
    {
        DoorOptions o = dooroptions();
        o.args = {"7"};
        return rundoor(tree, o);
    }

    std::string unmarked() const { return noderecbytes(nodes); }

    // NODE.DAB as it must be once the user's nodes are marked.
    std::string marked() const
    {
        std::vector<NodeRecord> after = nodes;
        after[1].flags = NF_DONTBUG | NF_USERMSG;
        after[3].flags = NF_ANON | NF_USERMSG;
        return noderecbytes(after);
    }
};

// A request file of 2 GiB and 8 KiB, sparse: a pending request in its first
// record, zeros (requests passed over) up to the first record that begins
// past 2 GiB, a pending request there, zeros to the end and a final piece
// shorter than a record. Read to its end, both requests reach the terminal
// and the user. A door with 32-bit file offsets (on i386 or armhf) could not
// even open it: "Can't open tarvo.req".
TEST_F(ScanE2E, RequestFileBeyondTwoGiBIsReadToItsEnd)
{
    constexpr int64_t SIZE = (int64_t{2} << 30) + 8192;
    constexpr int64_t AFTERGAP = ((int64_t{2} << 30) / 324 + 1) * 324;  // 2147483988
    static_assert(AFTERGAP > (int64_t{2} << 30) && AFTERGAP + 324 <= SIZE && SIZE % 324 != 0,
                  "the second request lies past 2 GiB, before a final piece");
    std::string why = makesparse(reqpath(), SIZE,
                                 {{0, request(2, "12/20/26", "Ada Quill", "BEFORE.ZIP")},
                                  {AFTERGAP, request(2, "01/19/38", "Night Owl", "AFTERGAP.ZIP")}});
    if (!why.empty())
        GTEST_SKIP() << why;

    DoorOptions o;
    o.args = {"7"};
    o.timeout = 300;
    DoorRun r = rundoor(tree, o);
    unlink(reqpath().c_str());
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + termline("Ada Quill", "BEFORE.ZIP", "12/20/26") +
                         termline("Night Owl", "AFTERGAP.ZIP", "01/19/38"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readfile(userfile()),
              message("Ada Quill", "BEFORE.ZIP", "12/20/26") + message("Night Owl", "AFTERGAP.ZIP", "01/19/38"));
    EXPECT_EQ(readfile(tree.nodefile()), marked());
}

TEST_F(ScanE2E, PendingRequestsReachTheTerminalAndTheUser)
{
    std::string req = request(2, "12/20/26", "Ada Quill", "DEMOFILES.ZIP") +
                      request(0, "12/18/26", "Night Owl", "OLDNEWS.TXT") +
                      request(1, "12/18/26", "Night Owl", "ONE.TXT") +
                      request(2, "12/21/26", "Night Owl", "TOWERMAP.GIF") +
                      request(3, "12/19/26", "Ada Quill", "DONE.ZIP") +
                      request(255, "12/19/26", "Ada Quill", "ODD.ZIP");
    writefile(reqpath(), req);
    std::string out = BANNER + termline("Ada Quill", "DEMOFILES.ZIP", "12/20/26") +
                      termline("Night Owl", "TOWERMAP.GIF", "12/21/26");
    std::string msgs = message("Ada Quill", "DEMOFILES.ZIP", "12/20/26") +
                       message("Night Owl", "TOWERMAP.GIF", "12/21/26");

    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readfile(userfile()), msgs);
    EXPECT_EQ(readfile(tree.nodefile()), marked());
    EXPECT_EQ(readfile(reqpath()), req);

    // The request file is never changed, so a second run reports the same
    // requests again.
    r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(readfile(userfile()), msgs + msgs);
    EXPECT_EQ(readfile(tree.nodefile()), marked());
    EXPECT_EQ(readfile(reqpath()), req);
}

// NODE.DAB ends inside the last node's record: for every message the nodes
// whose records are there are marked as ever, and the one cut off is
// reported on the caller's terminal, its bytes left as they were.
TEST_F(ScanE2E, ANodeRecordCutOffIsReportedForEveryMessage)
{
    const std::string cut = noderecbytes(nodes[3]).substr(0, 7);
    writefile(tree.nodefile(), noderecbytes(std::vector<NodeRecord>(nodes.begin(), nodes.begin() + 3)) + cut);
    writefile(reqpath(), request(2, "12/20/26", "Ada Quill", "DEMOFILES.ZIP") +
                             request(2, "12/21/26", "Night Owl", "TOWERMAP.GIF"));
    const std::string error = "\aError unlocking and reading NODE.DAB\r\r\n";

    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + termline("Ada Quill", "DEMOFILES.ZIP", "12/20/26") + error +
                         termline("Night Owl", "TOWERMAP.GIF", "12/21/26") + error);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readfile(userfile()),
              message("Ada Quill", "DEMOFILES.ZIP", "12/20/26") + message("Night Owl", "TOWERMAP.GIF", "12/21/26"));
    EXPECT_EQ(readfile(tree.nodefile()), marked().substr(0, 45) + cut);
}

// Requests whose texts hold PC characters, as the host's files hold them.
const std::string PCREQ1WHO = "J\x99RG", PCREQ1PLACE = "\xC9\xCD\xCD\xBB.ZIP";
const std::string PCREQ2WHO = "Ren\x82 \x9C", PCREQ2PLACE = "\xB0\xB1\xB2\xDB";

// A caller whose terminal speaks UTF-8 gets the same scan, each PC character
// in UTF-8 and every other byte as it is; the message file and NODE.DAB are
// byte for byte those of a PC-set caller's run. A WENDLOW_CHARSET of the
// test's own environment does not reach the door.
TEST_F(ScanE2E, Utf8CallerGetsTheScanInUtf8AndTheSameFiles)
{
    writefile(reqpath(),
              request(2, "01/02/27", PCREQ1WHO, PCREQ1PLACE) + request(2, "01/03/27", PCREQ2WHO, PCREQ2PLACE));
    const std::string pcout = BANNER + termline(PCREQ1WHO, PCREQ1PLACE, "01/02/27") +
                              termline(PCREQ2WHO, PCREQ2PLACE, "01/03/27");
    const std::string utf8out = BANNER + termline("JÖRG", "╔══╗.ZIP", "01/02/27") +
                                termline("René £", "░▒▓█", "01/03/27");
    const std::string msgs = message(PCREQ1WHO, PCREQ1PLACE, "01/02/27") + message(PCREQ2WHO, PCREQ2PLACE, "01/03/27");
    const struct {
        const char *name;
        const char *value;  // null: the variable is not given
        const std::string &out;
    } cases[] = {
        {"not set", nullptr, pcout}, {"cp437", "cp437", pcout}, {"utf-8", "utf-8", utf8out},
        {"UTF-8", "UTF-8", utf8out}, {"utf8", "utf8", utf8out},
    };
    setenv("WENDLOW_CHARSET", "utf-8", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(userfile().c_str());
        tree.writenodes(nodes);
        DoorOptions o;
        o.args = {"7"};
        if (c.value)
            o.env = {{"WENDLOW_CHARSET", c.value}};
        DoorRun r = rundoor(tree, o);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(userfile()), msgs);
        EXPECT_EQ(readfile(tree.nodefile()), marked());
    }
    unsetenv("WENDLOW_CHARSET");
}

// auto on a pipe that never answers: the probe and its erasure, then after
// about a second of waiting the PC set's bytes, with the same files.
TEST_F(ScanE2E, AutoOnAPipeThatNeverAnswersGoesOnInThePcSetAfterASecond)
{
    writefile(reqpath(), request(2, "01/02/27", PCREQ1WHO, PCREQ1PLACE));
    DoorOptions o;
    o.args = {"7"};
    o.env = {{"WENDLOW_CHARSET", "auto"}};
    o.closeinput = false;  // open, and silent
    double start = nowsecs();
    DoorRun r = rundoor(tree, o);
    double took = nowsecs() - start;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "\r\xC3\xA9\x1b[6n\r\x1b[K" + BANNER + termline(PCREQ1WHO, PCREQ1PLACE, "01/02/27"));
    EXPECT_EQ(readfile(userfile()), message(PCREQ1WHO, PCREQ1PLACE, "01/02/27"));
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 5.0);
}

TEST_F(ScanE2E, LengthsAboveTheReserveAreCut)
{
    const std::string thirty = "Abcdefghijklmnopqrstuvwxyz0123";
    const std::string place = "PLACE-abcdefghijklmnopqrstuvwx";
    // reqtag says 12 and holds 8; right behind it stand requester's length
    // byte and text, which must not join the tag.
    std::string req = request(2, "12/20/26", thirty, place, 12, 200, 255);
    writefile(reqpath(), req);
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + termline(thirty, place, "12/20/26"));
    std::string msg = message(thirty, place, "12/20/26");
    EXPECT_EQ(msg.size(), 102u);  // the longest message there is
    EXPECT_EQ(readfile(userfile()), msg);
    EXPECT_EQ(readfile(reqpath()), req);
}

TEST_F(ScanE2E, AFinalPieceShorterThanARecordIsIgnored)
{
    std::string piece = request(2, "12/30/26", "Piece", "PIECE.ZIP").substr(0, 52);
    std::string req = request(2, "01/01/27", "One", "A.ZIP") + request(2, "01/02/27", "Two", "B.ZIP") + piece;
    ASSERT_EQ(req.size(), 700u);
    writefile(reqpath(), req);
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + termline("One", "A.ZIP", "01/01/27") + termline("Two", "B.ZIP", "01/02/27"));
    EXPECT_EQ(readfile(userfile()), message("One", "A.ZIP", "01/01/27") + message("Two", "B.ZIP", "01/02/27"));
    EXPECT_EQ(readfile(reqpath()), req);
}

TEST_F(ScanE2E, EmptyRequestFileShowsNothingAfterTheBanner)
{
    writefile(reqpath(), "");
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_FALSE(exists(userfile()));
    EXPECT_EQ(readfile(reqpath()), "");
    EXPECT_EQ(readfile(tree.nodefile()), unmarked());
}

TEST_F(ScanE2E, CtrlACodesInANameActOnTheTerminalAndReachTheFileUnchanged)
{
    std::string req = request(2, "\1Y12/20", "\1R\1HRed Sam\1N", "\0014BLUE.ZIP");
    writefile(reqpath(), req);
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    // From green (2): red, bright, normal; background blue, text, then the
    // tag's yellow on that background, and normal after the full stop.
    EXPECT_EQ(r.out, BANNER + "\r\n\x1b[32m" + "\x1b[31m\x1b[1mRed Sam\x1b[0m requested a file on " +
                         "\x1b[44mBLUE.ZIP on \x1b[33m12/20.\x1b[0m");
    EXPECT_EQ(readfile(userfile()), "\1H\1R\1R\1HRed Sam\1N requested a file on \0014BLUE.ZIP on \1Y12/20.\1N\r\n");
}

// Whoever can write tarvo.req must not drive the caller's terminal: an OSC
// that sets the window's title, a CSI, a bell, a line end and DEL in the
// texts go out as visible characters (ESC as ^[, BEL ^G, DEL ^?), on a
// PC-set and on a UTF-8 caller alike, while the Ctrl-A codes still act.
// The message keeps every byte, for the host to show by its own rules.
TEST_F(ScanE2E, ControlBytesInTheTextsAreShownNotSentAndReachTheFileUnchanged)
{
    std::string who = "\x1b]0;pwned\a";
    std::string place = "\x1b[2J\x1b[H\1R\x0dX.ZIP\x7f";
    std::string tag = "\x1b[6n\x0a\x09";
    writefile(reqpath(), request(2, tag, who, place));
    const std::string line =
        "\r\n\x1b[32m^[]0;pwned^G requested a file on ^[[2J^[[H\x1b[31m^MX.ZIP^? on ^[[6n^J^I.\x1b[0m";
    const std::string msg = "\1H\1R" + who + " requested a file on " + place + " on " + tag + ".\1N\r\n";

    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + line);
    EXPECT_EQ(readfile(userfile()), msg);
    EXPECT_EQ(readfile(tree.nodefile()), marked());

    DoorOptions o = dooroptions();
    o.args = {"7"};
    o.env = {{"WENDLOW_CHARSET", "utf-8"}};
    r = rundoor(tree, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER + line);
    EXPECT_EQ(readfile(userfile()), msg + msg);
}

// Texts that fill their fields with control bytes, with length bytes past
// the reserve: every byte of each takes its two characters on the terminal,
// none cut, and the message holds the 68 bytes as they are.
TEST_F(ScanE2E, FieldsFullOfControlBytesAreShownWhole)
{
    std::string who, place;
    for (char c = 2; c < 32; c++)
        who += c;
    who[1] = '\x7f';  // DEL in the place of the Ctrl-C
    place.assign(30, '\x1b');
    const std::string tag(8, '\a');
    writefile(reqpath(), request(2, tag, who, place, 255, 255, 255));
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, BANNER +
                         "\r\n\x1b[32m^B^?^D^E^F^G^H^I^J^K^L^M^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_"
                         " requested a file on ^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^[^["
                         " on ^G^G^G^G^G^G^G^G.\x1b[0m");
    EXPECT_EQ(readfile(userfile()), "\1H\1R" + who + " requested a file on " + place + " on " + tag + ".\1N\r\n");
}

// The date text of a clock value, in the form the message must carry.
std::string datetext(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y\n", &tm);
    return buf;
}

TEST_F(ScanE2E, MissingRequestFileIsReportedAndWaitsForAKey)
{
    ASSERT_EQ(remove(reqpath().c_str()), 0);
    // The door reads the precise real-time clock; time() may read a coarse
    // one that lags it by a few milliseconds, and so name the second before
    // the door's at a second's turn. Both ends of the window from the
    // door's clock, then.
    auto clocknow = [] {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    time_t before = clocknow();
    DoorOptions o = dooroptions();
    o.args = {"7"};
    o.closeinput = false;
    DoorProcess door(tree, o);
    const std::string upto = BANNER + "\x1b[1m\x1b[31mCan't open tarvo.req. Aborting.\x1b[0m\r\r\n" +
                             "\x1b[31m\x1b[1m[Hit a key] ";
    ASSERT_TRUE(door.waitfor("[Hit a key] ", 20)) << door.out;
    time_t after = clocknow();
    EXPECT_EQ(door.out, upto);
    door.send("x");
    EXPECT_EQ(door.wait(20), 0);
    std::string erase;
    for (int i = 0; i < 12; i++)
        erase += "\b \b";
    EXPECT_EQ(door.out, upto + erase + "\x1b[0m");
    EXPECT_EQ(door.err, "");

    std::string got = readfile(userfile());
    bool matched = false;
    for (time_t t = before; t <= after && !matched; t++)
        matched = got == "\1H\1RCouldn't open tarvo.req on " + datetext(t) + "\1N\r\n";
    EXPECT_TRUE(matched) << got;
    EXPECT_EQ(readfile(tree.nodefile()), marked());
    EXPECT_FALSE(exists(reqpath()));
}

TEST_F(ScanE2E, MissingMsgsDirectoryIsReportedForEveryRequest)
{
    rmdir((tree.data + "MSGS").c_str());
    std::string req = request(2, "1", "A", "X") + request(2, "2", "B", "Y");
    writefile(reqpath(), req);
    DoorRun r = run();
    EXPECT_EQ(r.code, 1);
    std::string failed = "\aError opening/creating " + tree.data + "MSGS\\0007.MSG for creat/append access\r\r\n";
    EXPECT_EQ(r.out, BANNER + termline("A", "X", "1") + failed + termline("B", "Y", "2") + failed);
    EXPECT_FALSE(exists(tree.data + "MSGS"));
    EXPECT_EQ(readfile(tree.nodefile()), unmarked());
    EXPECT_EQ(readfile(reqpath()), req);
}

// The file-size limit stops both messages: the first after 10 of its bytes
// (a short write, then EFBIG), the second at once (EFBIG). Each is reported,
// the file keeps only what it held, and SIGXFSZ does not end the door.
TEST_F(ScanE2E, AWriteThatStoresTooLittleIsReported)
{
    const std::string earlier = message("Old", "Z", "0");
    writefile(userfile(), earlier);
    std::string req = request(2, "1", "A", "X") + request(2, "2", "Bee", "Y");
    writefile(reqpath(), req);
    DoorOptions o = dooroptions();
    o.args = {"7"};
    o.fsizelimit = static_cast<int64_t>(earlier.size()) + 10;
    DoorRun r = rundoor(tree, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 1);
    auto failed = [this](size_t n) {
        return "\aError writing " + std::to_string(n) + " bytes to " + tree.data + "MSGS\\0007.MSG\r\r\n";
    };
    EXPECT_EQ(r.out, BANNER + termline("A", "X", "1") + failed(message("A", "X", "1").size()) +
                         termline("Bee", "Y", "2") + failed(message("Bee", "Y", "2").size()));
    EXPECT_EQ(readfile(userfile()), earlier);
    EXPECT_EQ(readfile(tree.nodefile()), unmarked());
    EXPECT_EQ(readfile(reqpath()), req);
}

// A door started with a standard descriptor closed leaves NODE.DAB and the
// message file as a normal run does: no host file becomes the descriptor
// that was closed (the banner written into NODE.DAB, or NODE.DAB read as
// keys).
TEST_F(ScanE2E, ClosedStandardDescriptorsChangeNothing)
{
    std::string req = request(2, "1", "A", "X") + request(2, "2", "Bee", "Y");
    writefile(reqpath(), req);
    const std::string msgs = message("A", "X", "1") + message("Bee", "Y", "2");
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE("closed " + std::to_string(fd));
        tree.writenodes(nodes);
        remove(userfile().c_str());
        DoorOptions o = dooroptions();
        o.args = {"7"};
        o.closefds = {fd};
        DoorRun r = rundoor(tree, o);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, fd == 1 ? "" : BANNER + termline("A", "X", "1") + termline("Bee", "Y", "2"));
        EXPECT_EQ(readfile(tree.nodefile()), marked());
        EXPECT_EQ(readfile(userfile()), msgs);
    }
}

// Standard input closed is the end of input, never a host file read as
// keys: at the key wait of a local session the door waits on (a key from
// NODE.DAB, a Ctrl-C there, would have ended the pause at once).
TEST_F(ScanE2E, ClosedInputIsNoKeyboard)
{
    ASSERT_EQ(remove(reqpath().c_str()), 0);
    DoorOptions o = dooroptions();
    o.args = {"7"};
    o.closefds = {0};
    DoorProcess door(tree, o);
    ASSERT_TRUE(door.waitfor("[Hit a key] ", 20)) << door.out;
    EXPECT_FALSE(door.waitfor("\b", 1.0)) << door.out;
    EXPECT_GE(door.outfd, 0) << "the door ended";
    EXPECT_EQ(readfile(tree.nodefile()), marked());
}

// 3,000 pending requests at once, without a page pause (a one-row screen has
// none): the door started on them with the options given, for user 7, in a
// local session or a remote one; what its terminal and the user must get.
struct ManyRequests {
    std::string out, msgs;
    std::unique_ptr<DoorProcess> door;
    ManyRequests(ScanE2E &t, int comport, DoorOptions o)
    {
        std::string req;
        out = BANNER;
        for (int i = 0; i < 3000; i++) {
            std::string who = "Caller " + std::to_string(i), tag = std::to_string(10000 + i);
            req += request(2, tag, who, "PLACE.ZIP");
            out += termline(who, "PLACE.ZIP", tag);
            msgs += message(who, "PLACE.ZIP", tag);
        }
        writefile(t.reqpath(), req);
        t.tree.xtrn.screenrows = 1;
        t.tree.xtrn.comport = comport;
        t.tree.writextrn();
        o.args = {"7"};
        door = std::make_unique<DoorProcess>(t.tree, o);
    }
};

// A standard output that the host shares with O_NONBLOCK set, read slowly:
// every line arrives, in order, however often the pipe is full.
TEST_F(ScanE2E, SlowNonBlockingOutputGetsEveryLine)
{
    DoorOptions o = dooroptions();
    o.nonblockingoutput = true;
    ManyRequests many(*this, 0, o);
    DoorProcess &door = *many.door;
    door.closeinput();
    std::string out;
    char buf[512];
    for (;;) {
        struct pollfd p = {door.outfd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        ssize_t n = read(door.outfd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        struct timespec slow = {0, 1000000};  // 0.5 MB/s: the door is faster
        nanosleep(&slow, nullptr);
    }
    EXPECT_EQ(door.wait(20), 1);
    EXPECT_TRUE(out == many.out) << out.size() << " of " << many.out.size() << " bytes";
    EXPECT_TRUE(readfile(userfile()) == many.msgs);
    EXPECT_EQ(readfile(tree.nodefile()), marked());
}

// A caller whose connection is gone (its socket shut for reading: the door
// meets POLLHUP, or EPIPE, with SIGPIPE at its default as the host starts
// it) still gets every message of the scan under way, and every node is
// marked; a remote session would end at its next key wait, and this scan has
// none.
TEST_F(ScanE2E, ReaderGoneMidScanStillLeavesEveryMessage)
{
    DoorOptions o = dooroptions();
    o.socketoutput = true;
    ManyRequests many(*this, 1, o);
    DoorProcess &door = *many.door;
    ASSERT_EQ(shutdown(door.outfd, SHUT_RD), 0);
    door.closeinput();
    EXPECT_EQ(door.wait(20), 1);
    EXPECT_EQ(door.signal, 0);
    EXPECT_TRUE(readfile(userfile()) == many.msgs);
    EXPECT_EQ(readfile(tree.nodefile()), marked());
}

// Forty doors at once on forty nodes of one tree: each its own node
// directory and XTRN.DAT; the control and data directories and one
// tarvo.req (their common current directory) shared.
TEST(ScanConcurrency, FortyDoorsLeaveEveryMessageWhole)
{
    const int DOORS = 40;
    DoorTree tree;
    tree.xtrn.nodecount = DOORS;
    std::vector<NodeRecord> before(DOORS);
    for (int i = 0; i < DOORS; i++)
        before[i] = {NS_ONLINE, 0, NA_EXTERNAL, static_cast<uint16_t>(100 + i), 0, 0, 1, static_cast<uint32_t>(i)};
    before[4] = {NS_ONLINE, 0, NA_READMSGS, 9, 2400, NF_MARK_E, 0, 0x11111111};
    before[21] = {NS_HIDDEN, 0, NA_QWK, 9, 0, 0, 0, 0x22222222};
    before[29] = {NS_WAITCALL, 0, 0, 9, 0, 0, 0, 0x33333333};
    tree.writenodes(before);

    std::vector<std::string> msgs;
    std::string req;
    const char *places[] = {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP", "FOUR.ZIP", "FIVE.ZIP"};
    for (int i = 0; i < 5; i++) {
        std::string who = "Requester " + std::to_string(i + 1);
        req += request(2, "12/2" + std::to_string(i) + "/26", who, places[i]);
        req += request(0, "12/01/26", "Passed Over", "OLD.ZIP");
        msgs.push_back(message(who, places[i], "12/2" + std::to_string(i) + "/26"));
    }
    std::string shared = tree.dir / "shared/";
    makedirs(shared);
    writefile(shared + "tarvo.req", req);

    // The test holds the user's file while the doors start, so that they
    // all meet in nopen's waits, and lets go once every door waits there (it
    // has shown its first line, which a wait flushes) or after a second.
    std::string userfile = tree.msgfile("0009.MSG");
    int gate = open(userfile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(flock(gate, LOCK_EX | LOCK_NB), 0);

    std::vector<std::unique_ptr<DoorProcess>> doors;
    for (int n = 1; n <= DOORS; n++) {
        std::string nodedir = tree.addnode(n);
        DoorOptions o = dooroptions();
        o.args = {"9"};
        o.cwd = shared;
        o.nodeenv = nodedir;
        doors.push_back(std::make_unique<DoorProcess>(tree, o));
        doors.back()->closeinput();
    }
    const std::string first = termline("Requester 1", "ONE.ZIP", "12/20/26");
    time_t deadline = time(nullptr) + 1;
    size_t waiting = 0;
    while (waiting < doors.size() && time(nullptr) <= deadline) {
        if (doors[waiting]->waitfor(first, 0.02))
            waiting++;
    }
    close(gate);

    for (auto &d : doors) {
        EXPECT_EQ(d->wait(30), 1) << d->out;
        EXPECT_EQ(d->out.find("Error"), std::string::npos) << d->out;
        EXPECT_EQ(d->out.find("DENIED"), std::string::npos) << d->out;
    }

    // The file must be nothing but whole messages, each forty times.
    std::vector<int> seen(msgs.size(), 0);
    size_t pos = 0;
    int total = 0;
    for (const std::string &m : splitmessages(readfile(userfile), "\1H\1R")) {
        size_t i = std::find(msgs.begin(), msgs.end(), m) - msgs.begin();
        ASSERT_LT(i, msgs.size()) << "no whole message at byte " << pos;
        seen[i]++;
        total++;
        pos += m.size();
    }
    EXPECT_EQ(total, 200);
    EXPECT_EQ(seen, std::vector<int>(msgs.size(), DOORS));

    std::vector<NodeRecord> after = before;
    after[4].flags = NF_MARK_E | NF_USERMSG;
    after[21].flags = NF_USERMSG;
    EXPECT_EQ(readfile(tree.nodefile()), noderecbytes(after));
    EXPECT_EQ(readfile(shared + "tarvo.req"), req);
}

}  // namespace
