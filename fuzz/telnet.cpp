// The telnet codec over arbitrary bytes, twice.
//
// As they come: the input fed as a client's bytes. What must hold: the
// codec only ever sends whole commands (IAC, a verb, an option) and never
// more than its buffer; a subnegotiation's count stays within its bound.
//
// Read as a script of a client's session: each byte is data, except that a
// 0xFF takes the next byte as the choice of a command (below) to put in at
// that place, with its own bytes from the input (0xFF 0xFF is the data
// byte 0xFF). The data goes on the
// connection escaped, as the door's own output would (IAC IAC for 0xFF), the
// commands as they are. What must hold: the data comes out exactly, with
// CR LF and CR NUL as one CR, and nothing of a command among it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "platform/telnet.h"

using namespace wendlow;

namespace {

void checkreply(TelnetCodec *t)
{
    fuzzcheck(t->replylen <= TN_REPLYMAX && t->replylen % 3 == 0, "the replies are whole commands");
    for (size_t i = 0; i < t->replylen; i += 3)
        fuzzcheck(t->reply[i] == TN_IAC && t->reply[i + 1] >= TN_WILL, "a reply is IAC, a verb, an option");
    fuzzcheck(t->sblen <= TN_SBMAX + 1, "a subnegotiation within its bound");
    t->replylen = 0;
}

void asbytes(const uint8_t *data, size_t size)
{
    TelnetCodec t;
    tnreset(&t);
    tnstart(&t);
    checkreply(&t);
    for (size_t i = 0; i < size; i++) {
        tnfeed(&t, data[i]);
        checkreply(&t);
    }
}

// A command built from the input at *i, whose first byte chose it.
std::string command(const uint8_t *data, size_t size, size_t *i)
{
    auto next = [&]() -> uint8_t { return *i < size ? data[(*i)++] : 0; };
    uint8_t choice = next();
    std::string c = "\xff";
    switch (choice % 4) {
    case 0: {  // a command of one byte: EOR, a lone SE, NOP to GA, or none known
        static const uint8_t ones[] = {0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x80, 0x00};
        c += static_cast<char>(ones[choice / 4 % sizeof ones]);
        break;
    }
    case 1:  // a request or answer
        c += static_cast<char>(TN_WILL + choice / 4 % 4);
        c += static_cast<char>(next());
        break;
    default: {  // a subnegotiation, of up to 63 bytes, with 0xFF doubled
        c += static_cast<char>(TN_SB);
        c += static_cast<char>(choice % 8 < 4 ? static_cast<uint8_t>(TN_NAWS) : next());
        size_t n = next() % 64;
        for (size_t k = 0; k < n; k++) {
            uint8_t b = next();
            c += static_cast<char>(b);
            if (b == TN_IAC)
                c += static_cast<char>(b);
        }
        c += "\xff\xf0";
    }
    }
    return c;
}

void asscript(const uint8_t *data, size_t size)
{
    std::string wire, typed;
    size_t i = 0;
    while (i < size) {
        uint8_t b = data[i++];
        if (b == TN_IAC && i < size && data[i] == TN_IAC) {
            i++;
            typed += "\xff";
            wire += "\xff\xff";
        } else if (b == TN_IAC) {
            wire += command(data, size, &i);
        } else {
            typed += static_cast<char>(b);
            wire += static_cast<char>(b);
        }
    }
    std::string expected;
    for (size_t k = 0; k < typed.size(); k++) {
        expected += typed[k];
        if (typed[k] == '\r' && k + 1 < typed.size() && (typed[k + 1] == '\n' || typed[k + 1] == '\0'))
            k++;
    }
    TelnetCodec t;
    tnreset(&t);
    std::string got;
    for (char c : wire) {
        int d = tnfeed(&t, static_cast<uint8_t>(c));
        if (d != TN_NODATA)
            got += static_cast<char>(d);
        checkreply(&t);
    }
    fuzzcheck(got == expected, "the data comes out whole, and nothing else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    asbytes(data, size);
    asscript(data, size);
    return 0;
}
