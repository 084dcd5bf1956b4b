// The request scan over arbitrary tarvo.req contents.
//
// The input is the request file. The scan runs in the scratch tree's node
// directory with four nodes, user 1 on line on nodes 2 and 4 (4 hidden) and
// user 5 on node 3. Afterwards the user's message file must hold exactly one
// whole message per pending record, in file order, and the nodes of user 1
// (and only those) must carry NF_USERMSG when anything was pending.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>
#include "app/request.h"
#include "fuzz/fuzzkit.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

std::vector<NodeRecord> nodes()
{
    std::vector<NodeRecord> recs(4);
    recs[0].status = NS_ONLINE;  // this node
    recs[0].user = 9;
    recs[1].status = NS_ONLINE;
    recs[1].user = 1;
    recs[2].status = NS_ONLINE;
    recs[2].user = 5;
    recs[3].status = NS_HIDDEN;
    recs[3].user = 1;
    return recs;
}

// A field's text as the door takes it: at most reserve characters, and the
// C string ends at the first NUL among them.
std::string text(const uint8_t *field, size_t reserve)
{
    size_t n = field[0] < reserve ? field[0] : reserve;
    std::string t(reinterpret_cast<const char *>(field + 1), n);
    return t.substr(0, t.find('\0'));
}

std::string expected(const uint8_t *data, size_t size, size_t *pending)
{
    std::string all;
    *pending = 0;
    for (size_t off = 0; off + sizeof(RequestRecord) <= size; off += sizeof(RequestRecord)) {
        const uint8_t *r = data + off;
        if (r[0] != RS_PENDING)
            continue;
        ++*pending;
        all += "\1H\1R" + text(r + 10, 30) + " requested a file on " + text(r + 41, 30) + " on " + text(r + 1, 8) +
               ".\1N\r\n";
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The scan reads tarvo.req from the current directory; the fuzzer's own
    // paths are relative to the one it started in, so it is left after each run.
    static int home = -1;
    if (home < 0)
        home = open(".", O_RDONLY | O_DIRECTORY);
    BbsTree &tree = fuzzbbs();
    fuzzcheck(chdir(tree.node.c_str()) == 0, "into the node directory");
    fuzzsession();
    tree.writenodes(nodes());
    emptydir(tree.data + "MSGS");
    writefile(tree.node + "tarvo.req", std::string(reinterpret_cast<const char *>(data), size));
    fuzztree(4, 1);
    session.termflags = TERM_ANSI | TERM_COLOR;
    session.screenrows = 6;
    for (int i = 0; i < 400; i++)
        fake.keys.push_back({0, ' '});
    notifyuser = 1;

    int16_t result = 0;
    int code = catchexit([&] { result = scanrequests(); });
    fakenodeclose();
    fuzzcheck(fchdir(home) == 0, "back to the start directory");
    fuzzcheck(code == -1 && result == 1, "the scan reads the file to its end");

    size_t pending;
    std::string want = expected(data, size, &pending);
    std::string got = readfile(tree.usermsgfile(1));
    fuzzcheck(got == want, "one whole message per pending request, in file order");

    std::string after = readfile(tree.nodefile());
    fuzzcheck(after.size() == 4 * NODERECSIZE, "NODE.DAB keeps its size");
    for (const NodeRecord &r : noderecords(after)) {
        bool mine = r.user == 1;
        fuzzcheck(((r.flags & NF_USERMSG) != 0) == (mine && pending > 0), "NF_USERMSG on the user's nodes");
    }
    return 0;
}
