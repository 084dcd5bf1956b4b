// The four common drop files, line by line (lines from 1; the guide kit.md
// has the table of each, with what the kit does when a line is missing or
// implausible). Each reader takes the lines up to the caller's name as the
// least a file must have, and refuses a first line of another kind.
//
//   DOOR32.SYS   1 comm type (0 local, 1 serial, 2 socket)  2 handle
//                3 baud  4 host software  5 user number  6 real name
//                7 alias  8 security  9 minutes left  10 emulation (0 ASCII,
//                1 ANSI, 2 AVATAR, 3 RIP, 4 Max Graphics)  11 node
//   DOOR.SYS     1 COMn:  2 baud  4 node  10 full name  15 security
//                18 seconds left  19 minutes left  20 GR, NG or 7E
//                21 rows  26 user number  35 sysop  36 alias
//                39 ANSI in NG mode  (of 52 lines, or the older 20 and 31)
//   DORINFOn.DEF 1 host name  2, 3 sysop's first and last name  4 COMn
//                5 "BAUD BAUD,N,8,1"  7, 8 caller's first and last name
//                10 graphics (0 none, 1 ANSI, 2 ANSI colour)  11 security
//                12 minutes left; the node is n of the name
//   CHAIN.TXT    1 user number  2 alias  3 real name  9 columns  10 rows
//                11 security  14 ANSI flag  15 remote flag  16 seconds left
//                20 baud ("KB" local)  21 COM port  22 system name
//                23 sysop name
#include "kit/session/drop.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <wendlow/session.h>

namespace wendlow {

namespace {

// A baud rate at the start of line n ("38400", "38400 BAUD,N,8,1"); 0 when
// the line has none.
uint32_t baudof(const DropFile &f, int n)
{
    const char *p = dropline(f, n);
    while (*p == ' ')
        p++;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v < 100000000)
            v = v * 10 + static_cast<uint32_t>(*p - '0');
    return v;
}

// A name of two lines ("First" and "Last"), or of the first alone when the
// second is empty (one host puts the whole name on the first).
void twolines(const DropFile &f, int first, char *out, size_t size)
{
    snprintf(out, size, "%s %s", dropline(f, first), dropline(f, first + 1));
}

}  // namespace

bool readdoor32(DropFile &f)
{
    Session &s = session;
    int64_t comm, v;
    if (!dropneed(f, 1, "the comm type"))
        return false;
    if (!dropnumber(f, 1, &comm) || comm < 0 || comm > 2)
        return dropfail(f, "line 1 is no comm type (0 local, 1 serial, 2 socket)");
    if (!dropneed(f, 7, "the caller's alias"))
        return false;
    bool handle = dropnumber(f, 2, &v) && v >= 0 && v <= 0x7FFFFFFF;
    if (comm == 0) {
        s.conntype = CONN_LOCAL;
    } else if (comm == 1) {
        s.conntype = CONN_SERIAL;
        s.connhandle = handle ? static_cast<int32_t>(v) : -1;
    } else if (handle) {
        s.conntype = CONN_SOCKET;
        s.connhandle = static_cast<int32_t>(v);
    }  // type 2 with handle -1: the caller is on standard input and output
    s.baud = baudof(f, 3);
    dropname(s.hostname, sizeof s.hostname, dropline(f, 4));
    dropuser(f, 5);
    droprealname(dropline(f, 6));
    dropalias(dropline(f, 7), dropline(f, 6));
    dropsecurity(f, 8);
    droptime(f, 9, true);
    int64_t emu = 0;
    if (f.count >= 10 && (!dropnumber(f, 10, &emu) || emu < 0 || emu > 4)) {
        s.dropnotes |= DN_TERMBAD;
        emu = 0;
    }
    static const uint8_t types[] = {TT_PLAIN, TT_ANSI, TT_AVATAR, TT_RIP, TT_ANSI};
    dropterm(types[emu]);
    bool given = dropnumber(f, 11, &v);
    dropnode(f, given ? v : 0, given || f.count >= 11);
    return true;
}

bool readdoorsys(DropFile &f)
{
    Session &s = session;
    int64_t v;
    if (!dropneed(f, 1, "the COM port"))
        return false;
    if (!dropcomport(dropline(f, 1)))
        return dropfail(f, "line 1 is no COM port (COM0: to COMn:)");
    if (!dropneed(f, 10, "the caller's name"))
        return false;
    s.baud = baudof(f, 2);
    dropnode(f, dropnumber(f, 4, &v) ? v : 0, true);  // line 4 is there: a node, or a wrong one
    droprealname(dropline(f, 10));
    dropalias(dropline(f, 36), dropline(f, 10));
    dropsecurity(f, 15);
    // The seconds of line 18 win over the minutes of line 19.
    if (dropnumber(f, 18, &v) && v >= 0)
        droptime(f, 18, false);
    else
        droptime(f, 19, true);
    const char *gr = dropline(f, 20);
    if (f.count < 20 || strcasecmp(gr, "GR") == 0) {
        dropterm(TT_ANSI);
    } else if (strcasecmp(gr, "NG") == 0 || strcasecmp(gr, "7E") == 0) {
        dropterm(TT_PLAIN);
        if (strcasecmp(dropline(f, 39), "Y") == 0) {  // ANSI without colour
            s.termtype = TT_ANSI;
            s.termflags = TERM_ANSI;
        }
    } else {
        dropterm(TT_PLAIN);
        s.dropnotes |= DN_TERMBAD;
    }
    droprows(f, 21);
    dropuser(f, 26);
    dropname(s.sysopname, sizeof s.sysopname, dropline(f, 35));
    return true;
}

bool readdorinfo(DropFile &f)
{
    Session &s = session;
    int64_t v;
    if (!dropneed(f, 4, "the COM port"))
        return false;
    if (!dropcomport(dropline(f, 4)) || s.conntype == CONN_SOCKET || s.conntype == CONN_STDIO)
        return dropfail(f, "line 4 is no COM port (COM0 to COMn)");
    if (!dropneed(f, 7, "the caller's first name"))
        return false;
    dropname(s.hostname, sizeof s.hostname, dropline(f, 1));
    char name[2 * DROPLINESIZE + 2];
    twolines(f, 2, name, sizeof name);
    dropname(s.sysopname, sizeof s.sysopname, name);
    s.baud = baudof(f, 5);
    twolines(f, 7, name, sizeof name);
    dropalias(name, "");
    int64_t gr = 0;
    if (f.count >= 10 && (!dropnumber(f, 10, &gr) || gr < 0 || gr > 2)) {
        s.dropnotes |= DN_TERMBAD;
        gr = 0;
    }
    dropterm(gr == 0 ? TT_PLAIN : TT_ANSI);
    dropsecurity(f, 11);
    droptime(f, 12, true);
    // The node is the name's n: a digit, 0 for node 10, a letter from A for
    // 10 on. DORINFO1.DEF is also the name for any node: the node given wins.
    // A file of another name (read as DORINFOn.DEF by its caller) says no node.
    if (dropformatof(f.path) != DF_DORINFO) {
        dropnode(f, 0, false);
        return true;
    }
    unsigned char n = static_cast<unsigned char>(f.path[strlen(f.path) - 5]);
    v = n >= '1' && n <= '9' ? n - '0' : n == '0' ? 10 : ((n | 0x20) - 'a') + 10;
    if (v == 1 && f.node != 0)
        v = f.node;
    dropnode(f, v, true);
    return true;
}

bool readchain(DropFile &f)
{
    Session &s = session;
    int64_t v;
    if (!dropneed(f, 1, "the user number"))
        return false;
    if (!dropnumber(f, 1, &v))
        return dropfail(f, "line 1 is no user number");
    if (!dropneed(f, 2, "the caller's alias"))
        return false;
    dropuser(f, 1);
    droprealname(dropline(f, 3));
    dropalias(dropline(f, 2), dropline(f, 3));
    if (f.count >= 9) {
        if (dropnumber(f, 9, &v) && v >= 1 && v <= 999)
            s.screencols = static_cast<uint16_t>(v);
        else
            s.dropnotes |= DN_COLSBAD;
    }
    droprows(f, 10);
    dropsecurity(f, 11);
    dropterm(dropnumber(f, 14, &v) && v != 0 ? TT_ANSI : TT_PLAIN);
    droptime(f, 16, false);
    bool remote = dropnumber(f, 15, &v) && v != 0;
    bool keyboard = strcasecmp(dropline(f, 20), "KB") == 0;
    s.baud = keyboard ? 0 : baudof(f, 20);
    int64_t port = 0;
    dropnumber(f, 21, &port);
    s.conntype = !remote || keyboard ? CONN_LOCAL : port > 0 ? CONN_SERIAL : CONN_STDIO;
    dropname(s.hostname, sizeof s.hostname, dropline(f, 22));
    dropname(s.sysopname, sizeof s.sysopname, dropline(f, 23));
    dropnode(f, 0, false);
    return true;
}

}  // namespace wendlow
