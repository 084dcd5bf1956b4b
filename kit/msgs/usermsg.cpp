// User short messages.
//
// The user message file, <datadir>MSGS\<user>.MSG with the user number in at
// least four digits (0007.MSG, 12345.MSG), holds the messages that wait for
// the user one after another, as raw bytes: no header, count, separator or
// terminator, and no line-end translation. The door only creates it and
// appends to it; the host shows and empties it.
//
// Several nodes may write to one user's file at once. nopen opens it for
// appending with deny-all sharing and retries while another node holds it,
// so two messages never interleave. The user's nodes are then marked with
// NF_USERMSG: the decision is taken on an unlocked copy of each record, the
// change on a fresh copy read under the record's lock, and a record that was
// not read whole under its lock is never written back.
#include <wendlow/msgs.h>

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/term.h>

namespace wendlow {

namespace {

bool inuseby(const NodeRecord &rec, uint16_t user)
{
    return rec.user == user && (rec.status == NS_ONLINE || rec.status == NS_HIDDEN);
}

void marknode(uint8_t node, uint16_t user)
{
    NodeRecord rec;
    if (noderead(node, &rec, false) && inuseby(rec, user) && !(rec.flags & NF_USERMSG))
        nodesetflag(node, NF_USERMSG);
}

}  // namespace

void usermsgsend(uint16_t user, const char *text)
{
    if (!hostfiles())
        return;
    char path[PATHSIZE];
    AppendResult r = AP_NOOPEN;
    if (makepath(path, sizeof path, "%sMSGS\\%4.4u.MSG", session.datadir, static_cast<unsigned>(user)))
        r = nappend(path, text, strlen(text));
    if (r == AP_NOOPEN) {
        termprintf("\aError opening/creating %s for creat/append access\r\n", path);
        return;
    }
    if (r == AP_SHORTWRITE) {
        termprintf("\aError writing %u bytes to %s\r\n", static_cast<unsigned>(strlen(text)), path);
        return;
    }
    for (int node = 1; node <= session.nodecount; node++)
        marknode(static_cast<uint8_t>(node), user);
}

}  // namespace wendlow
