// Reading and writing node records.
#include <wendlow/files.h>

#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/wait.h>

namespace wendlow {

namespace {

// The tries, NODELOCKTRIES and NODELOCKTICKFROM, are <wendlow/files.h>'s. A
// lock refused that often is held by a process that is not running (on a
// busy host a holder is often preempted between its read and its write, for
// milliseconds): later refusals wait for the next tick, which gives it the
// processor, instead of spending the tries in microseconds.
constexpr bool LITTLEENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Node n's record is at (n - 1) * 15. Node 0 has none: in 32 bits its offset
// would wrap to 0xFFFFFFF1, and a write there would make the shared file 4 GiB
// long, so both operations treat it as a record that cannot be moved.
uint32_t recoffset(uint8_t node)
{
    return static_cast<uint32_t>(node - 1) * NODERECSIZE;
}

uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void nodedecode(const uint8_t raw[NODERECSIZE], NodeRecord *rec)
{
    rec->status = raw[0];
    rec->errors = raw[1];
    rec->activity = raw[2];
    rec->user = get16(raw + 3);
    rec->speed = get16(raw + 5);
    rec->flags = get16(raw + 7);
    rec->aux = get16(raw + 9);
    rec->auxlong = static_cast<uint32_t>(raw[11]) | static_cast<uint32_t>(raw[12]) << 8 |
                   static_cast<uint32_t>(raw[13]) << 16 | static_cast<uint32_t>(raw[14]) << 24;
}

void nodeencode(const NodeRecord &rec, uint8_t raw[NODERECSIZE])
{
    raw[0] = rec.status;
    raw[1] = rec.errors;
    raw[2] = rec.activity;
    put16(raw + 3, rec.user);
    put16(raw + 5, rec.speed);
    put16(raw + 7, rec.flags);
    put16(raw + 9, rec.aux);
    uint32_t v = rec.auxlong;
    for (int i = 0; i < 4; i++)
        raw[11 + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool noderead(uint8_t node, NodeRecord *rec, bool lock)
{
    if (!hostfiles())
        return false;
    uint32_t offset = recoffset(node);
    uint8_t raw[NODERECSIZE];
    int tries = node == 0 ? 0 : NODELOCKTRIES;
    for (int i = 0; i < tries; i++) {
        int locked = lock ? platform->lock(session.nodefile, offset, NODERECSIZE) : 0;
        // A lock that fails rather than being refused (an I/O error, no
        // locks left) is no other node's: no later try can get it, so the
        // read error is shown at once, not after a hundred tries.
        if (locked == PF_FAILED)
            break;
        if (locked != 0) {
            if (i + 1 >= NODELOCKTICKFROM && i + 1 < tries)
                waitms(0);
            continue;
        }
        if (platform->readat(session.nodefile, offset, raw, NODERECSIZE) == NODERECSIZE) {
            nodedecode(raw, rec);
            return true;
        }
    }
    // A try whose read came up short kept the lock it took: let it go, so
    // that the record is not locked until this node's next write of it.
    if (lock && tries > 0)
        platform->unlock(session.nodefile, offset, NODERECSIZE);
    termprintf("\aError unlocking and reading NODE.DAB\r\n");
    return false;
}

// The records are read straight into the look: a NodeRecord is packed in the
// order of the disk form, so on a little-endian processor the bytes read are
// the records already; on a big-endian one each is decoded in its place.
void nodelookall(NodeLook *look)
{
    look->whole = 0;
    if (!hostfiles() || session.nodecount == 0)
        return;
    static_assert(sizeof look->rec == MAXNODES * NODERECSIZE, "the look holds the records as on disk");
    size_t len = static_cast<size_t>(session.nodecount) * NODERECSIZE;
    int64_t got = platform->readat(session.nodefile, 0, look->rec, len);
    if (got <= 0)
        return;
    look->whole = static_cast<uint16_t>(static_cast<uint64_t>(got) / NODERECSIZE);
    if (LITTLEENDIAN)
        return;
    for (unsigned i = 0; i < look->whole; i++) {
        uint8_t raw[NODERECSIZE];
        memcpy(raw, &look->rec[i], NODERECSIZE);
        nodedecode(raw, &look->rec[i]);
    }
}

void nodewrite(uint8_t node, NodeRecord rec)
{
    if (!hostfiles())
        return;
    uint32_t offset = recoffset(node);
    uint8_t raw[NODERECSIZE];
    nodeencode(rec, raw);
    int64_t n = -1;
    if (node != 0) {
        n = platform->writeat(session.nodefile, offset, raw, NODERECSIZE);
        platform->unlock(session.nodefile, offset, NODERECSIZE);
    }
    if (n != static_cast<int64_t>(NODERECSIZE))
        termprintf("\aError writing NODE.DAB for node %u\r\n", static_cast<unsigned>(node));
}

void nodesetflag(uint8_t node, uint16_t flag)
{
    NodeRecord rec;
    if (!noderead(node, &rec, true))
        return;
    rec.flags = static_cast<uint16_t>(rec.flags | flag);
    nodewrite(node, rec);
}

}  // namespace wendlow
