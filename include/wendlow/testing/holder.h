// <wendlow/testing/holder.h>: another node, holding what a test's door must
// wait for or give up on.
//
// The share locks of the message and name files and the record locks of
// NODE.DAB stop other processes, not the one that holds them, so another
// node is a second real process: a Holder forks a child that takes the lock
// (acquire, run in the child, says whether it got it), reports, and keeps it
// until release() or the end of the Holder; the child's death frees every
// lock it took. The test process meanwhile runs the door's code (on the fake
// platform or as a process) against the held file.
//
// The acquire functions below take the locks the way another node's
// programs take them, each without waiting: true when taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wendlow::testing {

struct Holder {
    int pid = -1;
    int cmdfd = -1;
    bool held = false;  // acquire() succeeded in the child
    // Returns once the child has run acquire and reported.
    explicit Holder(const std::function<bool()> &acquire);
    ~Holder();
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    // Lets go: returns only once the child is gone, its locks with it.
    void release();
};

// The share lock of a file that another node has open: exclusive as a
// writer's (deny-all, flock LOCK_EX), else a reader's (deny-write,
// LOCK_SH). The file is created, empty, when it does not exist.
[[nodiscard]] bool holdshare(const std::string &path, bool exclusive = true);
// A write lock on len bytes of the file from offset (len 0: to the end and
// beyond), as an open-file-description lock (F_OFD_SETLK) or, with
// classic, a process-associated one (F_SETLK).
[[nodiscard]] bool holdbytes(const std::string &path, uint32_t offset, uint32_t len, bool classic = false);
// Node n's record lock in the NODE.DAB at path (its 15 bytes).
[[nodiscard]] bool holdrecord(const std::string &path, int node);

}  // namespace wendlow::testing
