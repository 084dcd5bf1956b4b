// The runner's command line: options up to the door's name, then the door's
// own arguments, which the runner never reads.
#include "runner/runner.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

namespace wendlow::run {

namespace {

constexpr int USERMAX = 9999;     // a user message file has four digits
// The seconds must stay within 65535: 1092 minutes make 65520, while 1093 would make 65580 and no
// longer fit.
constexpr int MINUTESMAX = 1092;  // timelimit is 16-bit seconds

// A whole decimal number from lo to hi.
bool number(const char *text, int lo, int hi, int *out)
{
    // After strtol, end points at the first character it did not use: at the terminator for "12",
    // at the x for "12x", and back at the start for "abc", where no digit was found.
    char *end = nullptr;
    // A number too large for a long comes back as LONG_MAX or LONG_MIN, which the range test below
    // refuses, so errno need not be looked at. Leading blanks and a sign are taken, as strtol
    // takes them.
    long v = strtol(text, &end, 10);
    // The test for empty text is needed because strtol gives 0 for it with end on the terminator,
    // and 0 is in range for --security and --minutes. *out is written only on success, so a
    // refused value leaves the option as it was.
    if (*text == '\0' || *end != '\0' || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// A name a host can keep: 1 to 25 characters, none of them a control
// character (a line end would split XTRN.DAT's lines).
bool username(const std::string &name)
{
    // The length is counted in bytes, so a letter that UTF-8 writes in two bytes counts as two.
    if (name.empty() || name.size() > static_cast<size_t>(NAMEMAX))
        return false;
    // The bytes are taken as unsigned: where char is signed, one from 0x80 up would be negative,
    // hence below 0x20, and an accented letter would be refused as a control character.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The formats of --dropfile, by the names it takes.
bool dropformatnamed(const char *name, uint8_t *format)
{
    // The names are matched whole and in lower case, so "XTRN" is not found. A format added here
    // must also be added by hand to the --dropfile error in parseoptions and to usagetext.
    static const struct {
        const char *name;
        uint8_t format;
    } formats[] = {{"xtrn", DF_XTRN},
                   {"door32", DF_DOOR32},
                   {"doorsys", DF_DOORSYS},
                   {"dorinfo", DF_DORINFO},
                   {"chain", DF_CHAIN}};
    for (const auto &f : formats)
        if (strcmp(name, f.name) == 0) {
            *format = f.format;
            return true;
        }
    return false;
}

}  // namespace

// The text is only returned, not printed. Its ranges are written out by hand, as they are in the
// error messages, so a limit changed in parseoptions or in the constants above must be changed
// here too.
std::string usagetext(void)
{
    return "Usage: wendlow-run [OPTION...] DOOR [ARGS...]\n"
           "\n"
           "Runs a door on this terminal as a bulletin-board host runs it on a node: lays\n"
           "out a BBS tree, starts DOOR with its ARGS, SBBSNODE naming the caller's node\n"
           "directory and standard input, output and error left as they are, and shows\n"
           "afterwards what the door left in the tree: the node records, the messages\n"
           "under data/MSGS/ and every other file it made, changed or removed. The\n"
           "door's current directory is this one. Ends with the door's exit code.\n"
           "\n"
           "The tree: the caller on line on node N in a local session, on a colour ANSI\n"
           "terminal, with an hour to stay; two other nodes with users on line\n"
           "(\"Second User\", \"Third User\"), the rest of at least four nodes waiting for a\n"
           "call; the name file data/USER/NAME.DAT; the message directory data/MSGS/.\n"
           "\n"
           "Options:\n"
           "  --node N     the caller's node, 1 to 255 (default 1)\n"
           "  --user NAME  the caller's name, user 1, at most 25 characters\n"
           "               (default \"Test Caller\")\n"
           "  --rows R     the rows of the caller's screen, 1 to 255 (default: this\n"
           "               terminal's, or 24)\n"
           "  --dropfile FORMAT  the caller's drop file: xtrn (XTRN.DAT, the default),\n"
           "               door32 (DOOR32.SYS), doorsys (DOOR.SYS), dorinfo (DORINFOn.DEF)\n"
           "               or chain (CHAIN.TXT), in the node directory; only xtrn comes\n"
           "               with the host's shared files, as only that host keeps them\n"
           "  --tree DIR   lay the tree out in DIR (new or empty) and keep it; when DIR\n"
           "               holds one of an earlier run, run on it again: the caller's\n"
           "               drop file, node record and name are written anew, everything\n"
           "               else stays as it was; any other DIR, or one that cannot be\n"
           "               read, is left alone, and so is one that is not yours alone\n"
           "               to write or that holds a link where the tree's files go\n"
           "  --user-number N\n"
           "               the caller's user number, 1 to 9999 (default 1); without\n"
           "               --user, user 1 is \"Test Caller\" and any other keeps the\n"
           "               name the tree has for it (\"Second User\", \"Third User\",\n"
           "               \"User N\")\n"
           "  --security N the caller's security level, 0 to 255 (default 50; 90 or\n"
           "               more is a sysop, without a time limit)\n"
           "  --minutes N  the caller's time left, 0 to 1092 minutes (default 60)\n"
           "  --plain      a terminal without ANSI\n"
           "  --remote     a remote session: the door watches the carrier, and ends\n"
           "               at the end of its input or a hang-up\n"
           "  --charset CS WENDLOW_CHARSET for the door: cp437, utf-8 or auto (default:\n"
           "               the runner's own WENDLOW_CHARSET, else auto when standard\n"
           "               output is a terminal)\n"
           "  --listen [ADDRESS:]PORT\n"
           "               wait on PORT (of the loopback address unless ADDRESS is given;\n"
           "               0: any free port, which is shown) for one caller, who comes\n"
           "               with telnet or a BBS terminal: the runner speaks telnet with\n"
           "               it and runs the door on a terminal of its own whose window\n"
           "               follows the caller's; the drop file's rows are the caller's\n"
           "               when its client tells them within a second (else --rows, or\n"
           "               24)\n"
           "  --socket     with --listen: the runner negotiates telnet as above, then\n"
           "               hands the caller's socket to the door, which speaks telnet\n"
           "               itself: in DOOR32.SYS (comm type 2 and the descriptor) with\n"
           "               --dropfile door32, else as the kit's door option -H FD; the\n"
           "               door is given --telnet too (a door on doorbegin only)\n"
           "  --raw        with --socket: the socket is handed over raw, without\n"
           "               --telnet; the door gets the caller's bytes as they come\n"
           "  --help       this text\n"
           "\n"
           "Exit codes: the door's; 128 + n when signal n ended it; 125 for a bad command\n"
           "line or a tree that cannot be laid out, 126 for a door that cannot be run, 127\n"
           "for one that is not there.\n";
}

// Fills *opt and returns true, or puts one message without a line end in *error and returns false.
// Defaults must be in *opt beforehand, as only options that are given are stored. After a failure
// *opt may hold the options that came before the bad one. When an option is given twice, the last
// value stands.
bool parseoptions(int argc, char **argv, Options *opt, std::string *error)
{
    // The letters in the last column are only the case labels of the switch below: the short
    // option string allows h alone, so -n is an unknown option. getopt_long also takes an
    // unambiguous beginning, such as --char for --charset, and prefers an exact match, so --user
    // is not confused with --user-number. The zero entry ends the table.
    static const struct option longopts[] = {
        {"node", required_argument, nullptr, 'n'},
        {"user", required_argument, nullptr, 'u'},
        {"rows", required_argument, nullptr, 'r'},
        {"tree", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"dropfile", required_argument, nullptr, 'd'},
        {"user-number", required_argument, nullptr, 'N'},
        {"security", required_argument, nullptr, 'S'},
        {"minutes", required_argument, nullptr, 'M'},
        {"plain", no_argument, nullptr, 'P'},
        {"remote", no_argument, nullptr, 'R'},
        {"charset", required_argument, nullptr, 'C'},
        {"listen", required_argument, nullptr, 'l'},
        {"socket", no_argument, nullptr, 'H'},
        {"raw", no_argument, nullptr, 'W'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its place in globals, so the scan is set to start just past the program's name.
    optind = 1;
    // Keeps getopt from printing messages of its own; errors are told through *error alone.
    opterr = 0;
    int c;
    // '+': the options end at the door's name, so that its own arguments
    // are never taken for the runner's; ':' tells a missing value apart.
    for (int at = optind; (c = getopt_long(argc, argv, "+:h", longopts, nullptr)) != -1; at = optind) {
        switch (c) {
        case 'n':
            if (!number(optarg, 1, 255, &opt->node)) {
                *error = "--node takes a node number from 1 to 255, not \"" + std::string(optarg) + "\"";
                return false;
            }
            break;
        case 'u':
            // Unlike the other messages, this one does not quote the value, which may hold the
            // very control characters being refused.
            if (!username(optarg)) {
                *error = "--user takes a name of 1 to 25 characters without control characters";
                return false;
            }
            opt->user = optarg;
            // Tells a name that was given from the default one, even when both read the same:
            // without --user the name depends on the user number.
            opt->usergiven = true;
            break;
        case 'r':
            if (!number(optarg, 1, 255, &opt->rows)) {
                *error = "--rows takes a number of rows from 1 to 255, not \"" + std::string(optarg) + "\"";
                return false;
            }
            break;
        case 't':
            // An empty value, as from a shell variable that is not set, is refused here rather
            // than stored.
            if (*optarg == '\0') {
                *error = "--tree takes a directory";
                return false;
            }
            opt->tree = optarg;
            break;
        case 'd':
            if (!dropformatnamed(optarg, &opt->dropformat)) {
                *error = "--dropfile takes xtrn, door32, doorsys, dorinfo or chain, not \"" + std::string(optarg) +
                         "\"";
                return false;
            }
            break;
        case 'N':
            if (!number(optarg, 1, USERMAX, &opt->usernum)) {
                *error = "--user-number takes a user number from 1 to 9999, not \"" + std::string(optarg) + "\"";
                return false;
            }
            break;
        case 'S':
            if (!number(optarg, 0, 255, &opt->security)) {
                *error = "--security takes a level from 0 to 255, not \"" + std::string(optarg) + "\"";
                return false;
            }
            break;
        case 'M':
            if (!number(optarg, 0, MINUTESMAX, &opt->minutes)) {
                *error = "--minutes takes a number of minutes from 0 to 1092, not \"" + std::string(optarg) + "\"";
                return false;
            }
            break;
        case 'P': opt->plain = true; break;
        case 'R': opt->remote = true; break;
        case 'C':
            // An exact match is needed: "UTF-8" or "utf8" is refused.
            if (strcmp(optarg, "cp437") != 0 && strcmp(optarg, "utf-8") != 0 && strcmp(optarg, "auto") != 0) {
                *error = "--charset takes cp437, utf-8 or auto, not \"" + std::string(optarg) + "\"";
                return false;
            }
            opt->charset = optarg;
            break;
        case 'l': {
            std::string address, port;
            // The parse serves only as a check here: address and port are dropped and the text is
            // stored as it was given, so its user has to split it again.
            if (!parselisten(optarg, &address, &port)) {
                *error = "--listen takes [ADDRESS:]PORT, not \"" + std::string(optarg) + "\"";
                return false;
            }
            opt->listen = optarg;
            break;
        }
        case 'H': opt->socket = true; break;
        case 'W': opt->raw = true; break;
        // Returns at once, so the checks after the loop are skipped and no door is needed: the
        // caller must look at help before door. A bad option ahead of --help still fails first.
        case 'h': opt->help = true; return true;
        // Reached when the option is the last word, as in "--plain --node"; getopt has stepped
        // past it, so it is at optind - 1. In "--node --plain" the value is "--plain", which
        // number refuses.
        case ':': *error = std::string(argv[optind - 1]) + " needs a value"; return false;
        // Also reached for an ambiguous beginning and for a value given to an option that takes
        // none, as in "--plain=1". In "--plain -xy" the x leaves optind at 2, equal to at; without
        // that test argv[1] would be read and --plain blamed.
        default:
            // A letter of a group ("-xy") leaves optind on the group.
            if (optind == at || strncmp(argv[optind - 1], "--", 2) != 0)
                *error = std::string("unknown option -") + static_cast<char>(optopt);
            else
                *error = "unknown option " + std::string(argv[optind - 1]);
            return false;
        }
    }
    // These checks wait for the end of the loop so that --socket, --raw and --listen can come in
    // any order.
    if (opt->socket && opt->listen.empty()) {
        *error = "--socket hands over the caller of --listen: give --listen too";
        return false;
    }
    // With --raw alone this asks for --socket; --raw with --socket but no --listen has already
    // failed above.
    if (opt->raw && !opt->socket) {
        *error = "--raw is how --socket hands the caller over: give --socket too";
        return false;
    }
    // optind is now at the first word that is not an option, or past a "--" that ended them. For
    // "wendlow-run --plain" both optind and argc are 2, so nothing is left to run.
    if (optind >= argc) {
        *error = "no door to run";
        return false;
    }
    // In "wendlow-run --node 2 chess --rows 5" optind is 3: the door is "chess" and its arguments
    // are "--rows" and "5", which leave opt->rows alone.
    opt->door = argv[optind];
    opt->args.assign(argv + optind + 1, argv + argc);
    return true;
}

}  // namespace wendlow::run
