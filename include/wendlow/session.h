// <wendlow/session.h>: the session record, the drop-file loader and paths.
//
// The session record is what a door reads of the run, one zero-filled static
// instance, `session`: the caller, the limits, the host, the connection and
// the terminal. Most of it comes from the drop file (xtrnload for the host's
// XTRN.DAT, dropread for the common ones), the rest is set by the start-up.
// A text field of up to N characters is an array of N + 1 bytes. The guide
// kit.md tells line by line which field each line of XTRN.DAT fills, how it
// is read and in what unit. The working state of the output core and the key
// routines (the current line, the lines a hot key's dialog saved, the keys
// typed ahead, the idle polls) is the kit's own and not in this record.
//
// The session subsystem is two headers: this one, the record at the bottom
// of the kit that every other part reads, and <wendlow/start.h>, the start-up
// that fills it, which needs the terminal and the shared files above it.
//
// What a door may use:
// - After doorstart (or sessioninit) every field of the drop file is filled,
//   nodedir ends with a separator, nodefile is open for the run and namelen
//   is 25 or 30. A door reads the caller (uname, realname, usernum, seclevel
//   with issysop, security), the time left (timelimit, timeextra, starttime,
//   timeleft), the host (nodecount, thisnode, nodedir, ctrldir, datadir,
//   hostname, sysopname, dropformat, dropgiven, dropnotes), the connection
//   (comport, conntype, connhandle, baud) and the terminal (termflags,
//   termtype, screenrows, screencols, and charset, which only termcharset of
//   <wendlow/term.h> changes). It may change warnsecs and hangupsecs, the
//   inactivity limits of the next key waits (the output limit keeps what the
//   start-up gave it), and look at breakflag, which a Ctrl-C sets; while it
//   is set termputs writes nothing, until the next key wait clears it, so a
//   door that draws a new screen after a pause clears it first (the guide
//   tells how). carryover (the word a wrapped prompt carries to the next
//   line) and inhotkey (set while a hot key's dialog runs) are the guide's
//   too; hotkeyattr, menuattr, multitasker and nodefile are what the
//   start-up set, which the guide and the test harness name, and lastnode
//   the node that the node list and the node message dialog offer next.
// - The lines of XTRN.DAT that the kit reads nowhere are kept in a group of
//   their own, under the names of their lines.
// - makepath for every path: a path that does not fit is refused, never cut.
// - xtrnload only where a door fills the session without sessioninit; decval,
//   hextoul and trimline are the loader's readings of the drop file's lines.
//
// Widths that differ from the DOS original, and why:
// - nodedir holds 255 characters: Linux paths are longer than DOS ones.
// - ctrldir and datadir hold what the loader can build from them: a relative
//   directory is nodedir followed by the whole line (255 + 80 characters).
// - breakflag is a sig_atomic_t, because the break handler runs as a signal
//   handler.
// - nodefile is 16 bits, as every handle of the kit.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace wendlow {

enum : uint8_t {
    TERM_ANSI = 0x01,   // the terminal understands ANSI sequences
    TERM_COLOR = 0x02,  // and shows colour
};

// The drop file that filled the session. XTRN.DAT is 0, so that a session
// filled as before (sessioninit on a zeroed record) is XTRN.DAT's.
enum : uint8_t {
    DF_XTRN = 0,
    DF_DOOR32 = 1,   // DOOR32.SYS
    DF_DOORSYS = 2,  // DOOR.SYS, 52 lines (or the older 20 and 31)
    DF_DORINFO = 3,  // DORINFOn.DEF
    DF_CHAIN = 4,    // CHAIN.TXT
    DF_NONE = 0xFF,  // no drop file the kit knows
};

// The caller's terminal as the drop file names it. The kit speaks ANSI to
// every one but TT_PLAIN (termflags tells what the output core does).
enum : uint8_t { TT_PLAIN = 0, TT_ANSI = 1, TT_AVATAR = 2, TT_RIP = 3 };

// How the host hands over the caller: no one to watch (a local session), a
// serial port, a socket descriptor, or standard input and output.
enum : uint8_t { CONN_LOCAL = 0, CONN_SERIAL = 1, CONN_SOCKET = 2, CONN_STDIO = 3 };

// dropgiven: which of the values the file gave; the others are defaults.
enum : uint16_t {
    DG_NODE = 0x01,
    DG_USER = 0x02,
    DG_SECURITY = 0x04,
    DG_TIME = 0x08,
    DG_ROWS = 0x10,
};

// dropnotes: a value that was capped, guessed or implausible, each a reason
// that wendlow-dropfile tells the sysop.
enum : uint16_t {
    DN_TIMECAPPED = 0x0001,     // more than 24 hours left: 24 hours
    DN_TIMESECONDS = 0x0002,    // the minutes line held seconds (whole minutes over 24 hours)
    DN_TIMEMISSING = 0x0004,    // no time left given: an hour
    DN_NODEGUESSED = 0x0008,    // no node given: node 1
    DN_NODEBAD = 0x0010,        // a node outside 1 to 255: node 1
    DN_ALIASCUT = 0x0020,       // the alias was longer than 25 characters
    DN_NAMECUT = 0x0040,        // the real, host or sysop name longer than 40
    DN_ALIASFROMREAL = 0x0080,  // no alias: the real name
    DN_SECURITYBAD = 0x0100,    // the level is no number from 0 to 65535: 0
    DN_USERBAD = 0x0200,        // the user number is none from 1 to 65535: 0
    DN_TERMBAD = 0x0400,        // a terminal of no known kind: plain text
    DN_ROWSBAD = 0x0800,        // rows outside 1 to 255: 24
    DN_COLSBAD = 0x1000,        // columns outside 1 to 999: not given
    DN_TIMEBAD = 0x2000,        // the time left is no number of 0 or more: an hour
};

// Time left under the common drop files is capped at 24 hours.
constexpr uint32_t DAYSECS = 86400;

constexpr int NODEDIRMAX = 255;  // characters of nodedir, backslash included
constexpr int DIRMAX = NODEDIRMAX + 80;
constexpr int CARRYMAX = 80;
// The widest screen whose columns the kit follows (screencols beyond it
// count as this many where the kit lays out a line).
constexpr int VIEWCOLSMAX = 255;

struct Session {
    // The caller. What a door reads of the caller is uname, realname,
    // usernum, seclevel (and security) with issysop, whatever the drop file.
    char uname[26];
    char realname[41];  // the caller's real name; empty when not given
    uint16_t usernum;
    uint8_t seclevel;   // compared as signed: 90 or more is a sysop
    uint16_t security;  // the level as the file gives it (seclevel is its 8-bit form)

    // The limits: the time left (timelimit + timeextra, timeleft) from
    // starttime, and the inactivity limits of the next key waits, which a
    // door may change (the output limit keeps what the start-up gave it).
    uint16_t timelimit;
    uint32_t timeextra;  // seconds beyond timelimit's 16 bits (0 under XTRN.DAT)
    uint32_t starttime;
    uint16_t warnsecs;
    uint16_t hangupsecs;

    // The host: its directories and nodes, from SBBSNODE and the drop file
    // (dropread for the common drop files; xtrncommon for XTRN.DAT), and
    // what the start-up found of it.
    char nodedir[NODEDIRMAX + 1];
    char ctrldir[DIRMAX + 1];
    char datadir[DIRMAX + 1];
    uint8_t nodecount;
    uint8_t thisnode;
    char consolename[41];
    char chatname[41];
    uint16_t progcount;
    char **prognames;
    uint16_t slicemode;
    char hostname[41];  // the host's (or its software's) name
    char sysopname[41];
    uint8_t dropformat;  // DF_: the drop file that filled the session
    uint16_t dropgiven;  // DG_: the values the file gave (the rest are defaults)
    uint16_t dropnotes;  // DN_: values capped, guessed or found implausible
    uint16_t multitasker;
    uint8_t lastnode;
    int16_t nodefile;
    uint8_t namelen;

    // The connection: how the host hands over the caller.
    uint8_t comport;
    uint32_t linestatusaddr;
    uint8_t conntype;    // CONN_: how the host hands over the caller
    int32_t connhandle;  // its descriptor number, -1 for none
    uint32_t baud;       // 0 when not given

    // The terminal, and what a door reads and sets of its output and keys.
    uint8_t termflags;
    uint8_t termtype;     // TT_: the terminal the file names
    uint8_t screenrows;   // taken as signed
    uint16_t screencols;  // the caller's columns: the drop file's, or the screen's once a door
                          // asked (termscreensize); 0 while not known
    uint8_t charset;      // the caller's terminal's character set (CS_ of
                          // <wendlow/platform.h>; termcharset sets it)
    uint8_t hotkeyattr;
    uint8_t menuattr;
    volatile std::sig_atomic_t breakflag;
    char carryover[CARRYMAX + 1];
    uint16_t inhotkey;

    // The lines of XTRN.DAT that the kit reads nowhere, kept under the
    // names of their lines for a door that wants them.
    char line2text[41];
    uint32_t line12value;
    char line15text[9];
    char line16char;
    char line18text[13];
    uint16_t line20value;
    uint16_t line21hex;
    uint16_t line22value;
    uint8_t yesbits;
    char line25texts[6][41];
    char tail1text[27];
    char tail2text[27];
    char tail3text[27];
    char tail4text[27];
    uint32_t tail5hex;
    char tail6text[31];
    char tail7text[31];
    char tail8text[11];
    char tail9text[27];
    char tail10text[27];
    char tail12text[26];
};

static_assert(sizeof(Session::carryover) == 81, "word wrap carries at most 80 characters");
static_assert(sizeof(Session::uname) == 26, "user names are 25 characters");

extern Session session;

// The kit's version, shown in the banner.
extern const char kitversion[];

// Whether the host's own shared files are there: the node records, the user
// names, the user and node messages, and the hot keys built on them belong
// to the host that writes XTRN.DAT. Every call that needs them tests this
// first, and under another drop file gives its "not available on this host"
// result without opening a file.
inline bool hostfiles(void)
{
    return session.dropformat == DF_XTRN;
}

// The seconds the caller may stay, counted from starttime.
inline uint32_t timeleft(void)
{
    return static_cast<uint32_t>(session.timelimit) + session.timeextra;
}

// The sysop rule used everywhere: seclevel as a signed 8-bit number, 90 or more.
inline bool issysop(void)
{
    return static_cast<int8_t>(session.seclevel) >= 90;
}

// ---- Paths built from a directory of the session and a file name.

constexpr size_t PATHSIZE = 512;  // holds every directory of the session and a file name

// Formats a path into out (size bytes). False when it does not fit: the
// caller then treats the file as one that cannot be opened, and never uses a
// cut path that could name another file.
[[nodiscard]] bool makepath(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- The loader of the drop file XTRN.DAT and its small text helpers.

// Fills the session from <nodedir>XTRN.DAT. Ends the process with exit code 1
// when the file cannot be opened or memory for the program names runs out.
void xtrnload(void);

// Fills the fields common to every drop file from XTRN.DAT's own, after
// xtrnload: the alias is uname, the level seclevel, the terminal termflags,
// the connection local for comport 0 and standard input and output else.
void xtrncommon(void);

// ---- The readers of the common drop files.

// The format of a drop file by its name (the last component of path), in
// any case: XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF (n a digit or a
// letter), CHAIN.TXT; DF_NONE for any other.
uint8_t dropformatof(const char *path);

// Reads the drop file at path, of format (not DF_XTRN, which xtrnload
// reads), into the session: the fields every drop file gives (realname,
// security, timeextra, termtype, screencols, hostname, sysopname, conntype,
// connhandle, baud, dropformat, dropgiven, dropnotes), and uname, usernum,
// seclevel, timelimit, termflags, screenrows, thisnode and comport.
// node is the node to take where the file does not say it (0: none, node 1);
// local makes the session local, with no carrier to watch (else the carrier
// is watched; doorbegin attaches the socket the file names, if any).
// A file that cannot be opened or read leaves one line in err (size bytes,
// without a line end) that names the file and the line, and gives false.
[[nodiscard]] bool dropread(const char *path, uint8_t format, uint8_t node, bool local, char *err, size_t size);

// Finds the drop file of a door: the file given (its format by its name),
// or in the directory given, or without either in nodedir (when not null)
// and then in the current directory ("./"): XTRN.DAT, DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF for node (a digit; 10 on a letter from A, and 0 for 10),
// DORINFO1.DEF, CHAIN.TXT, in that order, each name in any case. Gives the
// format with the file's path in path (size bytes), or DF_NONE with one line
// in err (errsize bytes) naming the directories looked in or the file.
[[nodiscard]] uint8_t dropfind(const char *given, const char *nodedir, uint8_t node, char *path, size_t size, char *err,
                               size_t errsize);
// Makes the directory of the drop file at path nodedir ("./" for a bare
// name); false, nodedir untouched, when it holds more than NODEDIRMAX.
[[nodiscard]] bool dropnodedir(const char *path);

// Cuts a text at its first tab, then removes trailing characters of code 0x20
// or less. Leading blanks stay.
void trimline(char *s);

// Hexadecimal digits up to the first NUL or blank; no character is rejected
// (each adds its low four bits, plus 9 when bit 6 is set). Wraps in 32 bits.
uint32_t hextoul(const char *s);

// Decimal value in the C runtime's manner: leading white space, one optional
// sign, digits up to the first other character, 0 without a digit. Accumulated
// in 32 bits with wrap-around; the caller keeps the low bits it needs.
uint32_t decval(const char *s);

}  // namespace wendlow
