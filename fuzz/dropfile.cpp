// The readers of the common drop files over arbitrary file contents. The
// first byte picks the format (and whether a node and -L are given), the
// rest is the file. Whatever the bytes, every text of the session comes out
// NUL-terminated inside its array, the values stay in their ranges (the
// time left never over a day) and a refusal leaves one line of message.
#include <cstdio>
#include <cstring>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "fuzz/fuzzkit.h"

using namespace wendlow;
using namespace wendlow::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const names[] = {"DOOR32.SYS", "door.sys",     "DORINFO1.DEF", "DORINFOB.DEF",
                                        "CHAIN.TXT",  "Dorinfo0.Def", "Door32.Sys",   "chain.txt"};
    fuzzsession();
    const std::string path = fuzzbbs().node + names[data[0] & 7];
    writefile(path, std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    uint8_t node = (data[0] & 0x10) ? static_cast<uint8_t>(data[0]) : 0;
    char err[300];
    memset(err, 'x', sizeof err);
    // The name alone, of any bytes, as a drop file's name.
    std::string name(reinterpret_cast<const char *>(data + 1), size - 1 < 16 ? size - 1 : 16);
    fuzzcheck(dropformatof(name.c_str()) <= DF_CHAIN || dropformatof(name.c_str()) == DF_NONE, "a format or none");
    bool ok = dropread(path.c_str(), dropformatof(path.c_str()), node, (data[0] & 0x08) != 0, err, sizeof err);
    remove(path.c_str());

    const Session &s = session;
    fuzzcheck(memchr(err, '\0', sizeof err) != nullptr, "message terminated");
    fuzzcheck(ok == (err[0] == '\0'), "a message exactly when the file is refused");
    fuzzcheck(strchr(err, '\n') == nullptr, "the message is one line");
    terminated(s.uname, "uname");
    terminated(s.realname, "realname");
    terminated(s.hostname, "hostname");
    terminated(s.sysopname, "sysopname");
    if (ok) {
        fuzzcheck(timeleft() <= DAYSECS, "at most a day left");
        fuzzcheck(s.thisnode >= 1, "a node from 1");
        fuzzcheck(s.termtype <= TT_RIP && s.conntype <= CONN_STDIO, "terminal and connection known");
        fuzzcheck(s.screenrows >= 1 && s.screencols <= 999, "a screen of known size");
        fuzzcheck(static_cast<int8_t>(s.seclevel) >= 0, "seclevel within 0 to 127");
        fuzzcheck(s.connhandle >= -1, "a handle or -1");
        fuzzcheck(!hostfiles(), "no host's files under these formats");
    }
    return 0;
}
