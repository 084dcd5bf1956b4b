// The door on real terminals: build/wendlow in a tmux pane (a terminal on a
// pty, whose send-keys sends the key sequences a terminal sends for Home,
// End, Delete, Insert, the arrows and Backspace), and on a plain pipe where
// the test itself cuts a key sequence in two.
//
// Every tmux server runs on a socket of its own in the test's temporary
// directory, with no configuration but its own (no status line, the pane
// kept when the door ends), and is killed at the end; the tests are skipped
// where tmux is not installed. The pane is 80 columns by 24 rows, the
// caller's terminal ANSI in colour. The door waits at the "[Hit a key]"
// pause that ends a run without a request file; Ctrl-P there opens the node
// message dialog, whose message field is the line editor.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/door.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "app/request.h"
#include "tests/support/doortree.h"
#include "tests/support/programs.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

using Keys = std::vector<std::string>;

void sleepfor(double secs)
{
    struct timespec ts = {static_cast<time_t>(secs), static_cast<long>((secs - static_cast<time_t>(secs)) * 1e9)};
    nanosleep(&ts, nullptr);
}

// A record of tarvo.req, pending, with the requester's name; the rest empty.
std::string pendingrequest(const std::string &who)
{
    RequestRecord r{};
    r.reqstatus = RS_PENDING;
    auto field = [](uint8_t *f, const std::string &text) {
        f[0] = static_cast<uint8_t>(text.size());
        memcpy(f + 1, text.data(), text.size());
    };
    field(r.reqtag, "01/02/27");
    field(r.requester, who);
    field(r.reqplace, "FILE.ZIP");
    return std::string(reinterpret_cast<const char *>(&r), sizeof r);
}

NodeRecord online(uint16_t user)
{
    NodeRecord r{};
    r.status = NS_ONLINE;
    r.activity = NA_MAINMENU;
    r.user = user;
    return r;
}

int servers = 0;  // a socket for each: a killed server may not be gone yet

// The door in a tmux pane of its own server, started by a shell that leaves
// the door's exit status in a file when it ends.
struct TmuxDoor {
    std::string sock, conf, statusfile, target = "door";
    bool started = false;

    // charset: the door's WENDLOW_CHARSET, or none.
    TmuxDoor(const BbsTree &tree, const std::vector<std::string> &args = {"9"}, const std::string &charset = "")
        : sock(tree.dir / ("tmux" + std::to_string(++servers) + ".sock")), conf(tree.dir / "tmux.conf"),
          statusfile(tree.dir / ("status" + std::to_string(servers)))
    {
        writefile(conf, "set -g status off\nset -g remain-on-exit on\nset -g history-limit 5000\n");
        std::string cmd = "env -u WENDLOW_CHARSET SBBSNODE=" + shellquoted(tree.node);
        if (!charset.empty())
            cmd += " WENDLOW_CHARSET=" + shellquoted(charset);
        cmd += " " + shellquoted(doorpath());
        for (const auto &a : args)
            cmd += " " + shellquoted(a);
        cmd += "; echo $? >" + shellquoted(statusfile + ".new") + " && mv " + shellquoted(statusfile + ".new") + " " +
               shellquoted(statusfile);
        int status = -1;
        tmux({"new-session", "-d", "-s", target, "-x", "80", "-y", "24", "-c", tree.node, cmd}, &status);
        started = status == 0;
    }
    ~TmuxDoor()
    {
        if (started)
            tmux({"kill-server"});
    }
    TmuxDoor(const TmuxDoor &) = delete;
    TmuxDoor &operator=(const TmuxDoor &) = delete;

    std::string tmux(std::vector<std::string> args, int *status = nullptr) const
    {
        args.insert(args.begin(), {"tmux", "-S", sock, "-f", conf});
        return runprogram(args, status);
    }
    // One send-keys: key names (Home, Left, C-u), or "-l" and text, or "-H"
    // and bytes in hex.
    void send(const Keys &keys) const
    {
        Keys args = {"send-keys", "-t", target};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }
    void type(const std::string &text) const { send({"-l", text}); }
    // The screen's lines (with the history above it, and with attributes as
    // escape sequences, when asked).
    std::string screen(bool history = false, bool attrs = false) const
    {
        Keys args = {"capture-pane", "-p", "-t", target};
        if (history)
            args.insert(args.end(), {"-S", "-"});
        if (attrs)
            args.push_back("-e");
        return tmux(args);
    }
    std::string show(const std::string &format) const
    {
        std::string s = tmux({"display-message", "-p", "-t", target, format});
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    int number(const std::string &format) const
    {
        std::string s = show(format);
        return s.empty() || s.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stoi(s);
    }
    int cursorx() const { return number("#{cursor_x}"); }
    int cursory() const { return number("#{cursor_y}"); }
    // Line y of the screen (0 at the top), with its attributes as escape
    // sequences when asked (from the normal attribute at its start, whatever
    // the line above it ends in).
    std::string line(int y, bool attrs = false) const
    {
        Keys args = {"capture-pane", "-p", "-t", target, "-S", std::to_string(y), "-E", std::to_string(y)};
        if (attrs)
            args.push_back("-e");
        std::string s = tmux(args);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // Polls until fn holds or the timeout passes.
    static bool until(const std::function<bool()> &fn, double timeout = 10)
    {
        double end = nowsecs() + timeout;
        for (;;) {
            if (fn())
                return true;
            if (nowsecs() > end)
                return false;
            sleepfor(0.02);
        }
    }
    bool waitfor(const std::string &text, double timeout = 10) const
    {
        return until([&] { return screen(true).find(text) != std::string::npos; }, timeout);
    }
    // Waits for the door to end; its exit status as the shell gives it (128
    // and the signal when a signal ended it), or -1. The status comes from
    // the file rather than from tmux, which may reap a pane's process only a
    // good while after its end.
    int wait(double timeout = 10) const
    {
        if (!until([&] { return exists(statusfile); }, timeout))
            return -1;
        return std::stoi(readfile(statusfile));
    }
};

// The message that node 1's caller leaves for node 2, as its file holds it.
std::string nodemessage(const std::string &text)
{
    return wendlow::testing::nodemessage(1, "Test Caller", text);
}

const std::string PAUSE = "[Hit a key]";
// As the screen shows them: capture-pane leaves out the spaces at the end of
// a line.
const std::string NODEPROMPT = "Number of node to send message to, All, or Quit [2]:";
const std::string FIELD = "Message:";

struct TerminalE2E : ::testing::Test {
    DoorTree tree;
    void SetUp() override
    {
        if (!havetmux())
            GTEST_SKIP() << "tmux is not installed";
        tree.xtrn.term = "Y";
        tree.xtrn.screenrows = 24;
        tree.writextrn();
        tree.writenodes({online(1), online(2), online(3), NodeRecord{}});
        remove((tree.node + "tarvo.req").c_str());
    }

    // Ctrl-P at the pause and node 2 chosen: the door waits in the message
    // field.
    void tofield(const TmuxDoor &door)
    {
        ASSERT_TRUE(door.started);
        ASSERT_TRUE(door.waitfor(PAUSE)) << door.screen();
        door.send({"C-p"});
        ASSERT_TRUE(door.waitfor(NODEPROMPT)) << door.screen();
        door.type("2");
        ASSERT_TRUE(door.waitfor(FIELD)) << door.screen();
    }

    // Ends the field with Enter, waits for the message file of node 2 and
    // the pause again, ends the pause and the door; the file's text.
    std::string sendandend(const TmuxDoor &door)
    {
        std::string file = tree.msgfile("N002.MSG");
        door.send({"Enter"});
        EXPECT_TRUE(TmuxDoor::until([&] { return exists(file) && !readfile(file).empty(); })) << door.screen();
        EXPECT_TRUE(TmuxDoor::until([&] { return door.line(door.cursory()).rfind(PAUSE, 0) == 0; })) << door.screen();
        door.type("x");
        EXPECT_EQ(door.wait(), 0) << door.screen(true);
        return exists(file) ? readfile(file) : "";
    }

    // The message that the keys, sent one send-keys at a time in the message
    // field, leave for node 2.
    std::string field(const std::vector<Keys> &keys)
    {
        TmuxDoor door(tree);
        tofield(door);
        if (HasFatalFailure())
            return "";
        for (const auto &k : keys)
            door.send(k);
        std::string msg = sendandend(door);
        remove(tree.msgfile("N002.MSG").c_str());
        return msg;
    }
};

const Keys ABC = {"-l", "abc"};
const Keys X = {"-l", "X"};

// The editing keys of a real terminal in the message field.
TEST_F(TerminalE2E, EditingKeysInTheMessageField)
{
    const struct {
        const char *name;
        std::vector<Keys> keys;
        std::string text;
    } cases[] = {
        {"Home", {ABC, {"Home"}, X}, "Xbc"},
        {"End", {ABC, {"Left", "Left", "End"}, X}, "abcX"},
        {"Delete", {ABC, {"Left", "Left", "DC"}}, "ac"},
        {"Insert", {ABC, {"Home", "IC"}, X}, "Xabc"},
        {"Left and Right", {ABC, {"Left", "Left", "Right"}, X}, "abX"},
        {"Backspace (0x7F) at the end", {{"-l", "hello"}, {"BSpace", "BSpace"}}, "hel"},
        {"Backspace inside the text deletes at the cursor", {ABC, {"Left", "BSpace"}}, "ab"},
        {"Up types nothing", {ABC, {"Left", "Up"}, X}, "abX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field(c.keys), nodemessage(c.text));
    }
}

// Every End form, sent as its bytes: after two Lefts it puts the cursor at
// the end of the text.
TEST_F(TerminalE2E, EveryEndFormInTheMessageField)
{
    const Keys ends[] = {
        {"-H", "1b", "5b", "46"},        // CSI F
        {"-H", "1b", "4f", "46"},        // SS3 F
        {"-H", "1b", "5b", "34", "7e"},  // CSI 4 ~
        {"-H", "1b", "5b", "38", "7e"},  // CSI 8 ~
        {"-H", "1b", "5b", "4b"},        // CSI K, ANSI-BBS
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(::testing::PrintToString(e));
        EXPECT_EQ(field({ABC, {"Left", "Left"}, e, X}), nodemessage("abcX"));
    }
}

// Function keys, page keys, modified keys, terminal replies, paste markers
// and mouse reports type nothing; the text between paste markers stays.
TEST_F(TerminalE2E, KeysThatTypeNothing)
{
    std::vector<Keys> keys = {
        {"-l", "ab"},
        {"F1", "F5", "F12", "PPage", "NPage", "C-Left", "S-F5", "M-Up", "C-DC", "BTab"},
        {"-H", "1b", "5b", "3f", "36", "34", "3b", "31", "3b", "32", "63"},                          // CSI ? 64;1;2 c
        {"-H", "1b", "5b", "3e", "30", "3b", "31", "30", "63"},                                      // CSI > 0;10 c
        {"-H", "1b", "5b", "32", "30", "30", "7e", "68", "69", "1b", "5b", "32", "30", "31", "7e"},  // paste "hi"
        {"-H", "1b", "5b", "4d", "20", "21", "21"},                          // CSI M and three bytes
        {"-H", "1b", "5b", "3c", "30", "3b", "31", "30", "3b", "35", "4d"},  // CSI < 0;10;5 M
        {"-l", "c"},
    };
    EXPECT_EQ(field(keys), nodemessage("abhic"));
}

// At the node prompt Up is 0x1E, which chooses nothing (a decoded Escape,
// [ and A would choose all nodes); Down is Enter, which takes the node
// offered.
TEST_F(TerminalE2E, UpChoosesNothingDownIsEnterAtTheNodePrompt)
{
    TmuxDoor door(tree);
    ASSERT_TRUE(door.started);
    ASSERT_TRUE(door.waitfor(PAUSE)) << door.screen();
    door.send({"C-p"});
    ASSERT_TRUE(door.waitfor(NODEPROMPT)) << door.screen();
    door.send({"Up"});
    door.send({"Down"});
    ASSERT_TRUE(door.waitfor(FIELD)) << door.screen();
    std::string screen = door.screen(true);
    EXPECT_NE(screen.find(NODEPROMPT + "\n"), std::string::npos) << screen;
    door.type("hi");
    EXPECT_EQ(sendandend(door), nodemessage("hi"));
    EXPECT_EQ(tree.nodemsgfiles(), std::set<std::string>{"N002.MSG"});
}

// One arrow at a page pause ends that pause and no other. A three-row
// screen pauses after the banner's first line and then after every two
// lines. Ctrl-U, sent right after the arrow, lists the nodes at the next
// pause, and on this screen the listing pauses at once, before its first
// line: when that second prompt shows, the banner's last line has come and
// no request line yet (three keys would have ended two more pauses first).
TEST_F(TerminalE2E, ArrowEndsExactlyOnePagePause)
{
    std::string req;
    for (int i = 1; i <= 9; i++)
        req += pendingrequest("Requester " + std::to_string(i));
    writefile(tree.node + "tarvo.req", req);
    tree.xtrn.screenrows = 3;
    tree.writextrn();
    TmuxDoor door(tree);
    ASSERT_TRUE(door.started);
    ASSERT_TRUE(door.waitfor(PAUSE)) << door.screen();
    door.send({"Right"});
    door.send({"C-u"});
    auto prompts = [&door] {
        std::string s = door.screen(true);
        size_t n = 0;
        for (size_t at = s.find(PAUSE); at != std::string::npos; at = s.find(PAUSE, at + 1))
            n++;
        return n;
    };
    ASSERT_TRUE(TmuxDoor::until([&] { return prompts() == 2; })) << door.screen(true);
    std::string screen = door.screen(true);
    EXPECT_NE(screen.find("Free software"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Requester"), std::string::npos) << screen;
    door.type(std::string(30, 'x'));
    EXPECT_EQ(door.wait(), 1) << door.screen(true);
    EXPECT_NE(door.screen(true).find("Requester 9 requested a file"), std::string::npos);
}

// A redraw after many cursor moves: 200 of them (more bytes than the output
// line's buffer holds), then a Backspace (0x08, Ctrl-H) inside the text,
// which takes back the last byte of the cursor move before it from that
// buffer, then Ctrl-U. After the listing the field's line is drawn again as
// it stood, prompt, text, colours and cursor column; every sequence that
// reaches the terminal is whole and one the kit sends; and the editor goes
// on where it was.
TEST_F(TerminalE2E, RedrawAfterCursorMovesShowsTheFieldAsItStood)
{
    TmuxDoor door(tree);
    tofield(door);
    if (HasFatalFailure())
        return;
    door.type("hello world");
    for (int i = 0; i < 10; i++) {
        Keys moves;
        for (int j = 0; j < 10; j++)
            moves.insert(moves.end(), {"Left", "Right"});
        door.send(moves);
    }
    door.send({"Left", "Left", "Left", "C-h"});
    int column = static_cast<int>(strlen("Message: hello w"));
    ASSERT_TRUE(TmuxDoor::until([&] { return door.cursorx() == column; })) << door.cursorx();
    std::string before = door.line(door.cursory(), true);
    EXPECT_NE(before.find("Message: "), std::string::npos) << before;
    EXPECT_NE(before.find("hello wrld"), std::string::npos) << before;

    std::string raw = tree.dir / "raw.out";
    door.tmux({"pipe-pane", "-t", door.target, "cat >> " + shellquoted(raw)});
    door.send({"C-u"});
    ASSERT_TRUE(door.waitfor("Node  3:")) << door.screen(true);
    auto redrawn = [&] { return door.line(door.cursory(), true); };
    ASSERT_TRUE(TmuxDoor::until([&] { return door.cursorx() == column && redrawn() == before; }))
        << "before: " << ::testing::PrintToString(before) << "\nafter:  " << ::testing::PrintToString(redrawn())
        << "\ncolumn " << door.cursorx() << "\n"
        << door.screen(true);
    door.tmux({"pipe-pane", "-t", door.target});
    std::string out = readfile(raw);
    EXPECT_NE(out.find("Node  3:"), std::string::npos) << out;
    EXPECT_TRUE(kitsequences(out)) << ::testing::PrintToString(out);

    door.type("X");
    EXPECT_EQ(sendandend(door), nodemessage("hello wXld"));
}

// auto in tmux, a UTF-8 terminal that answers cursor reports: the door takes
// it for UTF-8 and erases its probe; a name in PC characters shows as it
// looks, and what the caller types is stored in PC characters.
TEST_F(TerminalE2E, AutoTakesTmuxForUtf8)
{
    tree.writenames({"Test Caller", "J\x99RG", "Third User"});
    TmuxDoor door(tree, {"9"}, "auto");
    ASSERT_TRUE(door.started);
    ASSERT_TRUE(door.waitfor(PAUSE)) << door.screen();
    EXPECT_EQ(door.line(0), "");  // where the probe stood
    door.send({"C-p"});
    ASSERT_TRUE(door.waitfor(NODEPROMPT)) << door.screen();
    std::string screen = door.screen(true);
    EXPECT_NE(screen.find("JÖRG"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("J\xC3\xA9"), std::string::npos) << screen;
    door.type("2");
    ASSERT_TRUE(door.waitfor(FIELD)) << door.screen();
    door.type("café €!");
    ASSERT_TRUE(door.waitfor(FIELD + " café ?!")) << door.screen();
    EXPECT_EQ(sendandend(door), nodemessage("caf\x82 ?!"));
}

// A clear screen puts the cursor home: in tmux, which leaves the cursor
// where it was on ESC [ 2 J alone, the text after a Ctrl-A L (here in a
// requester's name, which the scan line shows with its codes) begins on the
// top row. On a six-row screen the banner and the first request line come
// to four lines; the clear starts the count again, and the door pauses five
// lines after it, so that the screen is looked at while the door still runs.
TEST_F(TerminalE2E, TextAfterAClearScreenStandsOnTheTopRow)
{
    std::string req = pendingrequest("\1LTop");
    for (int i = 2; i <= 6; i++)
        req += pendingrequest("R" + std::to_string(i));
    writefile(tree.node + "tarvo.req", req);
    tree.xtrn.screenrows = 6;
    tree.writextrn();
    TmuxDoor door(tree);
    ASSERT_TRUE(door.started);
    ASSERT_TRUE(door.waitfor(PAUSE)) << door.screen();
    EXPECT_EQ(door.line(0), "Top requested a file on FILE.ZIP on 01/02/27.") << door.screen();
    EXPECT_EQ(door.line(4), "R5 requested a file on FILE.ZIP on 01/02/27.") << door.screen();
    EXPECT_EQ(door.line(5), PAUSE) << door.screen();
    door.type("x");
    EXPECT_EQ(door.wait(), 1) << door.screen(true);
}

// ---- On a plain pipe ------------------------------------------------------------

struct PipeE2E : ::testing::Test {
    DoorTree tree;
    void SetUp() override
    {
        tree.xtrn.term = "Y";
        tree.writextrn();
        tree.writenodes({online(1), online(2), NodeRecord{}, NodeRecord{}});
        remove((tree.node + "tarvo.req").c_str());
    }
    std::unique_ptr<DoorProcess> start(int comport = 0, const std::string &charset = "")
    {
        tree.xtrn.comport = comport;
        tree.writextrn();
        DoorOptions opt = dooroptions();
        opt.args = {"9"};
        opt.closeinput = false;
        if (!charset.empty())
            opt.env = {{"WENDLOW_CHARSET", charset}};
        auto door = std::make_unique<DoorProcess>(tree, opt);
        EXPECT_TRUE(door->waitfor("[Hit a key] ")) << door->out;
        return door;
    }
};

std::string erase12()
{
    std::string s;
    for (int i = 0; i < 12; i++)
        s += "\b \b";
    return s;
}

// Home (Escape [ 1 ~) written in two pieces is one key: the second comes
// once the door has read the first (its echo of "abc" shows), well within
// the 250 ms a sequence may take.
TEST_F(PipeE2E, SequenceSplitAcrossTwoWritesIsOneKey)
{
    auto door = start();
    door->send("\x10");
    ASSERT_TRUE(door->waitfor("uit [2]: ")) << door->out;
    door->send("2");
    ASSERT_TRUE(door->waitfor("Message: ")) << door->out;
    size_t field = door->out.size();
    door->send("abc\x1b[");
    ASSERT_TRUE(door->waitfor("abc", 10, field)) << door->out;
    door->send("1~X\r");
    std::string file = tree.msgfile("N002.MSG");
    EXPECT_TRUE(TmuxDoor::until([&] { return exists(file) && !readfile(file).empty(); })) << door->out;
    door->send("x");
    EXPECT_EQ(door->wait(), 0) << door->out;
    EXPECT_EQ(readfile(file), nodemessage("Xbc"));
}

// The rest of a key sequence that comes more than 250 ms after its Escape is
// no longer that key: the Escape is the Escape key and the rest keys of
// their own, which the message field's own Escape handling then reads. It
// swallows [ and digits, so of a Delete only the ~ is typed; it takes [ A
// whole, and [ D still moves the cursor left (the X then overwrites the c).
TEST_F(PipeE2E, RestOfASequenceThatComesLateInTheMessageField)
{
    const struct {
        const char *name;
        std::string late;  // 400 ms after "abc" and Escape
        std::string text;
    } cases[] = {
        {"Delete", "[3~", "abc~"},
        {"Up", "[Ax", "abcx"},
        {"Left", "[DX", "abX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = tree.msgfile("N002.MSG");
        remove(file.c_str());
        auto door = start();
        door->send("\x10");
        ASSERT_TRUE(door->waitfor("uit [2]: ")) << door->out;
        door->send("2");
        ASSERT_TRUE(door->waitfor("Message: ")) << door->out;
        // The 400 ms count from the door's read of the Escape, which came
        // in one write with "abc": its echo shows the door has both.
        size_t field = door->out.size();
        door->send("abc\x1b");
        ASSERT_TRUE(door->waitfor("abc", 10, field)) << door->out;
        sleepfor(0.4);
        door->send(c.late + "\r");
        EXPECT_TRUE(TmuxDoor::until([&] { return exists(file) && !readfile(file).empty(); })) << door->out;
        door->send("x");
        EXPECT_EQ(door->wait(), 0) << door->out;
        EXPECT_EQ(readfile(file), nodemessage(c.text));
    }
}

// A lone Escape at the pause is the Escape key once 250 ms have passed with
// no byte after it: the pause ends although standard input stays open.
TEST_F(PipeE2E, LoneEscapeEndsThePauseAfter250ms)
{
    auto door = start();
    double sent = nowsecs();
    door->send("\x1b");
    ASSERT_TRUE(door->waitfor("[Hit a key] " + erase12(), 5)) << door->out;
    EXPECT_GE(nowsecs() - sent, 0.25);
    EXPECT_EQ(door->wait(), 0) << door->out;
}

// In a remote session an Escape just before the end of input is still the
// key that ends the pause (the prompt is erased); the end alone ends the
// wait silently.
TEST_F(PipeE2E, EscapeBeforeTheEndOfInputIsStillAKey)
{
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape, then the end" : "the end alone");
        auto door = start(1);
        if (escape)
            door->send("\x1b");
        door->closeinput();
        EXPECT_EQ(door->wait(), 0) << door->out;
        EXPECT_EQ(door->out.find(erase12()) != std::string::npos, escape) << door->out;
    }
}

// A caller whose terminal speaks UTF-8 types in the message field of
// Ctrl-P: each character is one PC character there, echoed in UTF-8 and
// stored in the PC set; one the set lacks is '?'; Backspace takes back a
// whole character; a character split across two writes is still one.
TEST_F(PipeE2E, Utf8CallerTypesPcCharactersInTheMessageField)
{
    const struct {
        const char *name;
        std::string first;  // written first
        std::string shown;  // the field's text once the door has read it
        std::string rest;   // then written, when not empty
        std::string echo;   // the field's text on the screen
        std::string text;   // what the message holds
    } cases[] = {
        {"an accent and a sign the set lacks", "café €!", "café ?!", "", "café ?!", "caf\x82 ?!"},
        {"two Backspaces take back a character and a letter", "café\x7f\x7fx", "café\b \b\b \bx", "", "café\b \b\b \bx",
         "cax"},
        {"a character split across two writes", "caf\xC3", "caf", "\xA9", "café", "caf\x82"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = tree.msgfile("N002.MSG");
        remove(file.c_str());
        auto door = start(0, "utf-8");
        door->send("\x10");
        ASSERT_TRUE(door->waitfor("uit [2]: ")) << door->out;
        door->send("2");
        ASSERT_TRUE(door->waitfor("Message: ")) << door->out;
        size_t field = door->out.size();
        door->send(c.first);
        ASSERT_TRUE(door->waitfor(c.shown, 5, field)) << ::testing::PrintToString(door->out.substr(field));
        door->send(c.rest);
        ASSERT_TRUE(door->waitfor(c.echo, 5, field)) << ::testing::PrintToString(door->out.substr(field));
        door->send("\r");
        EXPECT_TRUE(TmuxDoor::until([&] { return exists(file) && !readfile(file).empty(); })) << door->out;
        door->send("x");
        EXPECT_EQ(door->wait(), 0) << door->out;
        EXPECT_EQ(readfile(file), nodemessage(c.text));
    }
}

}  // namespace
