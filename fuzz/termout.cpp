// The output core and the Ctrl-A codes over arbitrary text, on colour,
// monochrome and non-ANSI terminals.
//
// Input: byte 0 picks the terminal (low two bits: colour, monochrome, none;
// bit 2 sets breakflag midway), byte 1 the starting attribute, byte 2 the
// screen rows; the rest is text. Each NUL-separated piece goes out through
// another of the output routines in turn. Keys for the pause prompts are
// queued, so that long texts get past them.
//
// What must hold: the door never sends an escape sequence of its own to a
// terminal without ANSI, sends only black-and-white SGR codes to a monochrome
// one, keeps curattr folded there, and keeps linelen inside linebuf.
#include <cstring>
#include <string>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/readers.h>
#include "fuzz/fuzzkit.h"
#include "kit/term/state.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// Checks every escape sequence of out; false at the first one that the
// terminal should not get.
bool sequencesfit(const std::string &out, bool mono)
{
    for (const EscapeSequence &e : escapesequences(out)) {
        if (e.whole && e.final == 'H' && e.params.empty())
            continue;  // the home after a clear screen
        if (!e.whole || e.params.empty() || e.params.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned n = 0;
        for (char c : e.params) {
            n = n * 10 + static_cast<unsigned>(c - '0');
            if (n > 1000)
                return false;
        }
        if (e.final == 'm') {
            bool ok = n == 0 || n == 1 || n == 5 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47);
            if (mono)
                ok = n == 0 || n == 1 || n == 5 || n == 30 || n == 37 || n == 40 || n == 47;
            if (!ok)
                return false;
        } else if (e.final == 'C') {
            if (n > 128)
                return false;
        } else if (!(e.final == 'J' && n == 2)) {
            return false;
        }
    }
    return true;
}

uint8_t folded(uint8_t a)
{
    if (a & 0x07)
        a |= 0x07;
    if (a & 0x70)
        a |= 0x70;
    if ((a & 0x07) && (a & 0x70))
        a &= static_cast<uint8_t>(~0x07);
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    fuzzsession();
    Session &s = session;
    static const uint8_t terms[4] = {TERM_ANSI | TERM_COLOR, TERM_ANSI, 0, TERM_ANSI | TERM_COLOR};
    s.termflags = terms[data[0] & 3];
    bool mono = s.termflags == TERM_ANSI;
    bool ansi = s.termflags & TERM_ANSI;
    bool breakmidway = data[0] & 4;
    termstate.curattr = ansi ? (mono ? folded(data[1]) : data[1]) : 0;
    s.screenrows = data[2];
    for (int i = 0; i < 64; i++)
        fake.keys.push_back({0, 'x'});

    std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    bool escin = text.find('\x1b') != std::string::npos;
    catchexit([&] {
        size_t start = 0;
        for (int piece = 0; start <= text.size(); piece++) {
            size_t end = text.find('\0', start);
            if (end == std::string::npos)
                end = text.size();
            std::string p = text.substr(start, end - start);
            switch (piece % 5) {
            case 0: termputs(p.c_str()); break;
            case 1: termprintf("%s", p.c_str()); break;
            case 2: termputsraw(p.c_str()); break;
            case 3: termprintfraw("[%s]", p.c_str()); break;
            case 4: termprintf("%d %.*s %u", piece, 40, p.c_str(), static_cast<unsigned>(p.size())); break;
            }
            fuzzcheck(visiblelen(p.c_str()) <= static_cast<int>(p.size()), "visiblelen within the text");
            fuzzcheck(termstate.linelen >= 0 && termstate.linelen <= LINEBUFSIZE, "linelen inside linebuf");
            if (breakmidway && piece == 1)
                s.breakflag = 1;
            start = end + 1;
        }
    });
    std::string out = fakeout();
    if (!escin) {
        if (!ansi)
            fuzzcheck(out.find('\x1b') == std::string::npos, "no escape sequence without ANSI");
        else
            fuzzcheck(sequencesfit(out, mono), "only sequences the terminal understands");
    }
    if (mono)
        fuzzcheck(termstate.curattr == folded(termstate.curattr), "monochrome attribute stays folded");
    if (!ansi)
        fuzzcheck(termstate.curattr == 0, "no attribute without ANSI");
    return 0;
}
