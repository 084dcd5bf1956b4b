// A door of the tests' own on the start for any host's drop file
// (doorbegin): it shows what its session holds and ends.
//   "Begin door: <uname> on node <n>, <seconds> s, <rows> rows, <format>,
//    <host files or none>, args:<' ' arg>...\n"
#include <cstring>

#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>

using namespace wendlow;

int main(int argc, char **argv)
{
    int first = doorbegin(argc, argv, 1, nullptr);
    static const char *const formats[] = {"xtrn", "door32", "doorsys", "dorinfo", "chain"};
    termprintf("Begin door: %s on node %u, %u s, %u rows, %s, %s, args:", session.uname,
               static_cast<unsigned>(session.thisnode), static_cast<unsigned>(timeleft()),
               static_cast<unsigned>(session.screenrows), formats[session.dropformat % 5],
               hostfiles() ? "host files" : "none");
    for (int i = first; i < argc; i++)
        termprintf(" %s", argv[i]);
    termputs("\n");
    platexit(0);
}
