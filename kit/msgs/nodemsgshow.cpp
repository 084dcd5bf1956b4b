// Showing the node messages that wait for this node, as the host shows them
// at its own prompts.
//
// The file (<datadir>MSGS\Nnnn.MSG, see nodemsg.cpp) is appended to by the
// senders of every node; NF_NODEMSG in this node's record tells that one
// waits. The order of the steps is what keeps every message:
//   1. the flag is cleared under the record's lock;
//   2. the file is opened as a writer (deny-all: no sender appends while it
//      is open), read whole and cut to 0 bytes, and closed again;
//   3. what was read is shown through the output core.
// A sender appends before step 2 or after it, never in between: a message
// appended before is read in step 2; one appended after finds the flag
// clear (step 1) and sets it again, so the next look at the flag finds it.
// A flag set again by a sender whose message was read anyway only makes the
// next show find an empty file.
//
// Nothing is emptied that is not shown: when the output is lost (the
// carrier gone) the messages stay for the host; when the file cannot be
// opened, read whole or cut, it is left as it was and the flag is set
// again. The showing itself cannot be broken off by a Ctrl-C: the file is
// empty by then.
#include <wendlow/msgs.h>

#include <exception>
#include <string>

#include <wendlow/files.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>

namespace wendlow {

namespace {

constexpr size_t READCHUNK = 4096;

bool outputlost()
{
    return !((platform->linestatus(session.linestatusaddr) >> 8) & 0x80);
}

// Clears (on false) or sets NF_NODEMSG in this node's record under its
// lock. False when the record could not be read under the lock (noderead
// has said so).
bool markflag(bool on)
{
    NodeRecord rec;
    if (!noderead(session.thisnode, &rec, true))
        return false;
    rec.flags = static_cast<uint16_t>(on ? rec.flags | NF_NODEMSG : rec.flags & ~NF_NODEMSG);
    nodewrite(session.thisnode, rec);
    return true;
}

// Reads the open file whole into *text. False on a read error or when
// memory runs out; *text is then to be ignored.
bool readwhole(int h, std::string *text)
{
    try {
        char chunk[READCHUNK];
        for (;;) {
            int64_t n = platform->read(h, chunk, sizeof chunk);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            text->append(chunk, static_cast<size_t>(n));
        }
    } catch (const std::exception &) {  // bad_alloc
        return false;
    }
}

// Takes the messages out of the file at path into *text: read whole and
// cut to nothing while no sender can open it. NM_NONE for a file that is
// not there or empty.
NodeMsgResult takemessages(const char *path, std::string *text)
{
    if (!platform->findfile(path))
        return NM_NONE;
    int16_t h = nopen(path, OF_RDWR);
    if (h < 0) {
        termprintf("\r\n\aError opening %s\r\n", path);
        return NM_FAILED;
    }
    NodeMsgResult r = NM_SHOWN;
    if (!readwhole(h, text)) {
        termprintf("\r\n\aError reading %s\r\n", path);
        r = NM_FAILED;
    } else if (text->empty()) {
        r = NM_NONE;
    } else if (platform->truncate(h, 0) != 0) {
        termprintf("\r\n\aError emptying %s\r\n", path);
        r = NM_FAILED;
    }
    platform->close(h);
    return r;
}

// The text through the output core, its Ctrl-A codes acted on and every
// other byte (the leading bell among them) as it is, whatever breakflag
// says, and without the automatic pause: the file is empty by now, so a
// limit met at the pause's key wait would end the run with the rest unshown
// and lost (a screen of one row has no automatic pause). A Ctrl-C that came
// is kept for the door to see afterwards.
void showtext(const std::string &text)
{
    Session &s = session;
    uint8_t rows = s.screenrows;
    s.screenrows = 1;
    bool broke = s.breakflag != 0;
    bool code = false;
    for (char c : text) {
        if (s.breakflag) {
            broke = true;
            s.breakflag = 0;
        }
        uint8_t ch = static_cast<uint8_t>(c);
        if (code) {
            termcode(ch);
            code = false;
        } else if (ch == 1) {
            code = true;
        } else {
            termputc(ch);
        }
    }
    s.screenrows = rows;
    if (broke)
        s.breakflag = 1;
}

}  // namespace

// One read of this node's record, without the lock and without noderead's
// retries and message: a door looks every second, and a record that cannot
// be read then is only no message.
bool nodemsgwaiting(void)
{
    const Session &s = session;
    if (!hostfiles() || s.nodefile < 0 || s.thisnode == 0)
        return false;
    uint8_t raw[NODERECSIZE];
    uint32_t at = (static_cast<uint32_t>(s.thisnode) - 1) * NODERECSIZE;
    if (platform->readat(s.nodefile, at, raw, sizeof raw) != static_cast<int64_t>(sizeof raw))
        return false;
    NodeRecord rec;
    nodedecode(raw, &rec);
    return (rec.flags & NF_NODEMSG) != 0;
}

NodeMsgResult nodemsgshow(void)
{
    Session &s = session;
    if (!hostfiles())
        return NM_NOHOST;
    char path[PATHSIZE];
    bool fits = makepath(path, sizeof path, "%sMSGS\\N%3.3u.MSG", s.datadir, static_cast<unsigned>(s.thisnode));
    if (outputlost())
        return NM_KEPT;
    if (!fits) {
        termprintf("\r\n\aError opening %s\r\n", path);
        return NM_FAILED;
    }
    if (!markflag(false))
        return NM_FAILED;
    std::string text;
    NodeMsgResult r = takemessages(path, &text);
    if (r == NM_SHOWN)
        showtext(text);
    // Messages left in the file are still waiting: the flag says so again,
    // or neither the host nor nodemsgwaiting would look for them until the
    // next message came.
    if (r == NM_FAILED)
        markflag(true);
    return r;
}

}  // namespace wendlow
