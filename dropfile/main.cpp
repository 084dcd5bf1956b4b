// wendlow-dropfile: shows what a door on the kit reads of a drop file, for a
// sysop who wants to know why a door shows the wrong name or time.
//
//   wendlow-dropfile [-N N | --node N] [-L | --local] PATH
//
// PATH is a drop file, or a directory to look in as a door looks (with the
// node of -N for DORINFOn.DEF). The output is one "field: value" a line, LF
// ended, in a fixed order; a value the file does not give is left out, and
// each value that was capped, guessed or implausible adds a "note: " line
// after the fields. Text goes out as in the file (PC characters), or as
// UTF-8 when WENDLOW_CHARSET asks for it; a control character in a value is
// shown as ^ and a letter (ESC as ^[), so that no value can drive the
// terminal or start a line of its own. Exit code 0 when the file was read,
// 1 with the message a door gives when it cannot be (on standard error).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wendlow/platform.h>
#include <wendlow/session.h>

using namespace wendlow;

namespace {

const char USAGE[] = "Usage: wendlow-dropfile [-N N | --node N] [-L | --local] PATH\n";

std::string out;

void put(const char *s)
{
    out += s;
}

// One value with its control characters made visible.
void putvalue(const char *field, const char *value)
{
    out += field;
    out += ": ";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++) {
        if (*p < 0x20 || *p == 0x7F) {
            out += '^';
            out += static_cast<char>(*p ^ 0x40);
        } else {
            out += static_cast<char>(*p);
        }
    }
    out += '\n';
}

void putnumber(const char *field, long long v)
{
    char buf[24];
    snprintf(buf, sizeof buf, "%lld", v);
    putvalue(field, buf);
}

void puttext(const char *field, const char *value)
{
    if (*value)
        putvalue(field, value);
}

// What each note says, in the order of the fields it is about.
const struct {
    uint16_t bit;
    const char *text;
} notes[] = {
    {DN_NODEBAD, "note: node: the file's node is not from 1 to 255\n"},
    {DN_NODEGUESSED, "note: node: neither the file nor --node gives it: node 1 assumed\n"},
    {DN_USERBAD, "note: user-number: the file's is no number from 1 to 65535: left out\n"},
    {DN_ALIASFROMREAL, "note: alias: the file gives none: the real name taken\n"},
    {DN_ALIASCUT, "note: alias: longer than 25 characters: cut\n"},
    {DN_NAMECUT, "note: a real, host or sysop name longer than 40 characters: cut\n"},
    {DN_SECURITYBAD, "note: security: the file's is no number from 0 to 65535: 0 taken\n"},
    {DN_TIMESECONDS,
     "note: seconds-left: the minutes line holds whole minutes of more than 24 hours: read as "
     "seconds\n"},
    {DN_TIMECAPPED, "note: seconds-left: the file gives more than 24 hours: capped at 24 hours\n"},
    {DN_TIMEMISSING, "note: seconds-left: the file gives none: an hour assumed\n"},
    {DN_TIMEBAD, "note: seconds-left: the file's is no number of 0 or more: an hour assumed\n"},
    {DN_TERMBAD, "note: terminal: the file names no known kind: plain text taken\n"},
    {DN_ROWSBAD, "note: rows: the file's are not from 1 to 255: 24 taken\n"},
    {DN_COLSBAD, "note: columns: the file's are not from 1 to 999: left out\n"},
};

void show(uint8_t format)
{
    const Session &s = session;
    static const char *const formats[] = {"xtrn", "door32", "doorsys", "dorinfo", "chain"};
    static const char *const terminals[] = {"plain", "ansi", "avatar", "rip"};
    static const char *const connections[] = {"local", "serial", "socket", "stdio"};
    putvalue("format", formats[format]);
    putnumber("node", s.thisnode);
    if (s.dropgiven & DG_USER)
        putnumber("user-number", s.usernum);
    puttext("alias", s.uname);
    puttext("real-name", s.realname);
    if (s.dropgiven & DG_SECURITY)
        putnumber("security", s.security);
    putnumber("seconds-left", timeleft());
    putvalue("terminal", terminals[s.termtype & 3]);
    if (s.dropgiven & DG_ROWS)
        putnumber("rows", s.screenrows);
    if (s.screencols)
        putnumber("columns", s.screencols);
    putvalue("connection", connections[s.conntype & 3]);
    if (s.connhandle >= 0)
        putnumber("handle", s.connhandle);
    if (s.baud)
        putnumber("baud", s.baud);
    puttext("host", s.hostname);
    puttext("sysop", s.sysopname);
    for (const auto &n : notes)
        if (s.dropnotes & n.bit)
            put(n.text);
}

[[noreturn]] void fail(const char *message)
{
    fputs(message, stderr);
    fputc('\n', stderr);
    exit(1);
}

bool utf8wanted()
{
    const char *cs = getenv("WENDLOW_CHARSET");
    if (!cs)
        return false;
    if (strcmp(cs, "utf-8") == 0 || strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)
        return true;
    if (strcmp(cs, "auto") != 0)
        return false;
    // A door asks the caller's terminal; the sysop's is told by the locale.
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *v = getenv(var);
        if (v && *v)
            return strstr(v, "UTF-8") || strstr(v, "utf8") || strstr(v, "UTF8") || strstr(v, "utf-8");
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *path = nullptr;
    unsigned node = 0;
    bool local = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(a, "-L") == 0 || strcmp(a, "--local") == 0) {
            local = true;
        } else if (strcmp(a, "-N") == 0 || strcmp(a, "--node") == 0 || strncmp(a, "--node=", 7) == 0) {
            const char *v = a[1] != '-' || a[6] == '\0' ? (i + 1 < argc ? argv[++i] : "") : a + 7;
            char *end;
            unsigned long n = strtoul(v, &end, 10);
            if (*v < '0' || *v > '9' || *end || n < 1 || n > 255)
                fail("-N/--node needs a node number from 1 to 255");
            node = static_cast<unsigned>(n);
        } else if (!path && a[0] != '-') {
            path = a;
        } else {
            fputs(USAGE, stderr);
            return 1;
        }
    }
    if (!path) {
        fputs(USAGE, stderr);
        return 1;
    }
    static char file[PATHSIZE];
    char err[PATHSIZE + 160];
    uint8_t format = dropfind(path, nullptr, static_cast<uint8_t>(node), file, sizeof file, err, sizeof err);
    if (format == DF_NONE)
        fail(err);
    if (format == DF_XTRN) {
        if (!dropnodedir(file))
            fail("The drop file's directory is too long: the node directory holds at most 255 characters");
        // XTRN.DAT's loader says itself when the file cannot be opened.
        xtrnload();
        xtrncommon();
        if (local) {
            session.conntype = CONN_LOCAL;
            session.comport = 0;
        }
    } else if (!dropread(file, format, static_cast<uint8_t>(node), local, err, sizeof err)) {
        fail(err);
    }
    show(format);
    platform->charset(utf8wanted() ? CS_UTF8 : CS_CP437);
    platform->conwrite(out.data(), out.size());
    return 0;
}
