// The file display over arbitrary files, above all their trailers.
//
// Input: byte 0 picks the mode (bit 0 SF_CODES) and the terminal (bit 1: no
// ANSI); the rest is the file, written to the scratch tree and shown on a
// screen without a pause.
//
// What must hold: without SF_CODES the bytes shown, the console's CR before
// each LF taken out again, are the file's first bytes, all of them unless
// the file ends in a whole trailer, and then all but the trailer, and in
// either case none from the first 0x1A on (and the reset that follows an
// Escape on an ANSI terminal). The trailer is worked out here on the file's
// bytes in memory (the last 128 from "SAUCE00", the comment block it counts
// before them beginning with "COMNT"), apart from the kit's reads at offsets.
// With SF_CODES the display must merely finish: true, and the line inside
// linebuf; a code P that finds no more keys may end the run at its limit.
#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/tree.h>
#include "fuzz/fuzzkit.h"
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The length of the file less a whole trailer, and up to its first 0x1A.
size_t untrailed(const std::string &f)
{
    if (f.size() < 128 || f.compare(f.size() - 128, 7, "SAUCE00") != 0)
        return f.size();
    size_t lines = static_cast<unsigned char>(f[f.size() - 128 + 104]);
    size_t trailer = 128 + (lines ? 5 + 64 * lines : 0);
    if (trailer > f.size() || (lines && f.compare(f.size() - trailer, 5, "COMNT") != 0))
        return f.size();
    return f.size() - trailer;
}

size_t shownlength(const std::string &f)
{
    size_t keep = untrailed(f);
    size_t mark = f.find('\x1a');
    return mark < keep ? mark : keep;
}

// What went out, each LF's CR from the console taken out again.
std::string unconsoled(const std::string &out)
{
    std::string r;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')
            continue;
        r += out[i];
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzsession();
    Session &s = session;
    uint16_t mode = data[0] & 1 ? SF_CODES : 0;
    s.termflags = data[0] & 2 ? 0 : TERM_ANSI | TERM_COLOR;
    termstate.curattr = s.termflags ? 7 : 0;
    s.screenrows = 1;
    for (int i = 0; i < 64; i++)
        fake.keys.push_back({0, 'x'});
    std::string file(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string path = fuzzbbs().data + "SHOW.ANS";
    writefile(path, file);

    bool shown = false;
    int code = catchexit([&] { shown = termshowfile(path.c_str(), mode); });
    fuzzcheck(code == -1 ? shown : code == 0 && mode == SF_CODES, "the file is shown");
    fuzzcheck(termstate.linelen >= 0 && termstate.linelen <= LINEBUFSIZE, "linelen inside linebuf");
    std::string out = fakeout();
    if (mode == 0) {
        // A CR LF in the file went out as CR CR LF: one CR comes back. After
        // an Escape an ANSI terminal is reset, from attribute 7 to 7.
        std::string want = file.substr(0, shownlength(file));
        if (s.termflags && want.find('\x1b') != std::string::npos)
            want += "\x1b[0m";
        fuzzcheck(unconsoled(out) == want, "the file's bytes up to its trailer");
    }
    return 0;
}
