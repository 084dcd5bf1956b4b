// <wendlow/testing/door.h>: a door run as a process, as a host runs it.
//
// rundoor starts the door's program on a BBS tree (<wendlow/testing/tree.h>)
// with SBBSNODE naming the tree's node directory, the node directory as its
// current directory, every signal at its default and none blocked (whatever
// the test process set), the test's environment less WENDLOW_CHARSET (so
// that the caller's terminal speaks the PC set unless the test says
// otherwise) and with what DoorOptions::env adds, and pipes for its
// standard input, output and error;
// it writes the input, reads everything the door writes until the door
// ends, and gives the bytes and the exit code. DoorProcess does the same
// step by step, for a test that must see a prompt before it sends a key.
// Many DoorProcess objects at once are many nodes at once.
//
// The door is the program named by DoorOptions::door, or when that is empty
// the one given to setdoor() (a test program sets it once, e.g. from a path
// its build passes in: target_compile_definitions(mytests PRIVATE
// MYDOOR="$<TARGET_FILE:mydoor>")). Neither runner ever waits longer than
// its timeout: a door that hangs is killed and the run says so. The runners
// ignore SIGPIPE in the test process, so that writing keys to a door that
// has ended fails instead of ending the test.
//
//   BbsTree tree;
//   DoorOptions o;
//   o.door = MYDOOR;
//   o.input = "q";
//   DoorRun r = rundoor(tree, o);          // r.out, r.err, r.code
//
// runchild runs a function of the test program in a child process the same
// way, for code that ends the process (platexit on the real platform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wendlow/testing/tree.h>

namespace wendlow::testing {

struct DoorRun {
    std::string out, err;
    int code = -1;   // exit code, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it
    bool timedout = false;
};

struct DoorOptions {
    std::string door;                                      // the program; empty: doorpath()
    std::vector<std::string> args;                         // after the program's name (none by default)
    std::string input;                                     // written to its standard input
    bool closeinput = true;                                // rundoor: close standard input after writing
                                                           // (a DoorProcess keeps it until closeinput())
    std::string cwd;                                       // current directory (empty: the tree's node directory,
                                                           // or without a tree the test's own)
    std::optional<std::string> nodeenv;                    // SBBSNODE (unset: the tree's node directory,
                                                           // or without a tree none)
    bool setnode = true;                                   // false: SBBSNODE is not set at all
    std::vector<std::pair<std::string, std::string>> env;  // more variables, such as
                                                           // {"WENDLOW_CHARSET", "utf-8"}
    double timeout = 20;                                   // seconds before it is killed
    std::vector<int> closefds;                             // standard descriptors the door starts with closed
    bool nonblockingoutput = false;                        // its standard output has O_NONBLOCK set
    bool socketoutput = false;                             // its standard output is a socket, not a pipe
    int64_t fsizelimit = -1;                               // RLIMIT_FSIZE in bytes, when not negative
    int uid = -1;                                          // when not -1, run as this user and group (the
                                                           // door ends with 126 when that is refused)
};

// The door that the runners start when DoorOptions::door is empty.
void setdoor(const std::string &path);
// That door; throws std::runtime_error when none was set.
std::string doorpath(void);

// In a child about to exec: every signal back to its default action and none
// blocked, so that the program starts as a host would start it.
void defaultsignals(void);
// The monotonic clock in seconds, for a test that times a process.
double nowsecs(void);

DoorRun rundoor(const BbsTree &tree, const DoorOptions &opt = DoorOptions());
// Without a tree: SBBSNODE and the current directory only as opt gives them.
DoorRun rundoor(const DoorOptions &opt);

// A door started on a tree and talked to step by step. Everything it wrote
// so far is in out and err; the destructor kills it when it still runs.
struct DoorProcess {
    int pid = -1;
    int infd = -1, outfd = -1, errfd = -1;  // the test's ends of the pipes
    std::string out, err;
    bool exited = false;
    int signal = 0;  // the signal that ended it, after wait
    explicit DoorProcess(const BbsTree &tree, const DoorOptions &opt = DoorOptions());
    ~DoorProcess();
    DoorProcess(const DoorProcess &) = delete;
    DoorProcess &operator=(const DoorProcess &) = delete;
    // Reads until out holds text at or after position from (true), or the
    // timeout passes or the output ends without it (false).
    bool waitfor(const std::string &text, double timeout = 10, size_t from = 0);
    // Writes keys to its standard input (nothing once that is closed).
    void send(const std::string &keys);
    void closeinput();
    // Waits for the end of the process (killing it after timeout) and reads
    // the rest of its output; the exit code, or -1.
    int wait(double timeout = 10);
};

// fn run in a child process with its signals at their defaults. With
// capture, its standard input is /dev/null and its standard output and
// error are pipes that the parent reads to their end; without, it keeps the
// test process's descriptors. The child ends with exit code 0 when fn
// returns, and is killed after timeout seconds.
struct ChildRun {
    std::string out, err;
    int status = 0;  // the wait status
    int code = -1;   // the exit code, or -1 when it did not exit normally
};
ChildRun runchild(const std::function<void()> &fn, double timeout = 20, bool capture = true);

}  // namespace wendlow::testing
