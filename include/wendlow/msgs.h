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
// nodemsgsend send nothing and nodemsgprompt returns at once, without a word
// and without opening a file.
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

}  // namespace wendlow
