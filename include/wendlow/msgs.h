// <wendlow/msgs.h>: short messages for users and messages for nodes.
//
// Both kinds are appended to a file under MSGS\ in the data directory, which
// the host shows and empties: the text goes in with nappend
// (<wendlow/files.h>), which opens the file through nopen for writing with
// deny-all sharing, creates it when missing and writes the text with one
// write. While one node appends no other can open the file, so the texts of
// two senders never interleave; an append that fails or comes out short is cut
// back, so a message file only ever holds whole messages. Then the receiving
// nodes are marked in NODE.DAB under the record locks, so that the host shows
// the message there; a failed append marks none. A failure is shown to the
// caller and the call returns: the user message's through the output core, the
// node message's on the plain console stream.
//
// The message files and the node records are the host's own, there only
// under XTRN.DAT (hostfiles() of <wendlow/session.h>). Under another drop
// file the calls are not available on this host: usermsgsend and
// nodemsgsend send nothing, nodemsgprompt returns at once, nodemsgshow gives
// NM_NOHOST and nodemsgwaiting false, without a word and without opening a
// file.
#pragma once

#include <cstdint>

namespace wendlow {

// Appends text to <datadir>MSGS\<user>.MSG (at least four digits) and sets
// NF_USERMSG on every node where that user is on line.
void usermsgsend(uint16_t user, const char *text);
// Appends text to <datadir>MSGS\Nnnn.MSG and marks the node when it is in use.
void nodemsgsend(uint16_t node, const char *text);
// The Ctrl-P dialog: asks for a node (or all) and a line, and sends it.
void nodemsgprompt(void);

// ---- The node messages that wait for this node.
//
// Another node's Ctrl-P (or a door's nodemsgsend) appends to this node's
// file and sets NF_NODEMSG in its record. A door shows them, as the host
// does at its prompts, with nodemsgshow; nodemsgwaiting is the cheap look at
// the flag (one unlocked read of this node's record) that a door makes at
// its key waits, for example between two keyreadms.
//
// A message a door sends to another node is text for the receiver's screen,
// as the Ctrl-P dialog writes it: a bell first, Ctrl-A codes for the
// colours, CR LF at the end of each line, and "\1n" before the last one so
// that the receiver's colours are normal again, e.g.
//   "\a\1_\1w\1hNode  2: \1gTest Caller\1n\1g says:\r\n\1w\1hHello\1n\r\n"
// sent with nodemsgsend(node, text).

// What nodemsgshow did.
enum NodeMsgResult : uint8_t {
    NM_NONE,    // no message waited (the flag, if set, is cleared)
    NM_SHOWN,   // the messages were shown and the file emptied
    NM_KEPT,    // the output is lost (the carrier gone): nothing was read
                // or emptied, the messages stay for the host
    NM_FAILED,  // the record or the file could not be read or emptied (the
                // caller was told); the messages stay in the file, and
                // NF_NODEMSG stays set
    NM_NOHOST,  // not available on this host: its drop file is not
                // XTRN.DAT, so there are no node records or message files
};

// Shows the messages waiting in <datadir>MSGS\Nnnn.MSG for this node and
// empties the file, in the order that loses none: NF_NODEMSG is cleared
// under the record's lock first, then the file is read and cut to nothing
// as a writer (deny-all, so no sender appends in between), then what was
// read goes through the output core: Ctrl-A codes acted on, the bell and
// every other byte as they are, whole even after a Ctrl-C (which stays in
// breakflag), and without the automatic pause: the file is empty by then,
// so a limit met at a pause in the middle would lose the rest (a door that
// expects many clears the screen or pauses itself afterwards). A message that
// arrives meanwhile sets the flag again. Failures are told through the
// output core ("\r\n\aError opening <path>\r\n", "Error reading",
// "Error emptying").
NodeMsgResult nodemsgshow(void);
// Whether NF_NODEMSG is set in this node's record: one read without the
// lock, no retries, no message; false when it cannot be read.
bool nodemsgwaiting(void);

}  // namespace wendlow
