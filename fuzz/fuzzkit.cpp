/*
 * Prepares the global session, fake platform and terminal state the targets run on. A target calls
 * fuzzsession first, then fuzztree if it needs the node file; fuzzcheck aborts the process at the
 * first failed check.
 */
#include "fuzz/fuzzkit.h"
#include "kit/term/state.h"

#include <cstdio>
#include <cstdlib>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

wendlow::testing::BbsTree &fuzzbbs(void)
{
    static BbsTree tree;
    return tree;
}

void fuzzsession(void)
{
    fuzzbbs();
    fakeinstall();
    Session &s = session;
    s.timelimit = 3600;
    // Counted from the fake clock, so the limit starts unspent.
    s.starttime = static_cast<uint32_t>(fake.clock);
    s.warnsecs = 4;
    s.hangupsecs = 8;
    s.nodefile = -1;
    termstate.curattr = 7;
}

void fuzztree(uint8_t nodecount, uint8_t thisnode)
{
    Session &s = session;
    const BbsTree &t = fuzzbbs();
    snprintf(s.nodedir, sizeof s.nodedir, "%s", t.node.c_str());
    snprintf(s.ctrldir, sizeof s.ctrldir, "%s", t.ctrl.c_str());
    snprintf(s.datadir, sizeof s.datadir, "%s", t.data.c_str());
    s.nodecount = nodecount;
    s.thisnode = thisnode;
    // A width set before the call, such as nodeshow.cpp's 30, is kept.
    if (s.namelen == 0)
        s.namelen = 25;
    fuzzcheck(fakenodefile(t.nodefile()) >= 0, "NODE.DAB opens");
}

void fuzzkeys(const uint8_t *data, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        // Bytes 00 3B queue one key, 0x3B00; a 0 as the last byte has no partner and is queued as
        // key 0.
        if (data[i] == 0 && i + 1 < len)
            fake.keys.push_back({0, static_cast<uint16_t>(data[++i] << 8)});
        else
            fake.keys.push_back({0, data[i]});
    }
}

void fuzzcheck(bool ok, const char *what)
{
    if (ok)
        return;
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}
