// The node message dialog on the fake platform, over a real BBS tree: who
// receives, what the message files hold, what the user sees, lastnode.
//
// The terminal has no ANSI, so Ctrl-A codes show as nothing and what the user
// sees is plain text; every LF on standard output goes out as CR LF.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/msgs.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "kit/term/state.h"
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

NodeRecord node(uint8_t status, uint16_t user, uint16_t flags = 0)
{
    NodeRecord r{};
    r.status = status;
    r.activity = NA_EXTERNAL;
    r.user = user;
    r.flags = flags;
    return r;
}

// The texts as they reach a node's file, from this node (1).
std::string onenode(const std::string &from, const std::string &text)
{
    return nodemessage(1, from, text);
}
std::string allnodes(const std::string &from, const std::string &text)
{
    return nodemessage(1, from, text, true);
}

// The prompt as the user sees it, with the default offered.
std::string prompt(int lastnode)
{
    return "\r\r\nNumber of node to send message to, All, or Quit [" + std::to_string(lastnode) + "]: ";
}

struct NodeMsgPromptTest : ::testing::Test {
    DoorTree tree;
    std::vector<NodeRecord> recs;

    void SetUp() override
    {
        fakeinstall();
        fakelimits();
        tree.writenames({"Test Caller", "Second User", "Third User", "Fourth User", "Fifth User"});
        Session &s = session;
        strcpy(s.uname, "Test Caller");
        strcpy(s.datadir, tree.data.c_str());
        strcpy(s.ctrldir, tree.ctrl.c_str());
        s.thisnode = 1;
        s.seclevel = 50;
        s.namelen = 25;
        termstate.curattr = 7;
    }
    void TearDown() override { fakeremove(); }

    void setnodes(const std::vector<NodeRecord> &r)
    {
        recs = r;
        tree.writenodes(recs);
        session.nodecount = static_cast<uint8_t>(recs.size());
        if (session.nodefile < 0) {
            ASSERT_GE(fakenodefile(tree.nodefile()), 0);
        }
    }

    // Runs the dialog with the keys given; every key must be taken and the
    // dialog must return by itself.
    std::string run(const std::string &keys)
    {
        fakeout();
        fakekeys(keys);
        int code = catchexit([] { nodemsgprompt(); });
        EXPECT_EQ(code, -1) << "the dialog ended the program";
        EXPECT_TRUE(fake.keys.empty()) << "keys left over";
        fake.keys.clear();
        return fakeout();
    }

    // What the user saw from the prompt on (the listing before it is the
    // active-node listing's own business).
    static std::string fromprompt(const std::string &out)
    {
        size_t at = out.find("\r\r\nNumber of node");
        return at == std::string::npos ? "(no prompt) " + out : out.substr(at);
    }

    std::string msg(int n) const { return readfile(tree.nodemsgfile(static_cast<unsigned>(n))); }

    std::set<std::string> msgfiles() const { return tree.nodemsgfiles(); }

    uint16_t flagsof(int n) const { return noderecof(readfile(tree.nodefile()), n).flags; }
};

const char *const notinuse2 = "\r\r\nNode 2 is not in use.\r\r\n";
const char *const yourself = "\r\r\nThere's no need to send a message to yourself.\r\r\n";

// One node: node 2 as each case has it, node 3 on line so that there is
// always someone to list. The user types the node's number and "Hi there".
TEST_F(NodeMsgPromptTest, WhoReceivesOneNode)
{
    struct Case {
        const char *name;
        uint8_t status;
        uint16_t flags;
        bool sysop;
        const char *key;      // the node number typed
        const char *refusal;  // what the user sees after the echo, or null when sent
        bool marked;          // NF_NODEMSG set on the receiving node
    };
    const Case cases[] = {
        {"on line, user", NS_ONLINE, 0, false, "2", nullptr, true},
        {"on line, sysop", NS_ONLINE, 0, true, "2", nullptr, true},
        {"hidden, user", NS_HIDDEN, 0, false, "2", notinuse2, false},
        {"hidden, sysop", NS_HIDDEN, 0, true, "2", nullptr, true},
        {"waiting for a call, user", NS_WAITCALL, 0, false, "2", notinuse2, false},
        {"waiting for a call, sysop", NS_WAITCALL, 0, true, "2", nullptr, false},
        {"offline, user", NS_OFFLINE, 0, false, "2", notinuse2, false},
        {"offline with don't-bug, sysop", NS_OFFLINE, NF_DONTBUG, true, "2", nullptr, false},
        {"own node, user", NS_ONLINE, 0, false, "1", yourself, false},
        {"own node, sysop", NS_ONLINE, 0, true, "1", yourself, false},
        {"don't bug, user", NS_ONLINE, NF_DONTBUG, false, "2", "\r\r\nDon't bug Second User.\r\r\n", false},
        {"don't bug, sysop", NS_ONLINE, NF_DONTBUG, true, "2", nullptr, true},
        {"don't bug anonymous, user", NS_ONLINE, NF_DONTBUG | NF_ANON, false, "2",
         "\r\r\nDon't bug UNKNOWN USER.\r\r\n", false},
        {"don't bug anonymous, sysop", NS_ONLINE, NF_DONTBUG | NF_ANON, true, "2", nullptr, true},
        {"don't bug hidden, sysop", NS_HIDDEN, NF_DONTBUG, true, "2", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove(tree.msgfile("N001.MSG").c_str());
        remove(tree.msgfile("N002.MSG").c_str());
        session.seclevel = c.sysop ? 90 : 89;
        session.lastnode = 0;
        setnodes({node(NS_ONLINE, 1), node(c.status, 2, c.flags), node(NS_ONLINE, 3)});
        // The sysop's listing shows a hidden node 2 first.
        int offered = (c.status == NS_ONLINE || (c.status == NS_HIDDEN && c.sysop)) ? 2 : 3;

        std::string out = run(c.refusal ? c.key : std::string(c.key) + "Hi there\r");

        std::string head = prompt(offered) + c.key + "\r\n";
        if (c.refusal) {
            EXPECT_EQ(fromprompt(out), head + c.refusal);
            EXPECT_EQ(msgfiles(), std::set<std::string>{});
        } else {
            EXPECT_EQ(fromprompt(out), head + "Message: Hi there\r\r\n");
            EXPECT_EQ(msg(2), onenode("Test Caller", "Hi there"));
            EXPECT_EQ(msgfiles(), std::set<std::string>{"N002.MSG"});
        }
        EXPECT_EQ(flagsof(2), c.flags | (c.marked ? NF_NODEMSG : 0));
        EXPECT_EQ(flagsof(3), 0);
        EXPECT_EQ(session.lastnode, c.key[0] - '0');
    }
}

// USER/NAME.DAT is the host's file, but any name in it reaches the caller's
// terminal: in the listing and in the refusal its control bytes are shown
// (ESC as ^[, BEL ^G, CR ^M), never sent.
TEST_F(NodeMsgPromptTest, ControlBytesInUserNamesAreShownNotSent)
{
    tree.writenames({"Test Caller", "\x1b]0;pwned\a\x1b[2J", "Third\rUser"});
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2, NF_DONTBUG), node(NS_ONLINE, 3)});
    EXPECT_EQ(run("2"),
              "\r\n"
              "Node  2: ^[]0;pwned^G^[[2J at external program menu locally (P)\r\n"
              "Node  3: Third^MUser at external program menu locally\r\n" +
                  prompt(2) + "2\r\n\r\r\nDon't bug ^[]0;pwned^G^[[2J.\r\r\n");
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
}

// All nodes, for a user and a sysop, against the same mix of nodes.
TEST_F(NodeMsgPromptTest, WhoReceivesAllNodes)
{
    const std::vector<NodeRecord> mix = {
        node(NS_ONLINE, 1),                        // 1, this node
        node(NS_ONLINE, 2),                        // 2
        node(NS_HIDDEN, 3),                        // 3
        node(NS_WAITCALL, 4),                      // 4
        node(NS_ONLINE, 5, NF_DONTBUG),            // 5
        node(NS_ONLINE, 2, NF_DONTBUG | NF_ANON),  // 6
        node(NS_HIDDEN, 3, NF_DONTBUG),            // 7
        node(NS_OFFLINE, 4),                       // 8
        node(NS_LOGONPROMPT, 0),                   // 9
    };
    struct Case {
        const char *name;
        uint8_t seclevel;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"user", 89, {"N002.MSG"}},
        {"sysop", 90, {"N002.MSG", "N003.MSG", "N005.MSG", "N006.MSG", "N007.MSG"}},
        {"level 200 counts as a user", 200, {"N002.MSG"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        emptydir(tree.data + "MSGS");
        session.seclevel = c.seclevel;
        session.lastnode = 0;
        setnodes(mix);

        std::string out = run("aTo all\r");

        EXPECT_EQ(fromprompt(out), prompt(2) + "A\r\nMessage: To all\r\r\n");
        EXPECT_EQ(msgfiles(), c.files);
        for (const auto &f : c.files)
            EXPECT_EQ(readfile(tree.msgfile(f)), allnodes("Test Caller", "To all")) << f;
        for (int n = 1; n <= 9; n++) {
            char name[16];
            snprintf(name, sizeof name, "N%3.3d.MSG", n);
            bool inuse = mix[n - 1].status == NS_ONLINE || mix[n - 1].status == NS_HIDDEN;
            uint16_t want = mix[n - 1].flags | (c.files.count(name) && inuse ? NF_NODEMSG : 0);
            EXPECT_EQ(flagsof(n), want) << n;
        }
        EXPECT_EQ(session.lastnode, 2);
    }
}

TEST_F(NodeMsgPromptTest, AnonymousSenderIsUnknownUser)
{
    setnodes({node(NS_ONLINE, 1, NF_ANON), node(NS_ONLINE, 2), node(NS_ONLINE, 3)});

    run("2Psst\r");
    run("AEveryone\r");

    EXPECT_EQ(msg(2), onenode("UNKNOWN USER", "Psst") + allnodes("UNKNOWN USER", "Everyone"));
    EXPECT_EQ(msg(3), allnodes("UNKNOWN USER", "Everyone"));
    EXPECT_EQ(msgfiles(), (std::set<std::string>{"N002.MSG", "N003.MSG"}));
}

TEST_F(NodeMsgPromptTest, NoOtherActiveNodeEndsBeforeThePrompt)
{
    setnodes({node(NS_ONLINE, 1), node(NS_WAITCALL, 2), node(NS_HIDDEN, 3)});
    fakekeys("2");

    EXPECT_EQ(catchexit([] { nodemsgprompt(); }), -1);

    EXPECT_EQ(fakeout(), "\r\nNo other active nodes.\r\r\n");
    EXPECT_EQ(fake.keys.size(), 1u);  // no key was asked for
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
    EXPECT_EQ(session.lastnode, 0);
}

TEST_F(NodeMsgPromptTest, OwnRecordUnreadableEndsTheDialog)
{
    // Without this node's record the sender cannot be named rightly (an
    // anonymous user must not be shown by name), so nothing is asked or sent.
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});
    session.thisnode = 3;
    session.nodecount = 3;
    fakekeys("2");

    EXPECT_EQ(catchexit([] { nodemsgprompt(); }), -1);

    EXPECT_EQ(fakeout(), "\aError unlocking and reading NODE.DAB\r\r\n");
    EXPECT_EQ(fake.keys.size(), 1u);
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
}

TEST_F(NodeMsgPromptTest, EnterAloneSendsToTheDefault)
{
    setnodes({node(NS_ONLINE, 1), node(NS_WAITCALL, 2), node(NS_ONLINE, 3), node(NS_ONLINE, 4)});

    std::string out = run("\rHello three\r");

    EXPECT_EQ(fromprompt(out), prompt(3) + "\r\nMessage: Hello three\r\r\n");
    EXPECT_EQ(msg(3), onenode("Test Caller", "Hello three"));
    EXPECT_EQ(msgfiles(), std::set<std::string>{"N003.MSG"});
    EXPECT_EQ(session.lastnode, 3);
}

TEST_F(NodeMsgPromptTest, RememberedNodeStaysWhileOnLine)
{
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2), node(NS_WAITCALL, 3), node(NS_ONLINE, 4)});
    session.lastnode = 4;

    std::string out = run("\rAgain\r");

    EXPECT_EQ(fromprompt(out), prompt(4) + "\r\nMessage: Again\r\r\n");
    EXPECT_EQ(msg(4), onenode("Test Caller", "Again"));
    EXPECT_EQ(session.lastnode, 4);
}

TEST_F(NodeMsgPromptTest, RememberedNodeGoneGivesTheFirstListed)
{
    for (uint8_t status : {NS_HIDDEN, NS_OFFLINE, NS_WAITCALL}) {
        SCOPED_TRACE(static_cast<int>(status));
        remove(tree.msgfile("N003.MSG").c_str());
        setnodes({node(NS_ONLINE, 1), node(NS_WAITCALL, 2), node(NS_ONLINE, 3), node(status, 4)});
        session.lastnode = 4;

        std::string out = run("\rHi\r");

        EXPECT_EQ(fromprompt(out), prompt(3) + "\r\nMessage: Hi\r\r\n");
        EXPECT_EQ(msg(3), onenode("Test Caller", "Hi"));
        EXPECT_EQ(msgfiles(), std::set<std::string>{"N003.MSG"});
        EXPECT_EQ(session.lastnode, 3);
    }
}

TEST_F(NodeMsgPromptTest, TypedNodeNotInUseBecomesLastnode)
{
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2), node(NS_ONLINE, 3), node(NS_WAITCALL, 4)});

    std::string out = run("4");

    EXPECT_EQ(fromprompt(out), prompt(2) + "4\r\n\r\r\nNode 4 is not in use.\r\r\n");
    EXPECT_EQ(session.lastnode, 4);

    // The next run drops it again before the listing.
    out = run("q");
    EXPECT_EQ(fromprompt(out), prompt(2) + "Q\r\n");
    EXPECT_EQ(session.lastnode, 2);
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
}

TEST_F(NodeMsgPromptTest, EmptyTextSendsNothing)
{
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});

    std::string one = run("2\r");
    std::string all = run("A\r");

    EXPECT_EQ(fromprompt(one), prompt(2) + "2\r\nMessage: \r\r\n");
    EXPECT_EQ(fromprompt(all), prompt(2) + "A\r\nMessage: \r\r\n");
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
    EXPECT_EQ(flagsof(2), 0);
}

TEST_F(NodeMsgPromptTest, QuitSendsNothing)
{
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});
    for (const char *key : {"Q", "q"}) {
        std::string out = run(key);
        EXPECT_EQ(fromprompt(out), prompt(2) + "Q\r\n") << key;
    }
    EXPECT_EQ(msgfiles(), std::set<std::string>{});
}

TEST_F(NodeMsgPromptTest, TextStartsEmptyWhateverWasCarriedOver)
{
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});
    strcpy(session.carryover, "left");

    run("2new\r");

    EXPECT_EQ(msg(2), onenode("Test Caller", "new"));
    EXPECT_EQ(session.carryover[0], '\0');
}

TEST_F(NodeMsgPromptTest, LongestLineAndName)
{
    // A 25-character name and a 70-character line fit the message whole; a
    // 71st character is not taken.
    strcpy(session.uname, "Abcdefghijklmnopqrstuvwxy");
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});
    std::string line(70, 'x');

    run("2" + line + "z\r");

    EXPECT_EQ(msg(2), onenode("Abcdefghijklmnopqrstuvwxy", line));
}

}  // namespace

namespace {

// In the message field on a colour terminal, 200 cursor moves (Left and
// Right in turn, 600 bytes: the line buffer started over) and then Ctrl-U:
// after the listing the prompt and the field come back as they stood, the
// cursor after "abc", and nothing but whole sequences reaches the terminal.
TEST_F(NodeMsgPromptTest, NodeListInTheMessageFieldDrawsTheFieldAgain)
{
    session.termflags = TERM_ANSI | TERM_COLOR;
    setnodes({node(NS_ONLINE, 1), node(NS_ONLINE, 2)});
    std::string keys = "2abc";
    std::string moves;
    for (int i = 0; i < 100; i++) {
        keys += "\x1d\x06";
        moves += "\x1b[D\x1b[C";
    }
    std::string out = run(keys + "\x15" + "d\r");

    const std::string field = "\x1b[33m\x1b[1mMessage: \x1b[37m\x1b[44m" + std::string(70, ' ') + "\x1b[70D";
    size_t at = out.find(field + "abc" + moves + "\r\n");
    ASSERT_NE(at, std::string::npos) << out;
    // The listing (it ends in green), then the frame's line feed; the line
    // began in attribute 7, then the prompt in 0x0E and the field in 0x1F.
    const std::string redraw = "\x1b[0m\x1b[1m\x1b[33mMessage: \x1b[37m\x1b[44mabc" + std::string(67, ' ') + "\x1b[67D";
    std::string after = out.substr(at + field.size() + 3 + moves.size());
    size_t listed = after.find("Node  2");
    ASSERT_NE(listed, std::string::npos) << after;
    size_t back = after.find("\r\n" + redraw, listed);
    ASSERT_NE(back, std::string::npos) << after;
    EXPECT_EQ(after.substr(back), "\r\n" + redraw + "d\x1b[0m\r\r\n");
    EXPECT_TRUE(kitsequences(out));
    EXPECT_EQ(msg(2), onenode("Test Caller", "abcd"));
}

}  // namespace
