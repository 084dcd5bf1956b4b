// The node status line and the active-node listing over arbitrary node
// records and NAME.DAT contents.
//
// Input: byte 0 the viewer's seclevel, byte 1 options (bit 0 a 30-wide name
// file, bit 1 includeself, bits 2-3 the terminal), byte 2 the node count
// (1 to 16), byte 3 this node; then nodecount records of 15 bytes for
// NODE.DAB (a short input gives a short file); the rest is NAME.DAT. Every
// record is shown with nodeshow, then the whole file with nodelist.
//
// What must hold: nothing crashes or overruns; every line ends with a line end
// (or the pause that its line end brought); nodelist returns (or a pause asked
// for by codes in a name ran out of keys); counts no more nodes than there
// are, and sets lastnode only to a node that exists.
#include <cstring>
#include <string>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "fuzz/fuzzkit.h"

using namespace wendlow;
using namespace wendlow::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    fuzzsession();
    Session &s = session;
    s.seclevel = data[0];
    s.namelen = (data[1] & 1) ? 30 : 25;
    bool includeself = data[1] & 2;
    static const uint8_t terms[4] = {TERM_ANSI | TERM_COLOR, TERM_ANSI, 0, TERM_ANSI | TERM_COLOR};
    s.termflags = terms[(data[1] >> 2) & 3];
    uint8_t nodecount = static_cast<uint8_t>(1 + data[2] % 16);
    uint8_t thisnode = data[3];
    size_t reclen = size - 4 < nodecount * NODERECSIZE ? size - 4 : nodecount * NODERECSIZE;
    const char *bytes = reinterpret_cast<const char *>(data);
    writefile(fuzzbbs().nodefile(), std::string(bytes + 4, reclen));
    writefile(fuzzbbs().namefile(), std::string(bytes + 4 + reclen, size - 4 - reclen));
    fuzztree(nodecount, thisnode);

    static char prog0[] = "\1h\1cDoor Game", prog1[] = "", prog2[] = "Mail \1rReader";
    static char *progs[] = {prog0, prog1, prog2};
    s.prognames = progs;
    s.progcount = 3;
    strcpy(s.consolename, "Sysop \1gConsole");
    strcpy(s.chatname, "Chat\1");
    s.screenrows = 0;
    for (int i = 0; i < 64; i++)
        fake.keys.push_back({0, ' '});  // for the pauses that \1P in a name asks for

    uint16_t listed = 0;
    int code = catchexit([&] {
        for (size_t off = 0; off + NODERECSIZE <= reclen; off += NODERECSIZE) {
            NodeRecord r;
            nodedecode(data + 4 + off, &r);
            nodeshow(static_cast<uint8_t>(off / NODERECSIZE + 1), r);
            std::string line = fakeout();
            // ... or with the pause that its last line feed brought
            size_t last = line.rfind("\r\n");
            bool ends = last != std::string::npos &&
                        (last + 2 == line.size() || line.find("[Hit a key] ", last) != std::string::npos);
            fuzzcheck(ends, "a status line ends with its line end");
        }
        listed = nodelist(includeself);
    });
    fakenodeclose();
    fakeout();
    fuzzcheck(code == -1 || code == 0, "the listing returns, or a pause waited in vain");
    fuzzcheck(listed <= nodecount, "no more nodes listed than there are");
    fuzzcheck(s.lastnode == 0 || (s.lastnode <= nodecount && s.lastnode != thisnode), "lastnode names another node");
    return 0;
}
