// The one call with which a door starts, in this order:
//   0  the process readied for the platform's services (platform->start:
//      on POSIX the standard descriptors, the signals and the terminal),
//      before anything reads the environment or opens a file
//   1  SBBSNODE, the node directory: when it is not set, the door cannot
//      run on a node at all; it says so and ends with exit code 0
//   2  nodedir from it, with a separator at the end ('\' added unless the
//      value ends in '\' or '/'; an empty value gives "\"); a value that
//      would not fit nodedir ends the run with exit code 1
//   3  the door's usage text and exit code 0 when the command line is
//      shorter than the door needs
//   4  sessioninit
// Steps 1 and 3 print before anything is opened, as plain text on the
// console stream; 1 comes first, so a run with neither the variable nor the
// arguments shows only the SBBSNODE message.
#include <wendlow/start.h>

#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>

namespace wendlow {

namespace {

// The node directory with its trailing separator. On a Linux host a trailing
// '/' serves as well as the DOS backslash, so nothing is added after one.
void setnodedir(const char *value)
{
    size_t n = strlen(value);
    bool separated = n > 0 && (value[n - 1] == '\\' || value[n - 1] == '/');
    if (n + (separated ? 0 : 1) > static_cast<size_t>(NODEDIRMAX)) {
        conprintf("\nSBBSNODE is too long: the node directory holds at most %d characters\n", NODEDIRMAX);
        platexit(1);
    }
    memcpy(session.nodedir, value, n);
    if (!separated)
        session.nodedir[n++] = '\\';
    session.nodedir[n] = '\0';
}

}  // namespace

void doorstart(int argc, const char *const * /* argv: the door's */, int minargs, void (*usage)(void))
{
    platform->start();
    const char *nodeenv = platform->getenv("SBBSNODE");
    if (!nodeenv) {
        conprintf("\nSBBSNODE environment variable must be set\n");
        platexit(0);
    }
    setnodedir(nodeenv);
    if (argc < minargs) {
        if (usage)
            usage();
        platexit(0);
    }
    sessioninit();
}

}  // namespace wendlow
