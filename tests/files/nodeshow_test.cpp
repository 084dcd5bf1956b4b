// The node status line, as a colour ANSI terminal receives it.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Attribute changes along the line, starting from the normal attribute 7:
// the node number in bright white (15), texts in green (2), names in bright
// green (10), the error count in blinking bright red (140).
#define HEAD(n) "\x1b[1mNode " n ": \x1b[0m\x1b[32m"
// The name only adds bold to the green that HEAD leaves, giving 10. Going back to 2 takes a full
// reset and green again, since the reset drops the colour along with the bold. The trailing space
// comes after the reset, so the text after this macro must not start with a space of its own.
#define NAME(s) "\x1b[1m" s "\x1b[0m\x1b[32m "
// Blink, bold and red go straight on top of the green 2 with no reset, as nothing has to be
// switched off: 128 + 8 + 4 = 140.
#define ERRORS "\x1b[5m\x1b[1m\x1b[31m"
// Node 1, user 1 at the main menu of a local session, and what follows.
#define ADA(tail) HEAD(" 1") NAME("Ada Quill") "at main menu locally" tail "\r\n"

char prog1[] = "Trivia Tower";
char prog2[] = "";
char prog3[] = "Chess";
// A node's aux value counts from 1 in this list: 1 is "Trivia Tower", 3 is "Chess", and 2 is the
// empty entry that must fall back to a general text. Adding or moving entries changes what the
// NA_EXTERNAL rows expect.
char *progs[] = {prog1, prog2, prog3};

// Only the name file is needed on disk: nodeshow takes the record as an argument, so these tests
// write no NODE.DAB. The files stay for the whole test, while viewer may be called again for
// another caller.
struct NodeshowTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        makedirs(dir / "USER");
        // User numbers count from 1 in this order, so the tables' users 1 to 4 are these names and
        // user 9 lies past the end. The third name holds a Ctrl-A colour code. The fourth mixes
        // one with raw escape sequences and a bell.
        writefile(dir / "USER/NAME.DAT", namerecord("Ada Quill") + namerecord("Night Owl") +
                                             namerecord("\1rRed Baron") + namerecord("\x1b[8m\1rEve\x1b]52;c;eA==\a"));
        viewer(50);
    }
    void TearDown() override { fakeremove(); }
    // A fresh session for a colour ANSI caller with the given seclevel.
    void viewer(uint8_t seclevel)
    {
        fakeinstall();
        // The closing slash belongs to the setting, because the name file's relative path is
        // appended to it directly.
        snprintf(session.datadir, sizeof session.datadir, "%s/", dir.path.c_str());
        session.namelen = 25;
        session.termflags = TERM_ANSI | TERM_COLOR;
        // HEAD has no leading reset and fits only a line that starts from attribute 7. From any
        // attribute with colour or blink to drop, the output would begin with one more sequence.
        termstate.curattr = 7;
        session.seclevel = seclevel;
        session.prognames = progs;
        session.progcount = 3;
        // The sysop's name and the chat partner's name below appear in the NA_LOCALCHAT and
        // NA_CHATTING texts, and differ so that a mix-up of the two fails.
        snprintf(session.consolename, sizeof session.consolename, "The Sysop");
        snprintf(session.chatname, sizeof session.chatname, "Chat Guest");
    }
    // Reading the fake's output also empties it, so each call returns just the line it caused.
    std::string show(uint8_t node, const NodeRecord &rec)
    {
        nodeshow(node, rec);
        return fakeout();
    }
};

// status, errors, activity, user, speed, flags, aux, auxlong
NodeRecord rec(uint8_t status, uint8_t errors, uint8_t activity, uint16_t user, uint16_t speed, uint16_t flags,
               uint16_t aux)
{
    // The last field gets a fixed non-zero value that occurs in no expected line, so a line that
    // showed auxlong would fail its comparison.
    return NodeRecord{status, errors, activity, user, speed, flags, aux, 0x12345678};
}

struct LineCase {
    const char *what;
    // From 90 up the caller sees what a sysop sees. The level is compared as a signed byte: 200
    // becomes 200 - 256 = -56, which is below 90, so that caller is treated as an ordinary user.
    uint8_t seclevel;
    uint8_t node;
    NodeRecord rec;
    // The whole output, sequences and line end included. Marks and the error count bring their own
    // leading space, even where a status has no text before them.
    const char *line;
};

// The three flag masks split the 16 bits without overlap: 0x083a holds the open marks, 0x03c5 the
// sysop marks and 0xf400 the bits that show nothing; together they make 0xffff. 0x083a has five
// bits but four letters, as both message bits share the M. 0x03c5 has six bits but seven letters,
// as the Q comes from the status NS_HIDDEN. The user's row takes 0x03c4, without the anonymous bit
// 0x0001, so that the name still shows.
const LineCase linecases[] = {
    // Status codes.
    {"waiting", 50, 1, rec(NS_WAITCALL, 0, 0, 1, 0, 0, 0), HEAD(" 1") "Waiting for call\r\n"},
    {"logon prompt", 50, 2, rec(NS_LOGONPROMPT, 0, 0, 0, 2400, 0, 0), HEAD(" 2") "At logon prompt\r\n"},
    {"new user, local", 50, 3, rec(NS_APPLYING, 0, 0, 0, 0, 0, 0),
     HEAD(" 3") "\x1b[1mNew user\x1b[0m\x1b[32m applying for access Locally\r\n"},
    {"new user, remote", 50, 3, rec(NS_APPLYING, 0, 0, 0, 14400, 0, 0),
     HEAD(" 3") "\x1b[1mNew user\x1b[0m\x1b[32m applying for access at 14400bps\r\n"},
    {"on line, remote", 50, 4, rec(NS_ONLINE, 0, NA_READMAIL, 2, 33600, 0, 0),
     HEAD(" 4") NAME("Night Owl") "reading mail at 33600bps\r\n"},
    {"on line, top speed", 50, 4, rec(NS_ONLINE, 0, NA_MAINMENU, 1, 65535, 0, 0),
     HEAD(" 4") NAME("Ada Quill") "at main menu at 65535bps\r\n"},
    {"on line, local", 50, 4, rec(NS_ONLINE, 0, NA_MAINMENU, 1, 0, 0, 0),
     HEAD(" 4") NAME("Ada Quill") "at main menu locally\r\n"},
    {"offline", 50, 5, rec(NS_OFFLINE, 0, 0, 1, 0, 0, 0), HEAD(" 5") "Offline\r\n"},
    {"networking", 50, 6, rec(NS_NETWORKING, 0, 0, 1, 0, 0, 0), HEAD(" 6") "Networking\r\n"},
    {"waiting for all idle", 50, 7, rec(NS_WAITALLIDLE, 0, 0, 1, 0, 0, 0),
     HEAD(" 7") "Waiting for all nodes to become inactive\r\n"},
    {"running event", 50, 8, rec(NS_RUNEVENT, 0, 0, 1, 0, 0, 0), HEAD(" 8") "Running external event\r\n"},
    {"waiting for node event", 50, 9, rec(NS_WAITNODEEVENT, 0, 0, 1, 0, 0, 3),
     HEAD(" 9") "Waiting for node 3 to finish external event\r\n"},
    {"status 10", 50, 10, rec(10, 0, 0, 1, 0, 0, 0), HEAD("10") "\r\n"},
    {"status 255 with a message mark", 50, 255, rec(255, 0, 0, 1, 0, NF_USERMSG, 0), HEAD("255") " (M)\r\n"},
    {"status 10 to a sysop, marks and errors", 90, 10, rec(10, 2, 0, 1, 0, NF_INTERRUPT, 0),
     HEAD("10") " [I]" ERRORS " 2 errors\r\n"},

    // Hidden nodes and the sysop rule.
    {"hidden to seclevel 89", 89, 2, rec(NS_HIDDEN, 0, NA_SYSOPWORK, 1, 0, 0, 0), HEAD(" 2") "Waiting for call\r\n"},
    {"hidden to seclevel 90", 90, 2, rec(NS_HIDDEN, 0, NA_SYSOPWORK, 1, 0, 0, 0),
     HEAD(" 2") NAME("Ada Quill") "performing sysop activities locally [Q]\r\n"},
    {"hidden to seclevel 200 (negative)", 200, 2, rec(NS_HIDDEN, 0, NA_SYSOPWORK, 1, 0, 0, 0),
     HEAD(" 2") "Waiting for call\r\n"},
    {"hidden with marks to a user", 50, 2, rec(NS_HIDDEN, 0, 0, 1, 0, NF_DONTBUG | NF_ANON, 0),
     HEAD(" 2") "Waiting for call (P)\r\n"},

    // Anonymous users.
    {"anonymous to a user", 50, 3, rec(NS_ONLINE, 0, NA_MAINMENU, 2, 0, NF_ANON, 0),
     HEAD(" 3") NAME("UNKNOWN USER") "at main menu locally\r\n"},
    {"anonymous to a sysop", 90, 3, rec(NS_ONLINE, 0, NA_MAINMENU, 2, 0, NF_ANON, 0),
     HEAD(" 3") NAME("Night Owl") "at main menu locally [A]\r\n"},

    // Parenthesised marks, for everyone.
    {"mark A", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_A, 0), ADA(" (A)")},
    {"mark L", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_L, 0), ADA(" (L)")},
    {"user message", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_USERMSG, 0), ADA(" (M)")},
    {"node message", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_NODEMSG, 0), ADA(" (M)")},
    {"both messages, one M", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_USERMSG | NF_NODEMSG, 0), ADA(" (M)")},
    {"mark P", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_DONTBUG, 0), ADA(" (P)")},
    {"all open marks, in order", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, 0x083a, 0), ADA(" (ALMP)")},
    {"open marks to a sysop", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_L, 0), ADA(" (L)")},

    // Bracketed marks, for sysops only.
    {"mark I", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_INTERRUPT, 0), ADA(" [I]")},
    {"mark R", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_R, 0), ADA(" [R]")},
    {"mark U", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_U, 0), ADA(" [U]")},
    {"mark E", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_E, 0), ADA(" [E]")},
    {"mark D", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, NF_MARK_D, 0), ADA(" [D]")},
    {"all sysop marks, in order", 90, 1, rec(NS_HIDDEN, 0, 0, 1, 0, 0x03c5, 0), ADA(" [AIRUQED]")},
    {"sysop marks to a user", 50, 1, rec(NS_ONLINE, 0, 0, 2, 0, 0x03c4, 0),
     HEAD(" 1") NAME("Night Owl") "at main menu locally\r\n"},
    {"every bit to a sysop", 90, 1, rec(NS_HIDDEN, 0, 0, 1, 0, 0xffff, 0), ADA(" (ALMP) [AIRUQED]")},
    {"every bit to a user", 50, 1, rec(NS_ONLINE, 0, 0, 1, 0, 0xffff, 0),
     HEAD(" 1") NAME("UNKNOWN USER") "at main menu locally (ALMP)\r\n"},
    {"unused bits show nothing", 90, 1, rec(NS_ONLINE, 0, 0, 1, 0, 0xf400, 0), ADA("")},

    // The error count, for sysops only.
    {"1 error", 90, 1, rec(NS_ONLINE, 1, 0, 1, 0, 0, 0), ADA(ERRORS " 1 error")},
    {"3 errors", 90, 1, rec(NS_ONLINE, 3, 0, 1, 0, 0, 0), ADA(ERRORS " 3 errors")},
    {"255 errors after the marks", 90, 1, rec(NS_ONLINE, 255, 0, 1, 0, NF_USERMSG | NF_MARK_R, 0),
     HEAD(" 1") NAME("Ada Quill") "at main menu locally (M) [R]" ERRORS " 255 errors\r\n"},
    {"errors hidden from a user", 50, 1, rec(NS_ONLINE, 3, 0, 1, 0, 0, 0), ADA("")},
    {"errors of a waiting node", 90, 1, rec(NS_WAITCALL, 1, 0, 1, 0, 0, 0),
     HEAD(" 1") "Waiting for call" ERRORS " 1 error\r\n"},

    // Names as username gives them, Ctrl-A codes interpreted.
    {"user beyond the name file", 50, 1, rec(NS_ONLINE, 0, 0, 9, 0, 0, 0),
     HEAD(" 1") NAME("UNKNOWN USER") "at main menu locally\r\n"},
    {"user 0", 50, 1, rec(NS_ONLINE, 0, 0, 0, 0, 0, 0),
     HEAD(" 1") "\x1b[1m\ausername: called with zero usernumber\r\r\n"
                "UNKNOWN USER\x1b[0m\x1b[32m at main menu locally\r\n"},
    {"Ctrl-A code in a name", 50, 1, rec(NS_ONLINE, 0, 0, 3, 0, 0, 0),
     HEAD(" 1") "\x1b[1m\x1b[31mRed Baron\x1b[0m\x1b[32m at main menu locally\r\n"},
    // Its other control bytes are shown, never sent: no hidden text, no
    // clipboard written.
    {"escape sequences in a name", 50, 1, rec(NS_ONLINE, 0, 0, 4, 0, 0, 0),
     HEAD(" 1") "\x1b[1m^[[8m\x1b[31mEve^[]52;c;eA==^G\x1b[0m\x1b[32m at main menu locally\r\n"},
};

TEST_F(NodeshowTest, Lines)
{
    for (const auto &c : linecases) {
        // A new session for each row, because a shown line leaves attribute 2 or 140 in force and
        // the next row's HEAD expects 7.
        viewer(c.seclevel);
        EXPECT_EQ(show(c.node, c.rec), c.line) << c.what;
    }
}

struct ActivityCase {
    uint8_t activity;
    // Its meaning depends on the activity: a program number, a node, a device, a chat channel, or
    // for NA_DOWNLOAD the minutes since midnight. Activities that do not use it ignore it.
    uint16_t aux;
    const char *text;  // what follows the name (speed 0: a local session)
};

// ETA: 750 minutes is 12 hours and 30 minutes, shown as 12:30 pm; hour 0 is shown as 12 am, and
// 1440 is the first value past the day. Channel: the low byte is the number and the low five bits
// of the high byte decide the star. So 0x0203 is 3 with a star, 0x2003 is 3 without one as 0x20
// has none of those bits, and 0x1f00 is channel 0 with a star, not the global channel. A code
// without a text shows as its number.
const ActivityCase activitycases[] = {
    {NA_MAINMENU, 0, "at main menu locally"},
    {NA_READMSGS, 0, "reading messages locally"},
    {NA_READMAIL, 0, "reading mail locally"},
    {NA_SENDMAIL, 0, "sending mail locally"},
    {NA_READTEXT, 0, "reading text files locally"},
    {NA_READSENT, 0, "reading sent mail locally"},
    {NA_POSTMSG, 0, "posting message locally"},
    {NA_POSTAUTO, 0, "posting auto-message locally"},
    {NA_EXTERNAL, 0, "at external program menu locally"},
    {NA_EXTERNAL, 1, "running Trivia Tower locally"},
    {NA_EXTERNAL, 2, "running external program locally"},  // an empty entry
    {NA_EXTERNAL, 3, "running Chess locally"},
    {NA_EXTERNAL, 4, "running external program locally"},  // beyond progcount
    {NA_EXTERNAL, 0xffff, "running external program locally"},
    {NA_DEFAULTS, 0, "changing defaults locally"},
    {NA_XFERMENU, 0, "at transfer menu locally"},
    {NA_DOWNLOAD, 0, "downloading locally ETA 12:00 am"},
    {NA_DOWNLOAD, 65, "downloading locally ETA 01:05 am"},
    {NA_DOWNLOAD, 11 * 60 + 59, "downloading locally ETA 11:59 am"},
    {NA_DOWNLOAD, 12 * 60, "downloading locally ETA 12:00 pm"},
    {NA_DOWNLOAD, 750, "downloading locally ETA 12:30 pm"},
    {NA_DOWNLOAD, 13 * 60 + 5, "downloading locally ETA 01:05 pm"},
    {NA_DOWNLOAD, 23 * 60 + 59, "downloading locally ETA 11:59 pm"},
    {NA_DOWNLOAD, 24 * 60, "downloading locally ETA --:--"},  // not a time of the day
    {NA_DOWNLOAD, 0xffff, "downloading locally ETA --:--"},
    {NA_UPLOAD, 0, "uploading locally"},
    {NA_BIDIR, 0, "transferring bidirectional locally"},
    {NA_LISTFILES, 0, "listing files locally"},
    {NA_LOGGINGON, 0, "logging on locally"},
    {NA_LOCALCHAT, 0, "in local chat with The Sysop locally"},
    {NA_CHANNEL, 0, "in multinode global chat channel locally"},
    {NA_CHANNEL, 0x0203, "in multinode chat channel 3* locally"},
    {NA_CHANNEL, 0x2003, "in multinode chat channel 3 locally"},  // only the five low bits count
    {NA_CHANNEL, 0x0005, "in multinode chat channel 5 locally"},
    {NA_CHANNEL, 0x1f00, "in multinode chat channel 0* locally"},
    {NA_CHATTING, 0, "chatting with Chat Guest locally"},
    {NA_CHATSECTION, 0, "in chat section locally"},
    {NA_SYSOPWORK, 0, "performing sysop activities locally"},
    {NA_QWK, 0, "transferring QWK packet locally"},
    {NA_PRIVCHAT, 4, "in private chat with node 4 locally"},
    {NA_PAGING, 2, "paging node 2 for private chat locally"},
    {NA_DEVICE, 7, "retrieving from device #7 locally"},
    {25, 0, "25 locally"},
    {30, 0, "30 locally"},
    {255, 11, "255 locally"},
};

TEST_F(NodeshowTest, Activities)
{
    for (const auto &c : activitycases) {
        viewer(50);
        // Node, user, speed and flags are the same for every row, so a mismatch can only come from
        // the activity text.
        std::string want = std::string(HEAD(" 6") NAME("Ada Quill")) + c.text + "\r\n";
        // The cast makes a failure print the activity as a number; a uint8_t would go out as a
        // character.
        EXPECT_EQ(show(6, rec(NS_ONLINE, 0, c.activity, 1, 0, 0, c.aux)), want)
            << "activity " << int(c.activity) << " aux " << c.aux;
    }
}

TEST_F(NodeshowTest, DownloadEtaFollowsARemoteSpeed)
{
    // The arrival time comes after the speed and before the marks. 13 * 60 + 45 = 825 minutes is
    // 01:45 pm.
    EXPECT_EQ(show(2, rec(NS_ONLINE, 0, NA_DOWNLOAD, 2, 28800, NF_DONTBUG, 13 * 60 + 45)),
              HEAD(" 2") NAME("Night Owl") "downloading at 28800bps ETA 01:45 pm (P)\r\n");
}

TEST_F(NodeshowTest, ExternalProgramWithoutAList)
{
    // Program 1 has a name in the usual list; with a count of 0 it lies beyond the end, and the
    // null list must not be read.
    session.prognames = nullptr;
    session.progcount = 0;
    EXPECT_EQ(show(1, rec(NS_ONLINE, 0, NA_EXTERNAL, 1, 0, 0, 1)),
              HEAD(" 1") NAME("Ada Quill") "running external program locally\r\n");
}

TEST_F(NodeshowTest, PlainTerminalGetsNoSequences)
{
    viewer(90);
    // Cleared after viewer, which turns ANSI and colour on. The text stays the same, with marks
    // and errors in the same order.
    session.termflags = 0;
    // The number is padded to two columns, so 12 follows "Node" after one space where 2 has two.
    EXPECT_EQ(show(12, rec(NS_ONLINE, 3, NA_UPLOAD, 2, 9600, NF_ANON | NF_NODEMSG, 0)),
              "Node 12: Night Owl uploading at 9600bps (M) [A] 3 errors\r\n");
}

// While a break is pending nothing of the line goes out, its line end
// included.
TEST_F(NodeshowTest, NothingWhileBreakIsSet)
{
    // Set after SetUp, whose call of viewer starts the session anew.
    session.breakflag = 1;
    EXPECT_EQ(show(2, rec(NS_ONLINE, 0, NA_MAINMENU, 1, 0, NF_USERMSG, 0)), "");
    // No sequence reached the terminal, so the tracked attribute must not have moved either.
    EXPECT_EQ(termstate.curattr, 7);
}

// The line ends with its own attribute in force; the next line starts by
// setting the node number's.
TEST_F(NodeshowTest, NextLineSetsItsOwnAttribute)
{
    viewer(90);
    // Called directly instead of through show, which would empty the output between the two lines.
    nodeshow(1, rec(NS_ONLINE, 1, 0, 1, 0, 0, 0));
    nodeshow(2, rec(NS_WAITCALL, 0, 0, 0, 0, 0, 0));
    // The first line ends in 140, so the second has to reset before its bold to get rid of blink
    // and red. HEAD lacks that reset, hence the sequences written out here.
    EXPECT_EQ(fakeout(), ADA(ERRORS " 1 error") "\x1b[0m\x1b[1mNode  2: \x1b[0m\x1b[32mWaiting for call\r\n");
    EXPECT_EQ(termstate.curattr, 2);
}

}  // namespace
