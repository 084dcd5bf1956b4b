// Node messages and the node message dialog.
//
// Node message file: <datadir>MSGS\Nnnn.MSG, the node number with at least
// three digits (node 5 is N005.MSG). It holds the messages that wait for the
// node, one after another, each exactly the bytes of its text: no header,
// count, separator or terminator, no line-end translation. This system only
// creates it and appends to it; showing and emptying it is the receiving
// node's business. Whoever is on the node gets the message: the record's user
// is not looked at.
//
// Other nodes append to the same files at the same time. A writer opens the
// file with deny-all sharing (nopen retries while another node holds it), so
// two senders' texts never interleave. NF_NODEMSG in the node's record tells
// the node that a message waits; it is set between a locked read and the
// write that unlocks, on the strength of a test made on an unlocked copy.
//
// The failures of nodemsgsend are plain messages on standard output, outside
// the output core: no bell, no line counting, and a break does not stop them.
#include <wendlow/msgs.h>

#include <cstdio>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/files/datafile.h"

namespace wendlow {

namespace {

constexpr int16_t TEXTMAX = 70;  // characters of a message line
constexpr size_t TEXTSIZE = 256;
constexpr size_t MSGSIZE = 512;
static_assert(TEXTMAX < TEXTSIZE, "the line editor writes max + 1 bytes");

const char anonname[] = "UNKNOWN USER";

// The texts sent: this node's number in two columns, the sender's name, and
// the typed line on a blue background.
const char onenodefmt[] = "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent you a message:\r\n\1w\1h\0014%s\1n\r\n";
const char allnodesfmt[] = "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent all nodes a message:\r\n\1w\1h\0014%s\1n\r\n";

bool inuse(const NodeRecord &rec)
{
    return rec.status == NS_ONLINE || rec.status == NS_HIDDEN;
}

// Sets NF_NODEMSG on a node in use whose flag is clear. A node outside 1 to
// nodecount has no record of its own (a number above 255 would name another
// node's record), so it is never marked.
void marknode(uint16_t node)
{
    if (node == 0 || node > session.nodecount)
        return;
    uint8_t n = static_cast<uint8_t>(node);
    NodeRecord rec;
    if (noderead(n, &rec, false) && inuse(rec) && !(rec.flags & NF_NODEMSG))
        nodesetflag(n, NF_NODEMSG);
}

// The dialog's message line, read into text; false when it is empty.
bool readtext(char *text)
{
    termputs("\1_\1y\1hMessage: ");
    return lineedit(text, TEXTMAX, LE_FIELD) != 0;
}

// The message to one node, unless a refusal ends the dialog first.
void sendone(uint16_t node, const char *sender)
{
    Session &s = session;
    if (node == 0 || node > s.nodecount)
        return;
    NodeRecord rec;
    if (!noderead(static_cast<uint8_t>(node), &rec, false))
        return;
    if (rec.status != NS_ONLINE && !issysop()) {
        termprintf("\r\n\1_\1w\1hNode %d is not in use.\r\n", node);
        return;
    }
    if (node == s.thisnode) {
        termputs("\r\nThere's no need to send a message to yourself.\r\n");
        return;
    }
    if ((rec.flags & NF_DONTBUG) && !issysop()) {
        // The name as USER\NAME.DAT holds it: its control bytes are shown.
        // Twice a name's length and one always holds its copy.
        char name[2 * USERNAMEMAX + 1];
        (void)termsafetext(name, sizeof name, (rec.flags & NF_ANON) ? anonname : username(rec.user));
        termprintf("\r\n\1r\1h\1iDon't bug %s.\1n\r\n", name);
        return;
    }
    char text[TEXTSIZE];
    if (!readtext(text))
        return;
    char msg[MSGSIZE];
    snprintf(msg, sizeof msg, onenodefmt, s.thisnode, sender, text);
    nodemsgsend(node, msg);
}

// Who gets a message to all nodes: a user on line (a sysop also reaches
// hidden ones), unless that user takes no messages from the sender's level.
bool allreceives(const NodeRecord &rec)
{
    bool sysop = issysop();
    bool shown = rec.status == NS_ONLINE || (rec.status == NS_HIDDEN && sysop);
    return shown && (sysop || !(rec.flags & NF_DONTBUG));
}

void sendall(const char *sender)
{
    Session &s = session;
    char text[TEXTSIZE];
    if (!readtext(text))
        return;
    char msg[MSGSIZE];
    snprintf(msg, sizeof msg, allnodesfmt, s.thisnode, sender, text);
    for (unsigned node = 1; node <= s.nodecount; node++) {
        if (node == s.thisnode)
            continue;
        NodeRecord rec;
        if (noderead(static_cast<uint8_t>(node), &rec, false) && allreceives(rec))
            nodemsgsend(static_cast<uint16_t>(node), msg);
    }
}

}  // namespace

void nodemsgsend(uint16_t node, const char *text)
{
    if (!hostfiles())
        return;
    char name[32];
    snprintf(name, sizeof name, "MSGS\\N%3.3u.MSG", static_cast<unsigned>(node));
    if (!dataappend(name, text, conprintf, "Couldn't open %s for append\r\n", "Error writing %u bytes to %s\r\n"))
        return;
    marknode(node);
}

// The dialog. Records are read without locks. A record that cannot be read
// (noderead has then said so) is never taken for one in use: the dialog ends
// when it is this node's own (the sender could not be named rightly) or the
// chosen node's, a remembered node is dropped, and with All that node is
// passed over.
void nodemsgprompt(void)
{
    if (!hostfiles())
        return;
    Session &s = session;
    NodeRecord own;
    if (!noderead(s.thisnode, &own, false))
        return;
    const char *sender = (own.flags & NF_ANON) ? anonname : s.uname;
    s.carryover[0] = '\0';

    if (s.lastnode != 0) {
        NodeRecord rec;
        if (!noderead(s.lastnode, &rec, false) || rec.status != NS_ONLINE)
            s.lastnode = 0;
    }
    if (nodelist(false) == 0)
        return;

    termprintf("\r\n\1n\1gNumber of node to send message to, \1w\1hA\1n\1gll, or \1w\1hQ\1n\1guit [%u]: \1w\1h",
               static_cast<unsigned>(s.lastnode));
    uint16_t choice = keychoice("QA", s.nodecount);
    if (choice & KC_NUMBER) {
        uint16_t node = static_cast<uint16_t>(choice & ~KC_NUMBER);
        s.lastnode = static_cast<uint8_t>(node);
        sendone(node, sender);
    } else if (choice == 0) {
        sendone(s.lastnode, sender);
    } else if (choice == 'A') {
        sendall(sender);
    }
}

}  // namespace wendlow
