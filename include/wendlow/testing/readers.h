// <wendlow/testing/readers.h>: reading what a door leaves in the host's
// files.
//
// A door's effects that a test checks are the bytes of NODE.DAB and of the
// message files under MSGS/. The readers take the bytes (readfile of
// <wendlow/testing/tree.h>) and decode them from the host's formats as the
// host would, independently of the kit's own code:
// - noderecof and noderecords decode NODE.DAB's 15-byte records (the layout
//   in <wendlow/files.h>); a record the file does not hold whole reads as
//   all zero, so a door that cut the file short shows as a change.
// - A message file holds its messages one after another with nothing between
//   them (each appended whole under the file's share lock). splitmessages
//   cuts it where each message begins, by the text every message of the kind
//   begins with: a node message of the kit's dialog begins with a bell
//   ("\a"); a door's user messages begin with what the door writes first.
//   Bytes before the first beginning come out as a piece of their own, so a
//   torn or foreign piece always shows.
// - nodemessage gives the text the kit's node message dialog (Ctrl-P)
//   appends, for a test to compare a message file with.
// - escapesequences picks the ANSI control sequences out of what the caller's
//   terminal got (fakeout() or DoorRun::out), for a test that checks which
//   codes reach a terminal rather than the whole bytes.
// The readers never throw and never touch the files themselves.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wendlow/files.h>

namespace wendlow::testing {

// Node n's record (from 1) in bytes of NODE.DAB; all zero when the bytes do
// not hold it whole.
NodeRecord noderecof(const std::string &bytes, int node);
// Every whole record the bytes hold, node 1 first (a piece shorter than a
// record at the end is left out).
std::vector<NodeRecord> noderecords(const std::string &bytes);

// The messages of a message file's bytes, in file order: a new one begins at
// every place where head stands. Empty bytes give none.
std::vector<std::string> splitmessages(const std::string &bytes, const std::string &head);

// An escape sequence in terminal output: at the offset of its Escape, the
// parameters (digits and semicolons) after "\x1b[", and the final byte.
// whole is false for one the output cuts short or that lacks its '[' or a
// final byte after the parameters (final is then 0).
struct EscapeSequence {
    size_t at;
    std::string params;
    char final;
    bool whole;
};
// Every escape sequence in out, in order; after one that is not whole the
// scan goes on behind its Escape.
std::vector<EscapeSequence> escapesequences(const std::string &out);

// The text that the node message dialog appends to a node's message file:
// from node `from`, by `sender` ("UNKNOWN USER" for an anonymous one), to
// one node or, with all, to all of them; text is the typed line.
std::string nodemessage(int from, const std::string &sender, const std::string &text, bool all = false);

}  // namespace wendlow::testing
