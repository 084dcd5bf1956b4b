// The start of a door (doorstart) on the fake platform: the process readied
// first, SBBSNODE, the node directory's separator and length, the door's
// usage text, then the start-up over a real BBS tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

const std::string nosbbsnode = "\r\nSBBSNODE environment variable must be set\r\n";
const std::string toolong = "\r\nSBBSNODE is too long: the node directory holds at most 255 characters\r\n";
const std::string usagetext = "\r\nUsage: door <n>";

int usagecalls = 0;
void usage()
{
    usagecalls++;
    conprintf("\nUsage: door <n>");
}

struct Started {
    int code;
    std::string out;
    int usages;
    bool started;  // sessioninit ran: it installed the break handler
    std::string nodedir;
    std::vector<std::string> calls;  // the process start, environment reads and opens, in order
};

std::vector<std::string> calls;
const char *(*fakegetenv)(const char *) = nullptr;
int (*fakeopen)(const char *, unsigned) = nullptr;

void spystart()
{
    calls.push_back("start");
}

const char *spygetenv(const char *name)
{
    calls.push_back(std::string("getenv ") + name);
    return fakegetenv(name);
}

int spyopen(const char *path, unsigned flags)
{
    calls.push_back("open");
    return fakeopen(path, flags);
}

// doorstart with SBBSNODE set to node (unset without one) and argc
// arguments, the program name among them.
Started start(const std::optional<std::string> &node, int argc, void (*usagefn)(void) = usage)
{
    fakeinstall();
    calls.clear();
    fakegetenv = platform->getenv;
    fakeopen = platform->open;
    platform->start = spystart;
    platform->getenv = spygetenv;
    platform->open = spyopen;
    if (node)
        fake.env["SBBSNODE"] = *node;
    usagecalls = 0;
    std::string prog = "door", arg = "1";
    char *argv[] = {&prog[0], &arg[0], nullptr};
    Started r;
    r.code = catchexit([&] { doorstart(argc, argv, 2, usagefn); });
    r.out = fakeout();
    r.usages = usagecalls;
    r.started = fake.consolebreak != nullptr;
    r.nodedir = session.nodedir;
    r.calls = calls;
    if (session.nodefile > 2)
        platform->close(session.nodefile);
    fakeremove();
    return r;
}

// Every path that ends the run before the session is ready: its bytes, its
// exit code, whether the usage text came, and the node directory taken.
TEST(DoorStart, EndsBeforeTheSession)
{
    TempDir dir;
    // A node directory without XTRN.DAT, and values of the longest node
    // directory and one beyond; none of them exists.
    const std::string empty = dir / "empty";
    const std::string d254 = "/" + std::string(253, 'n');
    const std::string d255sep = "/" + std::string(253, 'n') + "\\";
    const std::string d255 = "/" + std::string(254, 'n');
    const std::string d256sep = "/" + std::string(254, 'n') + "/";
    struct Case {
        const char *name;
        std::optional<std::string> node;
        int argc;
        std::string out;
        int code;
        bool usage;
        std::string nodedir;
    } cases[] = {
        {"no SBBSNODE", std::nullopt, 2, nosbbsnode, 0, false, ""},
        {"neither", std::nullopt, 1, nosbbsnode, 0, false, ""},
        {"no argument", empty + "/", 1, usagetext, 0, true, empty + "/"},
        {"no argument, empty SBBSNODE", "", 1, usagetext, 0, true, "\\"},
        {"without separator", empty, 2, "Can't open " + empty + "\\XTRN.DAT\r\n", 1, false, empty + "\\"},
        {"with backslash", empty + "\\", 2, "Can't open " + empty + "\\XTRN.DAT\r\n", 1, false, empty + "\\"},
        {"with slash", empty + "/", 2, "Can't open " + empty + "/XTRN.DAT\r\n", 1, false, empty + "/"},
        {"empty SBBSNODE", "", 2, "Can't open \\XTRN.DAT\r\n", 1, false, "\\"},
        {"254 characters", d254, 2, "Can't open " + d254 + "\\XTRN.DAT\r\n", 1, false, d254 + "\\"},
        {"255 with separator", d255sep, 2, "Can't open " + d255sep + "XTRN.DAT\r\n", 1, false, d255sep},
        {"255 without separator", d255, 2, toolong, 1, false, ""},
        {"256 with separator", d256sep, 2, toolong, 1, false, ""},
        {"1000 characters", std::string(1000, 'x'), 2, toolong, 1, false, ""},
        {"too long and no argument", std::string(1000, 'x'), 1, toolong, 1, false, ""},
    };
    for (const auto &c : cases) {
        Started r = start(c.node, c.argc);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.usages, c.usage ? 1 : 0) << c.name;
        EXPECT_EQ(r.nodedir, c.nodedir) << c.name;
        // The start-up runs only once SBBSNODE and the arguments are right.
        EXPECT_EQ(r.started, c.code == 1 && c.out != toolong) << c.name;
        // The process is readied once, first, whichever way the run ends:
        // before SBBSNODE is read, so before any file is opened.
        ASSERT_GE(r.calls.size(), 2u) << c.name;
        EXPECT_EQ(r.calls[0], "start") << c.name;
        EXPECT_EQ(r.calls[1], "getenv SBBSNODE") << c.name;
        EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "start"), 1) << c.name;
    }
}

// A door without a usage text of its own ends as quietly.
TEST(DoorStart, NoUsageText)
{
    TempDir dir;
    Started r = start(dir.path + "/", 1, nullptr);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "getenv SBBSNODE"}));
}

// With SBBSNODE and the arguments right, it returns with the session ready:
// the drop file loaded, NODE.DAB open, the name length probed, the kit's hot
// keys in the table, and nothing shown but the start-up's attribute.
TEST(DoorStart, ReturnsWithTheSessionReady)
{
    DoorTree tree;
    tree.xtrn.thisnode = 3;
    tree.writextrn();
    fakeinstall();
    hotkeyclear();
    fake.env["SBBSNODE"] = tree.node.substr(0, tree.node.size() - 1);
    const char *argv[] = {"door", "1", "x", nullptr};  // only read: literals will do
    EXPECT_EQ(catchexit([&] { doorstart(3, argv, 2, usage); }), -1);
    EXPECT_EQ(fake.starts, 1);  // the fake's start: nothing of the test process changed
    EXPECT_EQ(fakeout(), "\x1b[0m");
    EXPECT_EQ(std::string(session.nodedir), tree.node.substr(0, tree.node.size() - 1) + "\\");
    EXPECT_STREQ(session.uname, "Test Caller");
    EXPECT_EQ(session.thisnode, 3);
    EXPECT_EQ(std::string(session.ctrldir), tree.ctrl);
    EXPECT_GT(session.nodefile, 2);
    EXPECT_EQ(session.namelen, 25);
    EXPECT_EQ(fake.consolebreak, breakhandler);
    EXPECT_NE(hotkeyfind(HK_NODELIST), nullptr);
    EXPECT_NE(hotkeyfind(HK_NODEMSG), nullptr);
    platform->close(session.nodefile);
    fakeremove();
}

}  // namespace
