// <wendlow/session.h>: the session record, the drop-file loader and paths.
//
// The session record is the kit's whole state, one zero-filled static
// instance for the run, `session`. Most of it comes from the host's drop file
// XTRN.DAT (xtrnload), the rest is set by the start-up or is the working
// state of the terminal output and keyboard routines. A text field of up to N
// characters is an array of N + 1 bytes. The guide kit.md tells line by line
// which field each line of XTRN.DAT fills, how it is read and in what unit.
//
// The session subsystem is two headers: this one, the record at the bottom
// of the kit that every other part reads, and <wendlow/start.h>, the start-up
// that fills it, which needs the terminal and the shared files above it.
//
// What a door may use:
// - After doorstart (or sessioninit) every field of the drop file is filled,
//   nodedir ends with a separator, nodefile is open for the run and namelen
//   is 25 or 30. A door reads the caller (uname, usernum, seclevel with
//   issysop, timelimit), the host (nodecount, thisnode, ctrldir, datadir) and
//   the terminal (termflags, screenrows, and charset, which only
//   termcharset of <wendlow/term.h> changes). It may change warnsecs and
//   hangupsecs, the inactivity limits of the next key waits (the output
//   limit keeps what the start-up gave it), and look at breakflag, which a
//   Ctrl-C sets; while it is set termputs writes nothing, until the next key
//   wait clears it, so a door that draws a new screen after a pause clears
//   it first (the guide tells how). The working state at the end of the
//   record belongs to the output and key routines.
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
    DF_DOOR32 = 1,    // DOOR32.SYS
    DF_DOORSYS = 2,   // DOOR.SYS, 52 lines (or the older 20 and 31)
    DF_DORINFO = 3,   // DORINFOn.DEF
    DF_CHAIN = 4,     // CHAIN.TXT
    DF_NONE = 0xFF,   // no drop file the kit knows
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
    DN_TIMECAPPED = 0x0001,    // more than 24 hours left: 24 hours
    DN_TIMESECONDS = 0x0002,   // the minutes line held seconds (whole minutes over 24 hours)
    DN_TIMEMISSING = 0x0004,   // no time left given: an hour
    DN_NODEGUESSED = 0x0008,   // no node given: node 1
    DN_NODEBAD = 0x0010,       // a node outside 1 to 255: node 1
    DN_ALIASCUT = 0x0020,      // the alias was longer than 25 characters
    DN_NAMECUT = 0x0040,       // the real, host or sysop name longer than 40
    DN_ALIASFROMREAL = 0x0080, // no alias: the real name
    DN_SECURITYBAD = 0x0100,   // the level is no number from 0 to 65535: 0
    DN_USERBAD = 0x0200,       // the user number is none from 1 to 65535: 0
    DN_TERMBAD = 0x0400,       // a terminal of no known kind: plain text
    DN_ROWSBAD = 0x0800,       // rows outside 1 to 255: 24
    DN_COLSBAD = 0x1000,       // columns outside 1 to 999: not given
    DN_TIMEBAD = 0x2000,       // the time left is no number of 0 or more: an hour
};

// Time left under the common drop files is capped at 24 hours.
constexpr uint32_t DAYSECS = 86400;

constexpr int NODEDIRMAX = 255;  // characters of nodedir, backslash included
constexpr int DIRMAX = NODEDIRMAX + 80;
constexpr int LINEBUFSIZE = 512;
constexpr int SAVEDSLOTS = 4;
constexpr int CARRYMAX = 80;

// What the caller's terminal shows on the current output line, kept by the
// output core beside linebuf (working state of the kit), so that a hot key's
// redraw can show the line as it was seen when linebuf alone would not: after
// backspaces took back bytes of escape sequences, or once more than 512 bytes
// (cursor moves among them) have gone out on one line.
// The view follows VIEWCOLS columns, or for a door that asked for the
// caller's screen size (termscreensize) its screencols, up to VIEWCOLSMAX.
constexpr int VIEWCOLS = 80;      // the screen width the kit writes for
constexpr int VIEWCOLSMAX = 255;  // the widest screen a line view follows
constexpr int VIEWPARAMS = 16;    // parameters of one control sequence
constexpr int VIEWMARKS = LINEBUFSIZE / 8;

struct LineView {
    uint8_t text[VIEWCOLSMAX];   // character in each column; 0 where none is
    uint8_t attrs[VIEWCOLSMAX];  // its attribute; where none is, the one it
                                 // was erased in (0: never written)
    uint8_t width;             // the columns followed (VIEWCOLS or more)
    uint8_t cursor;            // column; width when a character went into
                               // the last column and the cursor waits there
    uint8_t savedcol;          // the column saved by ESC [ s
    uint8_t pen;               // the attribute in force
    uint8_t flags;             // what the view follows, in the kit's own bits
    uint8_t state;             // where the parser of escape sequences stands
    uint8_t nparams;           // parameters of the sequence being read
    uint16_t params[VIEWPARAMS];
    uint8_t marks[VIEWMARKS];  // linebuf bytes that belong to escape sequences
};

struct Session {
    // Directories, the user and the host, from SBBSNODE and XTRN.DAT.
    char nodedir[NODEDIRMAX + 1];
    char uname[26];
    char line2text[41];
    char consolename[41];
    char chatname[41];
    char ctrldir[DIRMAX + 1];
    char datadir[DIRMAX + 1];
    uint8_t nodecount;
    uint8_t thisnode;
    uint16_t timelimit;
    uint8_t termflags;
    uint8_t screenrows;  // taken as signed
    uint32_t line12value;
    uint8_t seclevel;    // compared as signed: 90 or more is a sysop
    char line15text[9];
    char line16char;
    uint16_t usernum;
    char line18text[13];
    uint8_t comport;
    uint16_t line20value;
    uint16_t line21hex;
    uint16_t line22value;
    uint8_t yesbits;
    char line25texts[6][41];
    uint32_t linestatusaddr;
    uint16_t progcount;
    char **prognames;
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
    uint16_t slicemode;
    char tail12text[26];

    // The caller, the host and the connection as every drop file gives them
    // (dropread for the common drop files; xtrncommon for XTRN.DAT). What a
    // door reads of the caller is uname, realname, usernum, seclevel (and
    // security), the time left (timelimit + timeextra), termtype with
    // termflags, screenrows and screencols, thisnode, hostname, sysopname,
    // conntype, connhandle and baud, whatever the format.
    uint8_t dropformat;   // DF_: the drop file that filled the session
    char realname[41];    // the caller's real name; empty when not given
    uint16_t security;    // the level as the file gives it (seclevel is its 8-bit form)
    uint32_t timeextra;   // seconds beyond timelimit's 16 bits (0 under XTRN.DAT)
    uint8_t termtype;     // TT_: the terminal the file names
    uint16_t screencols;  // the caller's columns: the drop file's, or the screen's once a door
                          // asked (termscreensize); 0 while not known
    char hostname[41];    // the host's (or its software's) name
    char sysopname[41];
    uint8_t conntype;     // CONN_: how the host hands over the caller
    int32_t connhandle;   // its descriptor number, -1 for none
    uint32_t baud;        // 0 when not given
    uint16_t dropgiven;   // DG_: the values the file gave (the rest are defaults)
    uint16_t dropnotes;   // DN_: values capped, guessed or found implausible

    // Set by the start-up.
    uint16_t multitasker;
    uint32_t starttime;
    char carryover[CARRYMAX + 1];
    uint8_t hotkeyattr;
    uint8_t menuattr;
    uint16_t warnsecs;
    uint16_t hangupsecs;
    uint8_t lastnode;
    volatile std::sig_atomic_t breakflag;
    int16_t nodefile;
    uint8_t namelen;
    uint8_t charset;  // the caller's terminal's character set (CS_ of
                      // <wendlow/platform.h>; termcharset sets it)

    // Working state of the output and input routines.
    uint8_t curattr;
    int8_t linecount;
    uint8_t screenfresh;
    uint8_t cursorrow;  // the cursor's row from 1 (termgoto, a clear screen,
                        // then line feeds); 0 while it is not known
    char linebuf[LINEBUFSIZE];
    int16_t linelen;
    uint8_t lineattr;
    LineView lineview;
    char savedlines[SAVEDSLOTS][LINEBUFSIZE + 1];
    uint8_t savedattrs[SAVEDSLOTS];
    LineView savedviews[SAVEDSLOTS];  // what each saved line showed
    uint8_t savedforms[SAVEDSLOTS];   // how it is redrawn, in the kit's own codes
    int8_t savedcount;
    uint8_t keyring[256];
    uint16_t keyin;
    uint16_t keyout;
    uint16_t inhotkey;
    // A row of keyreadms calls that gave 0: while idlerun is set, the next
    // one counts the inactivity limit from idlestart (clock seconds), and
    // has rung the bells when idlewarned is set. A poll that gives a key
    // clears idlerun.
    uint8_t idlerun;
    uint8_t idlewarned;
    uint32_t idlestart;

    // A full-screen door's own say (<wendlow/keys.h>). ending: the END_
    // reason while the kit ends the session and the door's end handler
    // runs (0 otherwise). clearlines: set while a hot key's dialog runs with
    // a redraw registered, so that the output core clears each line the
    // dialog writes to its end.
    uint8_t ending;
    uint8_t clearlines;
};

static_assert(sizeof(Session::linebuf) == 512, "the output line holds 512 characters");
static_assert(sizeof(Session::savedlines[0]) == 513, "a saved line is a whole output line and its NUL");
static_assert(sizeof(Session::keyring) == 256, "keyin and keyout wrap at 256");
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
bool makepath(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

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
// reads), into the session: every field of the block above, and uname,
// usernum, seclevel, timelimit, termflags, screenrows, thisnode and comport.
// node is the node to take where the file does not say it (0: none, node 1);
// local makes the session local, with no carrier to watch (else the carrier
// is watched; doorbegin attaches the socket the file names, if any).
// A file that cannot be opened or read leaves one line in err (size bytes,
// without a line end) that names the file and the line, and gives false.
bool dropread(const char *path, uint8_t format, uint8_t node, bool local, char *err, size_t size);

// Finds the drop file of a door: the file given (its format by its name),
// or in the directory given, or without either in nodedir (when not null)
// and then in the current directory ("./"): XTRN.DAT, DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF for node (a digit; 10 on a letter from A, and 0 for 10),
// DORINFO1.DEF, CHAIN.TXT, in that order, each name in any case. Gives the
// format with the file's path in path (size bytes), or DF_NONE with one line
// in err (errsize bytes) naming the directories looked in or the file.
uint8_t dropfind(const char *given, const char *nodedir, uint8_t node, char *path, size_t size, char *err,
                 size_t errsize);
// Makes the directory of the drop file at path nodedir ("./" for a bare
// name); false, nodedir untouched, when it holds more than NODEDIRMAX.
bool dropnodedir(const char *path);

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
