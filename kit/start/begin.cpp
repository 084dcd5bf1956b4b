// The start of a door under any host's drop file, in this order:
//   0  the process readied for the platform's services (platform->start)
//   1  the kit's door options, from argv[1] on (the table below): they end
//      at the first argument that is none of them, or after "--"; a value
//      missing or wrong ends the run with its message and exit code 1
//   2  the door's usage text and exit code 0 when fewer of its own
//      arguments follow than it needs
//   3  the drop file (dropfind): the one -D names, or the first found in the
//      directory -D names, or in the node directory of SBBSNODE and then in
//      the current directory; none found, or one that cannot be read, ends
//      the run with one message naming the file and the line, exit code 1
//   4  the node directory: the drop file's directory
//   5  the drop file read (XTRN.DAT by sessioninit, as doorstart reads it;
//      another by its reader), then sessioninit, which opens the host's own
//      files only under XTRN.DAT
//   6  the caller's connection, before sessioninit writes its first byte:
//      -H/--socket FD or --connect HOST:PORT when given; else a socket that
//      the drop file hands over (DOOR32.SYS comm type 2 with a handle of 0
//      or more, DOOR.SYS COM0:SOCKETn or COM0:HANDLEn); else standard input
//      and output, as the host left them. A socket is raw unless --telnet.
//      One that cannot be the caller's ends the run with the platform's
//      message on standard error and exit code 1
//   7  -L: a local session, whose carrier is not watched
// Messages are plain text on the console stream, before anything is shown
// through the output core; a start that succeeds prints nothing of its own.
#include <wendlow/start.h>

#include <cstdio>
#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>

namespace wendlow {

namespace {

// What the door options asked for.
struct Begin {
    const char *dropfile;  // -D: a drop file or a directory; null for the search
    uint8_t node;          // -N: 0 when not given
    bool local;            // -L
    int socket;            // -H: the caller's socket; -1 when not given
    const char *connect;   // --connect: HOST:PORT; null when not given
    bool telnet;           // --telnet: the socket speaks telnet
};

// A door option's handler: takes the value (null for an option without one)
// and gives null, or the message that ends the run.
using OptionFn = const char *(*)(Begin &b, const char *value);

const char *takedropfile(Begin &b, const char *value)
{
    if (!*value)
        return "-D/--dropfile needs a drop file or a directory";
    b.dropfile = value;
    return nullptr;
}

const char *takenode(Begin &b, const char *value)
{
    unsigned n = 0;
    const char *p = value;
    for (; *p >= '0' && *p <= '9' && n <= 255; p++)
        n = n * 10 + static_cast<unsigned>(*p - '0');
    if (p == value || *p != '\0' || n < 1 || n > 255)
        return "-N/--node needs a node number from 1 to 255";
    b.node = static_cast<uint8_t>(n);
    return nullptr;
}

const char *takelocal(Begin &b, const char *)
{
    b.local = true;
    return nullptr;
}

const char *takesocket(Begin &b, const char *value)
{
    int64_t fd = 0;  // 64 bits: a long is 32 on some processors
    const char *p = value;
    for (; *p >= '0' && *p <= '9' && fd <= 0x7FFFFFFF; p++)
        fd = fd * 10 + (*p - '0');
    if (p == value || *p != '\0' || fd > 0x7FFFFFFF)
        return "-H/--socket needs a descriptor number";
    b.socket = static_cast<int>(fd);
    return nullptr;
}

const char *takeconnect(Begin &b, const char *value)
{
    if (!*value)
        return "--connect needs HOST:PORT";
    b.connect = value;
    return nullptr;
}

const char *taketelnet(Begin &b, const char *)
{
    b.telnet = true;
    return nullptr;
}

// The kit's door options: short and long name, whether a value follows (as
// the next argument, or after '=' in the long form), the handler, and the
// lines of dooroptions(). An option with no short name has null there.
struct DoorOption {
    const char *shortname;
    const char *longname;
    bool hasvalue;
    OptionFn take;
    const char *help;
};

const DoorOption options[] = {
    {"-D", "--dropfile", true, takedropfile, "  -D, --dropfile PATH  the drop file, or a directory to look in\n"},
    {"-N", "--node", true, takenode,
     "  -N, --node N         this node's number, where the drop file does not say it\n"},
    {"-L", "--local", false, takelocal, "  -L, --local          a local session: no carrier to watch\n"},
    {"-H", "--socket", true, takesocket,
     "  -H, --socket FD      the caller is on socket FD, handed over by the host\n"},
    {nullptr, "--connect", true, takeconnect,
     "      --connect HOST:PORT  connect to the host that waits for this door\n"},
    {nullptr, "--telnet", false, taketelnet,
     "      --telnet         the caller's socket speaks telnet (else it is raw)\n"},
};

const char TOOLONG[] = "The drop file's directory is too long: the node directory holds at most 255 characters";

[[noreturn]] void refuse(const char *message)
{
    conprintf("\n%s\n", message);
    platexit(1);
}

// The option that arg names, and its value when it is given after '='.
const DoorOption *optionof(const char *arg, const char **inlinevalue)
{
    *inlinevalue = nullptr;
    for (const auto &o : options) {
        if ((o.shortname && strcmp(arg, o.shortname) == 0) || strcmp(arg, o.longname) == 0)
            return &o;
        size_t n = strlen(o.longname);
        if (o.hasvalue && strncmp(arg, o.longname, n) == 0 && arg[n] == '=') {
            *inlinevalue = arg + n + 1;
            return &o;
        }
    }
    return nullptr;
}

// Takes the door options from argv[1] on; gives the index of the door's
// first own argument.
int takeoptions(int argc, const char *const *argv, Begin &b)
{
    int i = 1;
    while (i < argc) {
        if (strcmp(argv[i], "--") == 0)
            return i + 1;
        const char *value;
        const DoorOption *o = optionof(argv[i], &value);
        if (!o)
            break;
        i++;
        if (o->hasvalue && !value) {
            if (i >= argc) {
                char msg[80];
                snprintf(msg, sizeof msg, "%s needs a value", o->longname);
                refuse(msg);
            }
            value = argv[i++];
        }
        if (const char *msg = o->take(b, value ? value : ""))
            refuse(msg);
    }
    return i;
}

const char TWOCONNECTIONS[] = "-H/--socket and --connect each name the caller's connection: give one of them";
const char LOCALCONNECTION[] = "-L/--local is a session without a caller: it takes no -H/--socket or --connect";

// The caller's socket, when the command line or the drop file names one:
// attached to the console; the run ends with exit code 1 when it cannot
// be. True when the caller is on a socket from now on.
bool attach(const Begin &b)
{
    bool ok;
    if (b.connect)
        ok = platform->connect(b.connect, b.telnet);
    else if (b.socket >= 0)
        ok = platform->socket(b.socket, b.telnet);
    else if (!b.local && session.conntype == CONN_SOCKET && session.connhandle >= 0)
        ok = platform->socket(session.connhandle, b.telnet);
    else
        return false;
    if (!ok)
        platexit(1);
    return true;
}

}  // namespace

void dooroptions(void)
{
    for (const auto &o : options)
        conputs(o.help);
}

int doorbegin(int argc, const char *const *argv, int minargs, void (*usage)(void))
{
    platform->start();
    Begin b = {nullptr, 0, false, -1, nullptr, false};
    int first = takeoptions(argc, argv, b);
    if (b.socket >= 0 && b.connect)
        refuse(TWOCONNECTIONS);
    if (b.local && (b.socket >= 0 || b.connect))
        refuse(LOCALCONNECTION);
    if (1 + (argc - first) < minargs) {
        if (usage)
            usage();
        platexit(0);
    }
    static char path[PATHSIZE];
    char err[PATHSIZE + 160];
    uint8_t format = dropfind(b.dropfile, platform->getenv("SBBSNODE"), b.node, path, sizeof path, err, sizeof err);
    if (format == DF_NONE)
        refuse(err);
    if (!dropnodedir(path))
        refuse(TOOLONG);
    if (format != DF_XTRN && !dropread(path, format, b.node, b.local, err, sizeof err))
        refuse(err);
    int handle = b.socket >= 0 ? b.socket : b.connect ? -1 : session.connhandle;
    bool onsocket = attach(b);
    sessioninit();
    if (onsocket) {  // a caller on a socket is remote, whatever XTRN.DAT says
        session.conntype = CONN_SOCKET;
        session.connhandle = handle;
        if (session.comport == 0)
            session.comport = 1;
    }
    if (b.local) {
        session.comport = 0;
        session.conntype = CONN_LOCAL;
        session.connhandle = -1;
    }
    return first;
}

}  // namespace wendlow
