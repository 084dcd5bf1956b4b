// The XTRN.DAT loader over arbitrary file contents: every field of the
// session must come out NUL-terminated inside its array, whatever the lines
// hold (overlong lines, no line ends, CR without LF, NUL bytes, huge counts).
#include <cstring>

#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "fuzz/fuzzkit.h"

using namespace wendlow;
using namespace wendlow::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsession();
    Session &s = session;
    const std::string &nodedir = fuzzbbs().node;
    memcpy(s.nodedir, nodedir.c_str(), nodedir.size() + 1);
    // The drop file's bytes are the input itself, not lines of fields.
    writefile(nodedir + "XTRN.DAT", std::string(reinterpret_cast<const char *>(data), size));

    int code = catchexit(xtrnload);
    fuzzcheck(code == -1 || code == 1, "xtrnload returns or ends with code 1");

    terminated(s.uname, "uname");
    terminated(s.line2text, "line2text");
    terminated(s.consolename, "consolename");
    terminated(s.chatname, "chatname");
    terminated(s.ctrldir, "ctrldir");
    terminated(s.datadir, "datadir");
    terminated(s.line15text, "line15text");
    terminated(s.line18text, "line18text");
    for (const auto &t : s.line25texts)
        terminated(t, "line25texts");
    terminated(s.tail1text, "tail1text");
    terminated(s.tail4text, "tail4text");
    terminated(s.tail6text, "tail6text");
    terminated(s.tail8text, "tail8text");
    terminated(s.tail10text, "tail10text");
    terminated(s.tail12text, "tail12text");
    if (code == -1 && s.progcount > 0) {
        fuzzcheck(s.prognames != nullptr, "program names allocated");
        for (unsigned i = 0; i < s.progcount; i++)
            fuzzcheck(strlen(s.prognames[i]) <= 80, "program name within a line");
    }
    return 0;
}
