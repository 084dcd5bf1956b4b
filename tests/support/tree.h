// Test fixtures over real files: a temporary directory, whole-file reads and
// writes, a BBS tree (node directory with XTRN.DAT and an empty tarvo.req,
// control directory with NODE.DAB, data directory with USER/NAME.DAT and
// MSGS/), and a runner that
// starts build/wendlow on such a tree with pipes for its input and output.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <wendlow/files.h>

// A fresh directory under $TMPDIR, removed with everything in it at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void writefile(const std::string &path, const std::string &bytes);
std::string readfile(const std::string &path);
bool exists(const std::string &path);
void makedirs(const std::string &path);

// The lines of XTRN.DAT, with the values a test usually wants.
struct Xtrn {
    std::string uname = "Test Caller";
    std::string line2 = "Alias";
    std::string consolename = "The Sysop";
    std::string chatname = "Chat Guest";
    std::string ctrldir;   // filled by BbsTree
    std::string datadir;   // filled by BbsTree
    int nodecount = 4;
    int thisnode = 1;
    int timelimit = 3600;
    std::string term = "Y";
    int screenrows = 24;
    int seclevel = 50;
    int comport = 0;
    uint32_t linestatusaddr = 0;
    std::vector<std::string> prognames;
    int slicemode = 0;
    // The file's text, every line ended by CR LF.
    std::string text() const;
};

std::string noderecbytes(const wendlow::NodeRecord &r);
wendlow::NodeRecord noderecof(const std::string &bytes, int node);  // node n's record

// A 25- or 30-wide USER/NAME.DAT record: the name, ETX when shorter, CR LF.
std::string namerecord(const std::string &name, int width = 25);

struct BbsTree {
    TempDir dir;
    std::string node, ctrl, data;  // directories, each ending in '/'
    Xtrn xtrn;
    BbsTree();
    // Writes XTRN.DAT from xtrn (ctrldir and datadir filled in).
    void writextrn();
    void writenodes(const std::vector<wendlow::NodeRecord> &recs);
    std::string nodefile() const { return ctrl + "NODE.DAB"; }
    void writenames(const std::vector<std::string> &names, int width = 25);
    std::string msgfile(const std::string &name) const { return data + "MSGS/" + name; }
    // The names of the node message files (MSGS/N*.MSG) that exist.
    std::set<std::string> nodemsgfiles() const;
};

struct DoorRun {
    std::string out, err;
    int code = -1;       // exit code, or -1 when it did not exit normally
    int signal = 0;      // the signal that ended it
    bool timedout = false;
};

struct DoorOptions {
    std::vector<std::string> args = {"1"};
    std::string input;           // written to its standard input
    bool closeinput = true;      // close standard input after writing
    std::string cwd;             // current directory (empty: the tree's node directory)
    bool setnode = true;         // set SBBSNODE
    std::string nodeenv;         // SBBSNODE when not empty (else the tree's node dir)
    double timeout = 20;         // seconds before it is killed
    std::vector<int> closefds;   // standard descriptors the door starts with closed
    bool nonblockingoutput = false;  // its standard output has O_NONBLOCK set
    bool socketoutput = false;   // its standard output is a socket, not a pipe
    long fsizelimit = -1;        // RLIMIT_FSIZE in bytes, when not negative
};

// The door's binary, as the build placed it.
std::string doorpath();
// In a child about to exec: every signal back to its default action and none
// blocked, whatever the test process set (it ignores SIGPIPE), so that the
// door starts as a host would start it.
void defaultsignals();
DoorRun rundoor(const BbsTree &tree, const DoorOptions &opt = DoorOptions());

// A door started on a tree and talked to step by step, for tests that must
// see a prompt before they send a key.
struct DoorProcess {
    int pid = -1;
    int infd = -1, outfd = -1, errfd = -1;
    std::string out, err;  // everything read so far
    DoorProcess(const BbsTree &tree, const DoorOptions &opt = DoorOptions());
    ~DoorProcess();
    DoorProcess(const DoorProcess &) = delete;
    DoorProcess &operator=(const DoorProcess &) = delete;
    // Reads until out holds text (true) or the timeout passes (false).
    bool waitfor(const std::string &text, double timeout = 10);
    void send(const std::string &keys);
    void closeinput();
    // Waits for the end of the process (killing it after timeout) and reads
    // the rest of its output; the exit code, or -1.
    int wait(double timeout = 10);
    bool exited = false;
    int signal = 0;
};
