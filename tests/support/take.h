// The host's side of a message file: it takes the messages away once it has
// shown them, while doors on other nodes append to the file (the stress run
// and the tests of nappend among real processes).
//
// A take, as a host does it: open the file for reading and writing (a
// missing file holds nothing to take), take its share lock as a writer
// without waiting (a refusal is tried again later), make sure the path still
// names the file opened (another taker may have emptied it away between the
// open and the lock, and its bytes would be taken twice), read it whole,
// append the bytes to an archive in one write, and empty the file under the
// same lock, in one of three ways: delete it, truncate it to 0 in place, or
// rename it aside, read the renamed file and delete it.
#pragma once

#include <cstddef>
#include <string>

enum TakeWay { TAKE_DELETE, TAKE_TRUNCATE, TAKE_RENAME };
constexpr int TAKEWAYS = 3;

enum TakeResult {
    TAKEN,         // the bytes are in the archive, the file emptied
    TAKE_NOFILE,   // no file at the path: nothing to take
    TAKE_REFUSED,  // another node holds the file
    TAKE_MOVED,    // the path names another file than the one opened
    TAKE_FAILED,   // a call failed that never fails a host (*why tells)
};

// One take of the file at path, emptied the given way; aside is the name to
// rename it to (one of each taker's own). The archive is a descriptor open
// for appending; *bytes the count taken.
TakeResult takemessages(const std::string &path, TakeWay way, const std::string &aside, int archive, size_t *bytes,
                        std::string *why);
