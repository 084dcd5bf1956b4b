// wendlow-run, the local runner for door authors: a throwaway BBS tree laid
// out in the harness's file formats, the door run on the current terminal
// as a host runs it, and a report of what the door left in the tree.
//
//   options.cpp  the command line and the usage text
//   beneath.cpp  the tree's files reached from its directory, no link followed
//   tree.cpp     laying out a tree, or reusing a kept one (the host's part
//                of a caller's logon)
//   report.cpp   the tree's files before and after the run, and the report
//   together.cpp other runners on the same tree while the door ran
//   listen.cpp   --listen: the caller over telnet, the door on a
//                pseudo-terminal, or (--socket) the door given the socket
//   main.cpp     the run: the door's process, signals, terminal, exit code
//
// Exit codes of the runner's own: 125 for a bad command line or a tree that
// cannot be laid out or is refused (not the user's own alone, or holding a
// link where the runner writes, before the door ran or after), 126 for a
// door that cannot be run, 127 for one that is not there; otherwise the
// door's exit code, or 128 + the signal that ended it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <wendlow/session.h>
#include "platform/telnet.h"

namespace wendlow::run {

constexpr int EXIT_RUNNER = 125;  // the runner's own failure
constexpr int EXIT_CANNOTRUN = 126;
constexpr int EXIT_NOTFOUND = 127;

constexpr int NAMEMAX = 25;  // a user name, as XTRN.DAT and NAME.DAT hold it

struct Options {
    int node = 1;
    std::string user = "Test Caller";
    int rows = 0;                  // 0: the terminal's rows, or 24
    std::string tree;              // empty: a throwaway tree
    uint8_t dropformat = DF_XTRN;  // the caller's drop file (--dropfile)
    std::string door;
    std::vector<std::string> args;
    bool help = false;
    // The caller, the terminal and the line.
    int usernum = 1;
    bool usergiven = false;  // --user given: its name is written for usernum
    int security = 50;
    int minutes = 60;     // time left
    bool plain = false;   // a terminal without ANSI
    bool remote = false;  // a remote session: the carrier is watched
    std::string charset;  // WENDLOW_CHARSET for the door; empty: as given
    std::string listen;   // --listen's [ADDRESS:]PORT; empty: this terminal
    bool socket = false;  // --socket: the door gets the caller's socket
    bool raw = false;     // --raw: that socket handed over raw, not telnet
    int handover = -1;    // the caller's socket as the door gets it; -1 none
};

// The command line into opt; false with a message in *error when it is
// not one the runner takes.
bool parseoptions(int argc, char **argv, Options *opt, std::string *error);
// The usage text, ended by a line feed.
std::string usagetext(void);

// ---- The tree's files, one component at a time (beneath.cpp). Each
// throws std::runtime_error with the runner's message for the path shown.
// The message that refuses a link at path.
std::string linkrefusal(const std::string &path);
// The tree's directory, made with mode 0700 when missing (the directories
// above it as mkdir -p makes them), opened without following a link in its
// last component: refused when it is a link, not the user's own, or
// writable by group or others. Its descriptor (O_PATH).
int treeroot(const std::string &path);
// The directory name in dirfd, made with mode 0700 when missing and make is
// set, under the same rules as the tree's; its descriptor (O_PATH). Without
// make, -1 when it is not there or is no directory.
int owndir(int dirfd, const char *name, bool make, const std::string &shown);
// A regular file name in dirfd, opened with flags (O_CREAT makes it with mode
// 0600): refused when it is a link; -1 with errno when it cannot be opened
// (EINVAL: it is no regular file).
int treefile(int dirfd, const char *name, int flags, const std::string &shown);
// Refused when name in dirfd is a link.
void refuselink(int dirfd, const char *name, const std::string &shown);
// Up to most bytes of fd from at: fewer at the end of the file.
std::string readat(int fd, uint64_t at, size_t most);
// Bytes into fd at at, every one of them.
void writeat(int fd, uint64_t at, const std::string &bytes, const std::string &shown);

// The tree the door runs on.
struct RunTree {
    std::string root;     // without a trailing '/'
    std::string nodedir;  // the caller's node directory, ending in '/'
    int fd = -1;          // root's directory, held for the run: every file
                          // of the tree is reached from it
};
// Lays out a fresh tree under root, or, when root already holds one of the
// runner's, logs the caller on there as a host does: the node's drop file
// written anew, its record showing the caller on line, the caller's name in
// NAME.DAT; everything else stays as the last run left it, and what it lost
// is laid out again. Throws std::runtime_error when it cannot, or when the
// tree is not one the runner may write (tree.cpp tells which).
RunTree preparetree(const std::string &root, const Options &opt);

// The caller's logoff, as the host's: the caller's node record back to
// waiting for a call, unless another caller is on the node by now. Errors
// and auxlong stay. False when the record could not be read or written;
// *refused holds the message when the tree is refused (a link in the path
// of NODE.DAB, a directory of it now writable by others).
bool logoff(const RunTree &tree, const Options &opt, std::string *refused);

// The mark of a tree the runner laid out, in its root; it also counts the
// runs on the tree (together.cpp).
constexpr char MARKFILE[] = ".wendlow-run";

// A runner's presence on a tree while its door runs.
struct Presence {
    int fd = -1;                 // the mark, flocked shared
    unsigned long long own = 0;  // the count of runs with this one
    bool others = false;         // another runner was on the tree
};
// Comes onto the tree (its directory's descriptor) as the door starts;
// tells whether another runner is on it.
Presence arrive(int rootfd);
// Leaves it as the door has ended: true when another runner was on the
// tree at any time since arrive.
bool leave(Presence *p);

// What the report keeps of a file of the tree, read in pieces: never more
// of its bytes than SHOWMAX at a time.
constexpr size_t SHOWMAX = 4096;   // the bytes of a message shown, at most
constexpr size_t NODESHOWN = 255;  // the node records told, at most
struct FileState {
    bool link = false;    // a link, not followed: nothing else is known
    bool unread = false;  // a file the runner may not open or read: its
                          // length and time alone are known
    uint64_t size = 0;
    int64_t mtime = 0;  // the modification time, s and ns
    long mtimens = 0;
    uint64_t hash = 0;        // of every byte (filehash)
    bool hashed = false;      // hash was computed
    uint64_t prefixhash = 0;  // of the bytes the file had before (after a
    bool prefixed = false;    // file that grew: to tell what was added)
    std::string head;         // the first SHOWMAX bytes of a message, the
                              // first NODESHOWN records of NODE.DAB
    std::string added;        // the first SHOWMAX bytes past the old size
};
// Every regular file and link under the tree, by its path from the root
// ("ctrl/NODE.DAB"), and the names of the users on line in NODE.DAB.
struct Snapshot {
    std::map<std::string, FileState> files;
    std::map<unsigned, std::string> names;  // "" for a user without a name
};
// The tree's files as they are, read through rootfd without following a
// link. With before, a file that grew since is hashed only up to its old
// size and one of another size not at all: a door's new 2 GiB file costs
// no more than its first bytes. Directories deeper than DEPTHMAX below the
// root are not looked into.
constexpr int DEPTHMAX = 32;
Snapshot snapshot(int rootfd, const Snapshot *before = nullptr);
// A 64-bit hash of bytes fed in pieces of any size: seed with HASHSEED,
// feed each piece with the hash so far.
constexpr uint64_t HASHSEED = 0xcbf29ce484222325ULL;
uint64_t filehash(uint64_t h, const unsigned char *bytes, size_t n);
// The same hash fed n zero bytes, in time that grows with n's digits only.
uint64_t zeroshash(uint64_t h, uint64_t n);
// What the door left: the node records, the messages it added under
// data/MSGS/, and every other file it made, changed or removed. With
// together (another runner was on the tree meanwhile) it says so first and
// tells the changes as the tree's while the door ran, not as the door's.
// The runner's mark is no file of the tree's.
std::string report(const Snapshot &before, const Snapshot &after, bool together = false);
// A file's bytes as a terminal can show them: Ctrl-A and other control
// characters as ^A, bytes from 0x80 as M-x (as cat -v shows them), each CR
// LF or LF a line of its own, each line indented.
std::string visible(const std::string &bytes, const std::string &indent);

// ---- --listen
// The caller who came to the port, and the door's pseudo-terminal.
struct Caller {
    int sock = -1;
    int master = -1, slave = -1;
    TelnetCodec codec = {};
    std::string typed;             // typed before the door started
    uint16_t cols = 80, rows = 0;  // the window; rows 0 until the client tells
    bool handover = false;         // the door gets the socket (--socket)
};
// [ADDRESS:]PORT into its parts (the loopback address when none is given);
// false when it is no such text.
bool parselisten(const std::string &text, std::string *address, std::string *port);
// A socket listening there, and the address it took in *where; -1 with a
// message in *error.
int listenon(const std::string &address, const std::string &port, std::string *where, std::string *error);
// Waits for one caller, asks for telnet's options and waits up to a second
// for its window; for a socket the door gets, up to that second for the
// answers to every request as well, so that none of them reaches a door
// that takes the socket raw.
bool takecaller(int listener, Caller *c, std::string *error);
// The door's pseudo-terminal, raw, with the caller's window.
bool openterminal(Caller *c, std::string *error);
// In the door's process: the terminal as its controlling terminal, its
// standard input and output.
void doorterminal(const Caller &c);
// In the door's process, with --socket: the caller's socket kept open
// across exec, standard input and output on /dev/null.
void doorsocket(const Caller &c);
// Passes the bytes between the caller and the door until the door ends;
// its wait status. The connection is closed then.
int relay(Caller *c, int pid);

}  // namespace wendlow::run
