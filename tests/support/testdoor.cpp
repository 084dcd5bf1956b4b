// The tests' own small door (what it does is in testdoor.h).
#include "tests/support/testdoor.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>

using namespace wendlow;

namespace {

// Either failure, a path that makepath refuses or an append that ends in something other than
// AP_DONE, is told to the caller, and the key loop goes on.
void appendlog()
{
    char path[PATHSIZE], line[64];
    int n = snprintf(line, sizeof line, "%s\r\n", session.uname);
    if (!makepath(path, sizeof path, "%sDOOR.LOG", session.datadir) ||
        nappend(path, line, static_cast<size_t>(n)) != AP_DONE)
        termputs("Can't write DOOR.LOG\n");
}

}  // namespace

void testdoorbody(int argc, char **argv)
{
    // A reference, not a copy: key W changes the session's screen size, and the line printed after
    // it must show the new values.
    const Session &s = session;
    if (argc > 1 && strcmp(argv[1], "wait") == 0) {
        char yn[] = "YN";
        keychoice(yn, 0);
        platexit(0);
    }
    // The cast shows the low byte of screenrows as signed: 24 prints as 24, but 255 prints as -1.
    termprintf("Test door: %s on node %u of %u, %d rows, args:", s.uname, s.thisnode, s.nodecount,
               static_cast<int8_t>(s.screenrows));
    for (int i = 1; i < argc; i++)
        termprintf(" %s", argv[i]);
    termputs("\n");
    for (;;) {
        char keys[] = "UNFRWQ123456789";
        termputs("Key: ");
        uint16_t k = keychoice(keys, 0);
        switch (k) {
        case 'U': usermsgsend(2, "\1h\1yFrom the test door\1n\r\n"); break;
        case 'N': nodemsgsend(2, "\1h\1cA node message\1n\r\n"); break;
        case 'F': appendlog(); break;
        case 'W':
            if (s.screencols == 0)
                termscreensize();
            else
                termscreenchanged();
            termprintf("Window: %ux%u\n", s.screencols, s.screenrows);
            break;
        // _exit runs no exit handlers, so conflush must come first.
        case 'R': conflush(); _exit(5);
        case 'Q': platexit(0);
        // The letters have their own cases above, so a digit lands here: '7' - '0' gives exit code
        // 7.
        default: platexit(k - '0');
        }
    }
}

void testdoormain(int argc, char **argv)
{
    doorstart(argc, argv, 1, nullptr);
    testdoorbody(argc, argv);
}
