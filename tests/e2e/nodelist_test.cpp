// Ctrl-U at the door's pause prompts: the listing, the redrawn prompt line and
// the nesting of listings at the automatic pause of a listing.
//
// A screen of 4 rows makes the banner pause after its third line, and every
// listing pause after each third line end.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>
#include "tests/support/doortree.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

NodeRecord on(uint16_t user, uint8_t activity, uint16_t speed = 0, uint16_t flags = 0, uint16_t aux = 0)
{
    return NodeRecord{NS_ONLINE, 0, activity, user, speed, flags, aux, 0};
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// Reads until the door has shown "[Hit a key] " n times (prompts and their
// redrawn lines alike).
bool waitprompts(DoorProcess &door, size_t n, double timeout = 20)
{
    double end = nowsecs() + timeout;
    for (;;) {
        if (count(door.out, "[Hit a key] ") >= n)
            return true;
        if (nowsecs() > end)
            return false;
        door.waitfor("\x01\x02", 0.05);
    }
}

// Sends each key once the door has shown one more prompt than before it.
void answer(DoorProcess &door, const std::string &keys)
{
    for (size_t i = 0; i < keys.size(); i++) {
        ASSERT_TRUE(waitprompts(door, i + 1)) << "prompt " << i + 1 << ", output so far:\n" << door.out;
        door.send(keys.substr(i, 1));
    }
}

// The banner up to its pause, on a colour ANSI terminal, and its rest.
const std::string banner =
    "\x1b[0m\r\n"
    "\x1b[33m\x1b[1mWendlow Version 1.00 18/Sept/1994\x1b[0m \x1b[31m\x1b[1m(XSDK v2.23)\x1b[0m\r\n"
    "\x1b[35m\x1b[1mInforms a user of pending file requests.\x1b[0m\r\n";
const std::string bannerend = "\x1b[35m\x1b[1mFree software; it comes with no warranty.\x1b[0m";

// The pause prompt in bright red, its erasure, and the return to the green
// of the status lines after it. A prompt drawn again after a hot key leaves
// the terminal in its bright red, so its erasure is followed by the full
// return to the attribute in force before the pause.
const std::string prompt = "\x1b[31m\x1b[1m[Hit a key] ";
const std::string erase = "\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b";
const std::string green = "\x1b[0m\x1b[32m";
// The node number in bright white, after bright red and after green.
const std::string fromred = "\x1b[37m";
const std::string fromgreen = "\x1b[1m\x1b[37m";

TEST(NodelistE2E, CtrlUAtThePause)
{
    DoorTree tree;
    tree.xtrn.screenrows = 4;
    tree.xtrn.prognames = {"Wendlow"};
    tree.writextrn();
    tree.writenodes({on(1, NA_EXTERNAL, 0, 0, 1), NodeRecord{}, on(2, NA_READMSGS, 33600, NF_USERMSG),
                     NodeRecord{NS_HIDDEN, 0, NA_SYSOPWORK, 3, 0, 0, 0, 0}});
    DoorProcess door(tree, dooroptions());
    // Ctrl-U at the banner's pause; a key at the listing's own pause; the
    // prompt line is drawn again and the next key ends the banner's pause.
    answer(door, "\x15  ");
    EXPECT_EQ(door.wait(), 1);
    EXPECT_EQ(door.out,
              banner + prompt + "\r\n\r\n" + fromred +
                  "Node  1: \x1b[0m\x1b[32m\x1b[1mTest Caller\x1b[0m\x1b[32m running Wendlow locally\r\n" + prompt +
                  erase + green + fromgreen +
                  "Node  3: \x1b[0m\x1b[32m\x1b[1mSecond User\x1b[0m\x1b[32m reading messages at 33600bps (M)\r\n"
                  "\r\n\x1b[0m" +
                  prompt + erase + "\x1b[0m" + bannerend);
}

std::string line(int n, const std::string &name)
{
    return "Node  " + std::to_string(n) + ": \x1b[0m\x1b[32m\x1b[1m" + name +
           "\x1b[0m\x1b[32m at main menu locally\r\n";
}

// A name in USER/NAME.DAT that would set the window's title and clear the
// screen shows as visible characters in the listing; its Ctrl-A code acts.
TEST(NodelistE2E, ControlBytesInANameAreShownNotSent)
{
    DoorTree tree;
    tree.xtrn.screenrows = 4;
    tree.xtrn.nodecount = 2;
    tree.writextrn();
    tree.writenames({"Test Caller", "\x1b]2;x\a\1r\x1b[2JEve"});
    tree.writenodes({on(1, NA_MAINMENU), on(2, NA_MAINMENU)});
    DoorProcess door(tree, dooroptions());
    answer(door, "\x15  ");
    EXPECT_EQ(door.wait(), 1);
    EXPECT_EQ(door.out, banner + prompt + "\r\n\r\n" + fromred + line(1, "Test Caller") + prompt + erase + green +
                            fromgreen + line(2, "^[]2;x^G\x1b[31m^[[2JEve") + "\r\n\x1b[0m" + prompt + erase +
                            "\x1b[0m" + bannerend);
}

TEST(NodelistE2E, CtrlUAtTheListingsPauseNests)
{
    DoorTree tree;
    tree.xtrn.screenrows = 4;
    tree.xtrn.nodecount = 6;
    tree.writextrn();
    tree.writenames({"Ada Quill", "Night Owl", "Sysop Sam", "Red Baron", "Tea Leaf", "Moon Pie"});
    tree.writenodes({on(1, NA_MAINMENU), on(2, NA_MAINMENU), on(3, NA_MAINMENU), on(4, NA_MAINMENU), on(5, NA_MAINMENU),
                     on(6, NA_MAINMENU)});
    DoorProcess door(tree, dooroptions());
    // P0 banner pause: Ctrl-U. P1 first pause of the listing: Ctrl-U again.
    // P2 to P4 pauses of the inner listing, the last one before its frame
    // redraws P1's line; P1 again, P5 and P6 of the outer listing; then the
    // redrawn banner prompt.
    answer(door, "\x15\x15       ");
    EXPECT_EQ(door.wait(), 1);
    const std::string firstpage = "\r\n\r\n" + fromred + line(1, "Ada Quill");
    const std::string rest = fromgreen + line(2, "Night Owl") + fromgreen + line(3, "Sysop Sam") + fromgreen +
                             line(4, "Red Baron") + prompt + erase + green + fromgreen + line(5, "Tea Leaf") +
                             fromgreen + line(6, "Moon Pie") + "\r\n" + prompt + erase + green;
    EXPECT_EQ(door.out,
              banner + prompt +                                // P0
                  firstpage + prompt +                         // P1
                  firstpage + prompt + erase + green + rest +  // P2, P3, P4
                  prompt +                                     // P1 drawn again
                  erase + green + rest +                       // P1, P5, P6
                  "\x1b[0m" + prompt +                         // P0 drawn again
                  erase + "\x1b[0m" + bannerend);
    EXPECT_EQ(count(door.out, "[Hit a key] "), 9u);
}

// Broken shared files: a NODE.DAB shorter than nodecount and an empty
// NAME.DAT. The unreadable nodes are reported and skipped.
TEST(NodelistE2E, BrokenFilesDoNotEndTheListing)
{
    DoorTree tree;
    tree.xtrn.screenrows = 4;
    tree.writextrn();
    tree.writenodes({on(1, NA_MAINMENU), on(2, NA_UPLOAD, 9600)});
    writefile(tree.data + "USER/NAME.DAT", "");
    DoorProcess door(tree, dooroptions());
    answer(door, "\x15   ");
    EXPECT_EQ(door.wait(), 1);
    EXPECT_EQ(door.out, banner + prompt + "\r\n\r\n" + fromred +
                            "Node  1: \x1b[0m\x1b[32m\x1b[1mUNKNOWN USER\x1b[0m\x1b[32m at main menu locally\r\n" +
                            prompt + erase + green + fromgreen +
                            "Node  2: \x1b[0m\x1b[32m\x1b[1mUNKNOWN USER\x1b[0m\x1b[32m uploading at 9600bps\r\n"
                            "\aError unlocking and reading NODE.DAB\r\r\n"
                            "\aError unlocking and reading NODE.DAB\r\r\n" +
                            prompt + erase + green + "\r\n\x1b[0m" + prompt + erase + "\x1b[0m" + bannerend);
}

}  // namespace
