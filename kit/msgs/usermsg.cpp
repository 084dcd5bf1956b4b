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
// NF_USERMSG: the decision is taken on an unlocked copy of each record (all
// of them from one read of NODE.DAB), the change on a fresh copy read under
// the record's lock, and a record that was not read whole under its lock is
// never written back.
#include <wendlow/msgs.h>

#include <cstring>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/files/datafile.h"

namespace wendlow {

namespace {

bool inuseby(const NodeRecord &rec, uint16_t user)
{
    return rec.user == user && (rec.status == NS_ONLINE || rec.status == NS_HIDDEN);
}

void marknode(const NodeLook &look, uint8_t node, uint16_t user)
{
    NodeRecord spare;
    const NodeRecord *rec = nodelooked(look, node, &spare);
    if (rec && inuseby(*rec, user) && !(rec->flags & NF_USERMSG))
        nodesetflag(node, NF_USERMSG);
}

}  // namespace

void usermsgsend(uint16_t user, const char *text)
{
    if (!hostfiles())
        return;
    // MSGS\ and the number in four digits at least: "MSGS\\%4.4u.MSG",
    // written out here, since each message of a scan names the file.
    char name[32] = "MSGS\\";
    char digits[8];
    int n = 0;
    for (unsigned u = user; u > 0 || n < 4; u /= 10)
        digits[n++] = static_cast<char>('0' + u % 10);
    size_t at = 5;
    while (n > 0)
        name[at++] = digits[--n];
    memcpy(name + at, ".MSG", 5);
    if (!dataappend(name, text, termprintf, "\aError opening/creating %s for creat/append access\r\n",
                    "\aError writing %u bytes to %s\r\n"))
        return;
    NodeLook look;
    nodelookall(&look);
    // A record the read gave whole is looked at where it lies, and only one
    // of this user goes on to marknode: on a host of many nodes nearly all
    // of them are another user's, for every message, so they are looked at
    // four at a time, with one branch for the four.
    int count = session.nodecount;
    int whole = look.whole < count ? look.whole : count;
    int node = 1;
    for (; node + 3 <= whole; node += 4) {
        const NodeRecord *r = &look.rec[node - 1];
        if ((r[0].user == user) | (r[1].user == user) | (r[2].user == user) | (r[3].user == user))
            for (int i = 0; i < 4; i++)
                if (r[i].user == user)
                    marknode(look, static_cast<uint8_t>(node + i), user);
    }
    for (; node <= whole; node++)
        if (look.rec[node - 1].user == user)
            marknode(look, static_cast<uint8_t>(node), user);
    for (int node = whole + 1; node <= count; node++)
        marknode(look, static_cast<uint8_t>(node), user);
}

}  // namespace wendlow
