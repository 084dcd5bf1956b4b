// A door's tests on the installed kit and test harness alone, without a test
// framework: the door's code on the fake platform over a BBS tree, what it
// left read back, its session started from the tree and what the caller
// sees on the screen, and the installed door run as a process. Each check
// prints its name and "ok"; the first that fails prints what it got and ends
// the program with exit code 1.
//
//   harness <door>    the door's program, for the process run
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <wendlow/kit.h>
#include <wendlow/testing/testing.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

void check(const char *what, bool ok, const std::string &got)
{
    if (!ok) {
        std::printf("%s: FAILED, got \"%s\"\n", what, got.c_str());
        std::exit(1);
    }
    std::printf("%s: ok\n", what);
}

// The door's step under test: asks for a name in a field of ten.
void askname(char *name)
{
    termputs("\1n\1h\1yName: ");
    lineedit(name, 10, LE_FIELD);
}

// The door's step that shows a file of its own: each line as outside text
// in a colour of the door's, then the colour it found put back.
bool shownotes(const std::string &path)
{
    uint8_t was = curattr();
    termattr(0x0B);
    Stream st;
    if (!sopen(&st, path.c_str(), true))
        return false;
    char line[81];
    while (sgets(line, sizeof line, &st)) {
        line[strcspn(line, "\n")] = '\0';
        termputtext(line);
        termputs("\n");
    }
    bool failed = sfailed(&st);
    sclose(&st);
    termattr(was);
    return !failed && !sgets(line, sizeof line, &st);  // closed, it reads nothing more
}

static_assert(!std::is_copy_constructible<Stream>::value, "a Stream shares its handle with no copy");

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: harness <door>\n");
        return 2;
    }
    BbsTree tree;
    tree.writenodes({NodeRecord{NS_ONLINE, 0, NA_EXTERNAL, 7, 0, 0, 0, 0}, NodeRecord{}});

    fakeinstall();
    fakecaller();
    std::snprintf(session.datadir, sizeof session.datadir, "%s", tree.data.c_str());
    session.nodecount = 2;
    if (fakenodefile(tree.nodefile()) < 0) {
        std::printf("the tree's NODE.DAB: FAILED to open\n");
        return 1;
    }

    termputs("\1h\1rHi\1n");
    std::string out = fakeout();
    check("the screen's bytes", out == "\x1b[0m\x1b[1m\x1b[31mHi\x1b[0m", out);  // the start-up's reset first

    usermsgsend(7, "\1H\1RA message\1N\r\n");
    std::string file = readfile(tree.usermsgfile(7));
    check("the message file", splitmessages(file, "\1H\1R").size() == 1 && file == "\1H\1RA message\1N\r\n", file);
    NodeRecord r = noderecof(readfile(tree.nodefile()), 1);
    check("the user's node marked", r.flags == NF_USERMSG, std::to_string(r.flags));

    fakekeys("x");
    int key = 0;
    int code = catchexit([&] { key = keywait(0); });
    check("a key taken", code == -1 && key == 'x', std::to_string(code) + " " + std::to_string(key));
    faketyped("\x1b[B\r\x1bOP");
    uint16_t keys[4] = {};
    code = catchexit([&] {
        for (uint16_t &k : keys)
            k = keyreadms(250);
    });
    check("every key, then the timeout",
          code == -1 && keys[0] == KEY_DOWN && keys[1] == '\r' && keys[2] == KEY_F1 && keys[3] == 0,
          std::to_string(keys[0]) + " " + std::to_string(keys[1]) + " " + std::to_string(keys[2]) + " " +
              std::to_string(keys[3]));
    code = catchexit([] { platexit(4); });
    check("the run's end caught", code == 4, std::to_string(code));
    fakeremove();

    // The session as the door's doorstart starts it on the tree, then what
    // the caller sees of the door's step.
    BbsTree started;
    code = fakestart(started, {"7"}, 2);
    out = fakeout();
    check("the session started from the tree",
          code == -1 && out == "\x1b[0m" && fakeargc() == 2 && std::string(fakeargv()[1]) == "7" &&
              session.thisnode == 1,
          std::to_string(code) + " " + out);
    fakekeys("Ada\r");
    char name[11] = "";
    askname(name);
    Screen screen;
    screen.feed(fakeout());
    check("what the caller sees",
          screen.text(1) == "Name: Ada" && screen.colours(1) == "{0E}Name: {1F}Ada" + std::string(7, ' ') &&
              screen.row == 2 && screen.col == 1 && screen.unknown.empty(),
          screen.report() + screen.colours(1));
    writefile(started.data + "NOTES.TXT", "one\x1b[2J\r\ntwo\r\n");
    bool read = shownotes(started.data + "NOTES.TXT");
    out = fakeout();
    check("a file of the door's own shown", read && out == "\x1b[1m\x1b[36mone^[[2J\r\ntwo\r\n\x1b[0m", out);
    fakeremove();

    DoorOptions o;
    o.door = argv[1];
    o.setnode = false;
    DoorRun run = rundoor(tree, o);
    check("the door as a process", run.code == 0 && run.out == "\r\nSBBSNODE environment variable must be set\r\n",
          run.out);
    return 0;
}
