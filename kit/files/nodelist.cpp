// The node status line and the active-node listing.
//
// A status line, as the current user may see it:
//
//   Node %2d: <status part> (<ALMP>) [<AIRUQED>] %d errors
//
// in bright white (15) for the node number, green (2) for texts and marks,
// bright green (10) for a user's name and "New user", blinking bright red
// (140) for the error count. The parenthesised marks show to every user, the
// bracketed marks and the error count to sysops only; a hidden node shows to
// everyone else as waiting for a call. The attribute is left as the line ends:
// the next output sets its own.
#include <wendlow/files.h>

#include <wendlow/session.h>
#include <wendlow/term.h>

namespace wendlow {

namespace {

constexpr uint8_t ATTRNODE = 15, ATTRTEXT = 2, ATTRNAME = 10, ATTRERRORS = 140;

constexpr uint16_t MARKSOPEN = 0x083a;   // bits shown in parentheses
constexpr uint16_t MARKSSYSOP = 0x03c5;  // bits shown in brackets

// The activity texts that take no value; null where the text is built.
const char *const activitytext[] = {
    "at main menu",
    "reading messages",
    "reading mail",
    "sending mail",
    "reading text files",
    "reading sent mail",
    "posting message",
    "posting auto-message",
    nullptr,  // NA_EXTERNAL
    "changing defaults",
    "at transfer menu",
    "downloading",
    "uploading",
    "transferring bidirectional",
    "listing files",
    "logging on",
    nullptr,  // NA_LOCALCHAT
    nullptr,  // NA_CHANNEL
    nullptr,  // NA_CHATTING
    "in chat section",
    "performing sysop activities",
    "transferring QWK packet",
    nullptr,  // NA_PRIVCHAT
    nullptr,  // NA_PAGING
    nullptr,  // NA_DEVICE
};
constexpr unsigned ACTIVITYCODES = sizeof activitytext / sizeof activitytext[0];
static_assert(ACTIVITYCODES == NA_DEVICE + 1, "one entry per activity code");

// Name of external program aux (counted from 1), or a general word when the
// number names no program.
const char *programname(uint16_t aux)
{
    unsigned i = aux - 1u;
    const Session &s = session;
    if (s.prognames && i < s.progcount && s.prognames[i] && s.prognames[i][0] != '\0')
        return s.prognames[i];
    return "external program";
}

void activity(const NodeRecord &rec)
{
    const Session &s = session;
    if (rec.activity < ACTIVITYCODES && activitytext[rec.activity]) {
        termputs(activitytext[rec.activity]);
        return;
    }
    switch (rec.activity) {
    case NA_EXTERNAL:
        if (rec.aux == 0)
            termputs("at external program menu");
        else
            termprintf("running %s", programname(rec.aux));
        break;
    case NA_LOCALCHAT: termprintf("in local chat with %s", s.consolename); break;
    case NA_CHANNEL:
        if (rec.aux == 0)
            termputs("in multinode global chat channel");
        else
            termprintf("in multinode chat channel %d%s", rec.aux & 0xff, (rec.aux >> 8) & 0x1f ? "*" : "");
        break;
    case NA_CHATTING: termprintf("chatting with %s", s.chatname); break;
    case NA_PRIVCHAT: termprintf("in private chat with node %u", static_cast<unsigned>(rec.aux)); break;
    case NA_PAGING: termprintf("paging node %u for private chat", static_cast<unsigned>(rec.aux)); break;
    case NA_DEVICE: termprintf("retrieving from device #%d", rec.aux); break;
    default: termprintf("%d", rec.activity); break;
    }
}

// The estimated end of a download, aux minutes after midnight. A value of a
// day or more is no time of the day, whatever the node meant by it, so it
// shows as unknown rather than as some other time.
void downloadeta(uint16_t aux)
{
    if (aux >= 24 * 60) {
        termputs(" ETA --:--");
        return;
    }
    int hour = aux / 60, minute = aux % 60;
    const char *half = hour < 12 ? "am" : "pm";
    if (hour == 0)
        hour = 12;
    else if (hour > 12)
        hour -= 12;
    termprintf(" ETA %02d:%02d %s", hour, minute, half);
}

void userpart(const NodeRecord &rec)
{
    termattr(ATTRNAME);
    if ((rec.flags & NF_ANON) && !issysop())
        termputs("UNKNOWN USER");
    else
        termputtext(username(rec.user));
    termattr(ATTRTEXT);
    termputc(' ');
    activity(rec);
    if (rec.speed == 0)
        termputs(" locally");
    else
        termprintf(" at %ubps", static_cast<unsigned>(rec.speed));
    if (rec.activity == NA_DOWNLOAD)
        downloadeta(rec.aux);
}

void statuspart(const NodeRecord &rec)
{
    switch (rec.status) {
    case NS_WAITCALL: termputs("Waiting for call"); break;
    case NS_LOGONPROMPT: termputs("At logon prompt"); break;
    case NS_APPLYING:
        termattr(ATTRNAME);
        termputs("New user");
        termattr(ATTRTEXT);
        termputs(" applying for access ");
        if (rec.speed == 0)
            termputs("Locally");
        else
            termprintf("at %ubps", static_cast<unsigned>(rec.speed));
        break;
    case NS_ONLINE: userpart(rec); break;
    case NS_HIDDEN:
        if (issysop())
            userpart(rec);
        else
            termputs("Waiting for call");
        break;
    case NS_OFFLINE: termputs("Offline"); break;
    case NS_NETWORKING: termputs("Networking"); break;
    case NS_WAITALLIDLE: termputs("Waiting for all nodes to become inactive"); break;
    case NS_RUNEVENT: termputs("Running external event"); break;
    case NS_WAITNODEEVENT: termprintf("Waiting for node %d to finish external event", rec.aux); break;
    default: break;
    }
}

void mark(bool set, char letter)
{
    if (set)
        termputc(static_cast<uint8_t>(letter));
}

void marks(const NodeRecord &rec)
{
    uint16_t f = rec.flags;
    if (f & MARKSOPEN) {
        termputs(" (");
        mark(f & NF_MARK_A, 'A');
        mark(f & NF_MARK_L, 'L');
        mark(f & (NF_USERMSG | NF_NODEMSG), 'M');
        mark(f & NF_DONTBUG, 'P');
        termputc(')');
    }
    bool hidden = rec.status == NS_HIDDEN;
    if (issysop() && ((f & MARKSSYSOP) || hidden)) {
        termputs(" [");
        mark(f & NF_ANON, 'A');
        mark(f & NF_INTERRUPT, 'I');
        mark(f & NF_MARK_R, 'R');
        mark(f & NF_MARK_U, 'U');
        mark(hidden, 'Q');
        mark(f & NF_MARK_E, 'E');
        mark(f & NF_MARK_D, 'D');
        termputc(']');
    }
}

}  // namespace

// While breakflag is set (a Ctrl-C, for example at the pause of a long
// listing) termputs writes nothing, but the line end would still go out and
// count towards the next pause, whose prompt would then be invisible. So a
// line is left out whole: a break ends the visible listing cleanly, and the
// caller's count and lastnode come out as without the break.
void nodeshow(uint8_t node, NodeRecord rec)
{
    if (session.breakflag)
        return;
    termattr(ATTRNODE);
    termprintf("Node %2d: ", node);
    termattr(ATTRTEXT);
    statuspart(rec);
    marks(rec);
    if (rec.errors != 0 && issysop()) {
        termattr(ATTRERRORS);
        termprintf(" %d error%s", rec.errors, rec.errors >= 2 ? "s" : "");
    }
    termputc('\n');
}

// Records are read one at a time without the lock, so the list is a snapshot
// taken node by node while the other nodes go on changing theirs. A record
// that cannot be read has been reported by noderead; its node is left out and
// the listing goes on.
uint16_t nodelist(bool includeself)
{
    if (!hostfiles())
        return 0;
    Session &s = session;
    uint16_t count = 0;
    termputc('\n');
    for (unsigned n = 1; n <= s.nodecount; n++) {
        uint8_t node = static_cast<uint8_t>(n);
        NodeRecord rec;
        if (!noderead(node, &rec, false))
            continue;
        if (node == s.thisnode) {
            if (includeself)
                nodeshow(node, rec);
            continue;
        }
        if (rec.status == NS_ONLINE || (rec.status == NS_HIDDEN && issysop())) {
            nodeshow(node, rec);
            if (s.lastnode == 0)
                s.lastnode = node;
            count++;
        }
    }
    if (count == 0)
        termputs("\1nNo other active nodes.\r\n");
    return count;
}

}  // namespace wendlow
