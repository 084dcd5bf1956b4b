// <wendlow/testing/tree.h>: a BBS tree for a door's tests, laid out over
// real files, and the helpers for the files in it.
//
// A door's tests run the door (in-process on the fake platform of
// <wendlow/testing/fake.h>, or as a process with <wendlow/testing/door.h>)
// on a tree that looks to it as a host's would:
//
//   <root>/node1/XTRN.DAT        the drop file, written from the fields of
//                                BbsTree::xtrn (a caller on node 1 of 4)
//   <root>/ctrl/NODE.DAB         four node records: node 1 has the caller
//                                on line (callerrecord: user 1, running a
//                                door, locally), nodes 2 to 4 wait for a
//                                call (all zero)
//   <root>/data/USER/NAME.DAT    "Test Caller", "Second User", "Third User"
//   <root>/data/MSGS/            empty: the message files go here
//
// Nothing else: a door's own files (its configuration, its data) are the
// test's to write. Every directory name ends in '/', so that a file name can
// be appended. A test changes what it needs (a field of xtrn and
// writextrn(), writenodes, writenames, addnode for more node directories)
// and reads back what the door left with readfile and
// <wendlow/testing/readers.h>.
//
// Guarantees: each writer writes the whole file anew, in the host's own
// format byte for byte (CR LF line ends, 15-byte little-endian records,
// ETX-ended names), and throws std::runtime_error when it cannot; the
// temporary root and everything in it is removed when the tree goes out of
// scope. Nothing here goes through the kit or the platform table, so a test
// may lay out and read files while the fake platform is installed, and the
// files are what a host would write, not what the kit's own code makes of
// them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/session.h>

namespace wendlow::testing {

// A directory for a test's files. The default is a fresh one under $TMPDIR
// (or /tmp), removed with everything in it at the end unless keep is set.
// Given a path, it is that directory, made with its parents when missing,
// and kept at the end (a tree that outlives the program, such as a demo's).
struct TempDir {
    std::string path;  // without a trailing '/'
    bool keep = false;
    TempDir();
    explicit TempDir(const std::string &path);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Whole files: writefile replaces the file with bytes (throws when it
// cannot); readfile gives every byte of it, or "" when it cannot be read.
void writefile(const std::string &path, const std::string &bytes);
std::string readfile(const std::string &path);
bool exists(const std::string &path);
// Makes the directory and every missing one above it.
void makedirs(const std::string &path);
// Removes every file directly inside dir (not the directories).
void emptydir(const std::string &dir);

// Lines ended by CR LF, one after the other: a text file as the host writes it.
std::string crlflines(const std::vector<std::string> &lines);

// The fields of XTRN.DAT, line by line, named as the session fields that the
// kit's loader fills from them (<wendlow/session.h>), with the values a test
// usually wants: a colour ANSI caller with 24 rows and an hour to stay, at
// security level 50, in a local session (comport 0), on node 1 of 4.
// Numbers are written in decimal; texts as they are (so a test may give a
// line any text, even one the loader must cut or ignore).
struct Xtrn {
    std::string uname = "Test Caller";      // 1
    std::string line2text = "Alias";        // 2
    std::string consolename = "The Sysop";  // 3
    std::string chatname = "Chat Guest";    // 4
    std::string ctrldir;                    // 5: BbsTree fills it in (whole, or
                                            //    "../ctrl/" when of 80 characters
                                            //    or more: a line holds 79 and
                                            //    its line end)
    std::string datadir;                    // 6: the same, "../data/"
    int nodecount = 4;                      // 7
    int thisnode = 1;                       // 8
    int timelimit = 3600;                   // 9: seconds left
    std::string term = "Y";                 // 10: Y colour ANSI, M monochrome ANSI, else none
    int screenrows = 24;                    // 11
    uint32_t line12value = 0;               // 12
    int seclevel = 50;                      // 13: 90 or more is a sysop
    std::string line14 = "0";               // 14: read and ignored
    std::string line15text = "ABCDEFGH";    // 15
    std::string line16char = "X";           // 16
    int usernum = 1;                        // 17
    std::string line18text = "MM/DD/YY";    // 18
    int comport = 0;                        // 19: 0 is a local session
    int line20value = 38400;                // 20
    std::string line21hex = "3F8";          // 21
    int line22value = 4;                    // 22
    std::string line23 = "N";               // 23: "Y" sets bit 0 of yesbits
    std::string line24 = "N";               // 24: "Y" sets bit 1
    std::vector<std::string> line25texts = std::vector<std::string>(6);  // 25 to 30
    uint32_t linestatusaddr = 0;                                         // 31
    std::vector<std::string> prognames;                                  // 32 (their count), then one line each
    // The ten lines after the name list (tail1text to tail10text, the fifth
    // read as hexadecimal), then slicemode and tail12text.
    std::vector<std::string> tailtexts = std::vector<std::string>(10);
    int slicemode = 0;
    std::string tail12text;
    // The lines in file order, and the file's text (every line ended by CR LF).
    std::vector<std::string> lines() const;
    std::string text() const;
};

// The caller of an Xtrn in the drop file of another host, as such a host
// writes it (CR LF line ends): format is DF_DOOR32 (11 lines), DF_DOORSYS
// (52 lines), DF_DORINFO (13 lines) or DF_CHAIN (32 lines), of
// <wendlow/session.h>; DF_XTRN gives x.text(). Each holds the caller's name
// (uname as alias and real name; DORINFOn.DEF's first name up to its first
// blank and the rest as the last name), user number, security level, time
// left (in the file's unit: whole minutes where it counts minutes, cut
// down), node, screen rows (DOOR.SYS, CHAIN.TXT), terminal (term "Y" or "M":
// ANSI, else none) and connection (comport 0: a local session, else a
// caller on standard input and output), with a host "Test BBS" of sysop
// "The Sysop". dropfilename gives the name a host gives the file for node
// (DORINFOn.DEF with n the node for nodes 1 to 9, DORINFO1.DEF above).
std::string dropbytes(const Xtrn &x, uint8_t format);
std::string dropfilename(uint8_t format, int node);

// A node record in NODE.DAB's form: 15 bytes, status, errors, activity, then
// user, speed, flags and aux in two bytes and auxlong in four, each low byte
// first. Several records give the file that holds them, node 1 first.
std::string noderecbytes(const NodeRecord &r);
std::string noderecbytes(const std::vector<NodeRecord> &recs);

// A USER/NAME.DAT record, 25 or 30 characters wide and CR LF: the name, then
// ETX and blanks when it is shorter (a longer name is cut to the width).
std::string namerecord(const std::string &name, int width = 25);

// The record of a node with user on line (NS_ONLINE), doing activity (an
// NA_ code; aux as nodeshow reads it for that activity), connected locally
// (speed 0) unless speed is given, no flags.
NodeRecord nodeonline(uint16_t user, uint8_t activity = NA_MAINMENU, uint16_t aux = 0, uint16_t speed = 0);

struct BbsTree {
    TempDir dir;                   // the root
    std::string node, ctrl, data;  // node 1's directory, the control and data directories
    Xtrn xtrn;                     // what writextrn writes; ctrldir and datadir filled in
    // The tree under a fresh temporary root, removed at the end.
    BbsTree();
    // The tree under root (made when missing), kept at the end: the files of
    // the tree are written anew, nothing else under root is touched.
    explicit BbsTree(const std::string &root);
    BbsTree(const BbsTree &) = delete;
    BbsTree &operator=(const BbsTree &) = delete;

    // Writes node 1's XTRN.DAT from xtrn.
    void writextrn();
    // Writes the caller of xtrn in node 1's directory in another host's
    // drop file (dropbytes) in place of XTRN.DAT, which it removes; DF_XTRN
    // writes XTRN.DAT again. The host's shared files stay in the tree, as
    // a door under that host never opens them.
    void writedropfile(uint8_t format);
    // The record the host keeps for the caller of xtrn while a door runs:
    // nodeonline(xtrn.usernum, NA_EXTERNAL, 1), which nodeshow tells as
    // "running external program locally".
    NodeRecord callerrecord() const;
    // Another node's directory, <root>/node<n>/, made when missing, with an
    // XTRN.DAT from xtrn for node n (thisnode n, the rest as xtrn has it).
    std::string addnode(int n);
    void writenodes(const std::vector<NodeRecord> &recs);
    std::string nodefile() const { return ctrl + "NODE.DAB"; }
    void writenames(const std::vector<std::string> &names, int width = 25);
    std::string namefile() const { return data + "USER/NAME.DAT"; }
    // A file under MSGS/ in the data directory, by its name ("0007.MSG"),
    // and the names the kit gives a user's and a node's message file.
    std::string msgfile(const std::string &name) const { return data + "MSGS/" + name; }
    std::string usermsgfile(unsigned user) const;  // MSGS/0007.MSG: at least four digits
    std::string nodemsgfile(unsigned node) const;  // MSGS/N003.MSG: at least three
    // The names of the node message files (MSGS/N*.MSG) that exist.
    std::set<std::string> nodemsgfiles() const;

  private:
    void layout();
};

}  // namespace wendlow::testing
