// <wendlow/files.h>: files shared with the other nodes, and the node records.
//
// Every node of the host runs its programs at the same time on the same
// files, so a door opens a shared file with nopen and changes a node record
// only under the record's lock:
// - nopen adds the share mode to the access asked for: deny-write (readers,
//   flock LOCK_SH) for OF_READ, deny-all (writers, flock LOCK_EX) otherwise.
//   A file another node holds in a conflicting mode is tried again:
//   NOPENQUICKTRIES times at once, then NOPENTICKTRIES times a tick (55 ms)
//   apart, about two seconds in all; "NOPEN COLLISION - File: <path> Count:
//   <n>" tells of a late success after NOPENREPORTFROM or more refusals,
//   "NOPEN: ACCESS DENIED" of none. Any
//   other failure (no such file, not a regular file) returns -1 at once, for
//   the caller to report. The waits are waitms (<wendlow/wait.h>): output is
//   flushed first, a break ends them early, keys stay queued.
// - nappend adds an entry to a file that many nodes append to, through nopen
//   as a writer: one write, and an append that fails or comes out short is
//   cut back, so the file only ever holds whole entries, and a reader (who
//   opens with nopen OF_READ) sees either all of an entry or none of it.
// - nread is its counterpart: a whole file read through nopen as a reader,
//   into the caller's buffer or a std::string, never past the room given.
// - NODE.DAB is open for the run (session.nodefile, opened by the start-up
//   with deny-none sharing). A change of a record is a noderead with lock,
//   the change and a nodewrite, which releases the lock (see Locking below);
//   a refused lock is tried NODELOCKTRIES times in all, from refusal
//   NODELOCKTICKFROM on a tick apart. A record that cannot be read or written shows "Error
//   unlocking and reading NODE.DAB" or "Error writing NODE.DAB for node <n>".
// - nodeshow and nodelist write through the output core (<wendlow/term.h>)
//   and read NODE.DAB without locks; username reads USER\NAME.DAT through
//   nopen as a reader.
// - The node records and the user names are the host's own files, there
//   only under XTRN.DAT (hostfiles() of <wendlow/session.h>). Under another
//   drop file each call on them is not available on this host: noderead
//   gives false and leaves the record as it was, nodewrite and nodesetflag
//   do nothing, nodelist lists nothing and gives 0, username gives "UNKNOWN
//   USER"; none of them shows a word or opens a file. nopen, nappend and
//   nread work on a door's own files under every drop file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wendlow/platform.h>
#include <wendlow/wait.h>

namespace wendlow {

// ---- The shared-file open with retries.

// The tries of nopen after a refusal for sharing: this many at once, then
// this many more a tick apart (1 + NOPENQUICKTRIES + NOPENTICKTRIES opens at
// most); a success after NOPENREPORTFROM refusals or more is reported with
// their count.
constexpr int NOPENQUICKTRIES = 10;
constexpr int NOPENTICKTRIES = 40;
constexpr int NOPENREPORTFROM = 26;

// Opens a file that other nodes share. mode is OF_READ, or an access with at
// most OF_CREATE and OF_APPEND (OF_WRITE | OF_CREATE | OF_APPEND for the
// message files); nopen adds the share mode (deny-write for read only,
// deny-all otherwise) and binary. Returns a handle, or -1.
[[nodiscard]] int16_t nopen(const char *path, uint16_t mode);
// nopen, and the file's length as the open found it, its share mode held
// (platform->openlength): -1 when the open failed or the length is not known.
[[nodiscard]] int16_t nopenlength(const char *path, uint16_t mode, int64_t *length);

// What nappend did.
enum AppendResult : uint8_t {
    AP_DONE,        // every byte is in the file, after what it held
    AP_NOOPEN,      // the file could not be opened or created (nopen's
                    // messages, if any, are shown); nothing was written
    AP_SHORTWRITE,  // the bytes could not be written whole; the file is
                    // as it was before (unless the cut back failed too)
};

// Appends len bytes of data to path in one write: opened through nopen with
// OF_WRITE | OF_CREATE | OF_APPEND (deny-all sharing, so no other node is
// inside the file meanwhile), created when missing, closed again. A write
// that fails or comes out short is cut back to the file's length before it;
// only when that cut fails too (an I/O error) can a fragment stay. A file
// whose length cannot be learned, or that holds 4 GiB or more (beyond the
// 32-bit length of the cut), gets nothing: AP_SHORTWRITE. Shows nothing of
// its own: the caller reports a failure in its own words.
[[nodiscard]] AppendResult nappend(const char *path, const void *data, size_t len);

// What nread did.
enum ReadResult : uint8_t {
    RD_DONE,       // the whole file was read
    RD_NOOPEN,     // the file could not be opened (nopen's messages, if
                   // any, are shown); nothing was read
    RD_TOOBIG,     // the file holds more than the room given: the room
                   // holds its first bytes, the rest was not read
    RD_READERROR,  // a read failed: nothing was read (the room may hold
                   // some bytes, which mean nothing)
    RD_NOMEMORY,   // the string form only: memory for the text ran out;
                   // nothing was read
};

// Reads the whole file at path into buf, which has room for size bytes:
// opened through nopen with OF_READ (deny-write sharing: other readers may
// read it at once, and no writer, who opens it deny-all, changes it
// meanwhile; one that holds it is waited for as nopen waits), read, closed
// again. *len (when len is not null) tells how many bytes buf holds. A file
// of more than size bytes fills buf with its first size bytes and gives
// RD_TOOBIG; no byte is ever written past size, and no NUL is added. After
// RD_NOOPEN and RD_READERROR *len is 0. Shows nothing of its own: the caller
// reports a failure in its own words.
[[nodiscard]] ReadResult nread(const char *path, void *buf, size_t size, size_t *len);
// The same into *text, which is emptied first and grows to the file's
// length, at most max bytes: a longer file leaves its first max bytes in
// *text and gives RD_TOOBIG. It grows with the bytes read, not with the
// length the file claims; when memory runs out it gives RD_NOMEMORY (never
// an exception). After RD_NOOPEN, RD_READERROR and RD_NOMEMORY *text is
// empty.
[[nodiscard]] ReadResult nread(const char *path, std::string *text, size_t max);

// ---- NODE.DAB, the node record file in the control directory: one 15-byte
// record per node, node n at byte (n - 1) * 15, node 1 first. Every node's
// programs read and write it at the same time; a change is made under a lock
// on the record's 15 bytes.
//
//   offset  width  field     meaning
//   0       1      status    NS_ code
//   1       1      errors    errors counted on the node
//   2       1      activity  NA_ code, while status is NS_ONLINE or NS_HIDDEN
//   3       2      user      number of the user on the node
//   5       2      speed     connection rate in bit/s, 0 for a local session
//   7       2      flags     NF_ bits
//   9       2      aux       by status and activity (see nodeshow)
//   11      4      auxlong   not interpreted; carried unchanged
//
// Multi-byte fields are little-endian on disk whatever the host's byte order;
// the record in memory is packed, and is moved to and from disk byte by byte.
//
// Locking: a record's lock is held only from a locked noderead to the
// nodewrite of the same node, for one read, one change and one write, and the
// kit never holds two records' locks at once, so two nodes cannot deadlock.
// A door that changes records keeps to the same rule.
//
// A locked noderead tries the lock NODELOCKTRIES times in all; from the
// NODELOCKTICKFROM-th refusal on it waits a tick before the next try.
constexpr int NODELOCKTRIES = 100;
constexpr int NODELOCKTICKFROM = 10;
struct __attribute__((packed)) NodeRecord {
    uint8_t status;
    uint8_t errors;
    uint8_t activity;
    uint16_t user;
    uint16_t speed;
    uint16_t flags;
    uint16_t aux;
    uint32_t auxlong;
};
static_assert(sizeof(NodeRecord) == 15, "a node record is 15 bytes on disk");
static_assert(offsetof(NodeRecord, user) == 3 && offsetof(NodeRecord, speed) == 5 && offsetof(NodeRecord, flags) == 7 &&
                  offsetof(NodeRecord, aux) == 9 && offsetof(NodeRecord, auxlong) == 11,
              "node record layout");

constexpr uint32_t NODERECSIZE = 15;

enum : uint8_t {
    NS_WAITCALL = 0,
    NS_LOGONPROMPT = 1,
    NS_APPLYING = 2,
    NS_ONLINE = 3,
    NS_HIDDEN = 4,  // on line, but only sysops see it
    NS_OFFLINE = 5,
    NS_NETWORKING = 6,
    NS_WAITALLIDLE = 7,
    NS_RUNEVENT = 8,
    NS_WAITNODEEVENT = 9,  // waits for node aux to finish an event
};

enum : uint8_t {
    NA_MAINMENU = 0,
    NA_READMSGS,
    NA_READMAIL,
    NA_SENDMAIL,
    NA_READTEXT,
    NA_READSENT,
    NA_POSTMSG,
    NA_POSTAUTO,
    NA_EXTERNAL,  // aux: 0 at the menu, else the program number from 1
    NA_DEFAULTS,
    NA_XFERMENU,
    NA_DOWNLOAD,  // aux: estimated end, minutes after midnight
    NA_UPLOAD,
    NA_BIDIR,
    NA_LISTFILES,
    NA_LOGGINGON,
    NA_LOCALCHAT,
    NA_CHANNEL,  // aux: 0 global, else channel in the low byte
    NA_CHATTING,
    NA_CHATSECTION,
    NA_SYSOPWORK,
    NA_QWK,
    NA_PRIVCHAT,  // aux: the other node
    NA_PAGING,    // aux: the node paged
    NA_DEVICE,    // aux: the device number
};

enum : uint16_t {
    NF_ANON = 0x0001,  // anonymous: others see "UNKNOWN USER"
    NF_MARK_L = 0x0002,
    NF_INTERRUPT = 0x0004,
    NF_USERMSG = 0x0008,  // a short message waits for the node's user
    NF_DONTBUG = 0x0010,  // takes no node messages from non-sysops
    NF_MARK_A = 0x0020,
    NF_MARK_U = 0x0040,
    NF_MARK_R = 0x0080,
    NF_MARK_E = 0x0100,
    NF_MARK_D = 0x0200,
    NF_NODEMSG = 0x0800,  // a node message waits for the node
};

// Moves a record between its disk form and memory.
void nodedecode(const uint8_t raw[NODERECSIZE], NodeRecord *rec);
void nodeencode(const NodeRecord &rec, uint8_t raw[NODERECSIZE]);

// Reads node's record, with lock set under the record's lock. Up to 100
// tries, one after the other, except that from the tenth refused lock on each
// further try waits for the next tick; after the last one fails it shows the
// read error, releases a lock a try may have left, leaves rec as it was and
// returns false. A lock that fails otherwise than by a refusal (PF_FAILED)
// ends the tries at once, with the same message. A caller that changes a record writes it back only when this
// returned true.
[[nodiscard]] bool noderead(uint8_t node, NodeRecord *rec, bool lock);
// Writes node's record and releases its lock (a refused unlock is ignored).
// Node 0 has no record: reading it fails, writing it shows the write error.
void nodewrite(uint8_t node, NodeRecord rec);
// Sets flag in node's record: a fresh copy read under the record's lock, the
// bit set, the record written back (which unlocks it). A record that was not
// read whole under its lock is left alone. The caller has already decided on
// an unlocked copy that the change is needed.
void nodesetflag(uint8_t node, uint16_t flag);

// ---- A look at every node's record at once.
//
// Code that looks at the record of every node without the lock, often (the
// marks of a user message, made for every message of a scan), can read
// NODE.DAB once, not once a record: each record comes as whole as from a
// read of its own, and a change is still decided on that copy and made on a
// fresh one read under the lock (nodesetflag). The listing and a message to
// all nodes read each record on its own, with noderead.
constexpr unsigned MAXNODES = 255;

struct NodeLook {
    uint16_t whole;            // records, from node 1 on, that the read gave whole
    NodeRecord rec[MAXNODES];  // node n's in rec[n - 1], the first `whole` of them
};

// One read of the records of nodes 1 to nodecount, without locks.
void nodelookall(NodeLook *look);
// Node's record from the look: the one the read gave whole, else read into
// *spare on its own by noderead without the lock, with its tries and its
// message (a record beyond the end of the file, after a read error), just
// as without the look. Null when neither holds the record.
inline const NodeRecord *nodelooked(const NodeLook &look, uint8_t node, NodeRecord *spare)
{
    if (node != 0 && node <= look.whole)
        return &look.rec[node - 1];
    return noderead(node, spare, false) ? spare : nullptr;
}

// ---- The node status line and the active-node listing.

// One line telling what happens on a node, as the current user may see it.
void nodeshow(uint8_t node, NodeRecord rec);
// Lists the other nodes with a user on line (and this node's own line with
// includeself); returns how many other nodes were listed. Sets lastnode to the
// first node listed while it is 0.
uint16_t nodelist(bool includeself);

// ---- User names from USER\NAME.DAT.

// The name of user number user, in a static area that the next call
// overwrites; "UNKNOWN USER" or "DELETED USER" when there is none. Never null.
// The name is as the file holds it, up to USERNAMEMAX characters: a door
// shows it with termputtext (<wendlow/term.h>), which shows its control
// bytes rather than sending them.
constexpr size_t USERNAMEMAX = 25;
const char *username(uint16_t user);

}  // namespace wendlow
