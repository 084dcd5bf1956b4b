// The telnet codec (telnet.h): a state machine over the bytes of the
// connection, and the Q method of RFC 1143 for the options it keeps.
#include "platform/telnet.h"

#include <cstring>

namespace wendlow {

namespace {

// Where the input stands.
enum : uint8_t {
    IN_DATA,    // between commands
    IN_IAC,     // after an IAC
    IN_OPTION,  // after IAC and a verb: the option comes next
    IN_SBOPT,   // after IAC SB: the option comes next
    IN_SB,      // in a subnegotiation's data
    IN_SBIAC,   // after an IAC in a subnegotiation
};

constexpr uint8_t options[TN_OPTIONS] = {TN_BINARY, TN_ECHO, TN_SGA, TN_NAWS};
// Which of them each side may have on.
constexpr bool usok[TN_OPTIONS] = {true, true, true, false};
constexpr bool himok[TN_OPTIONS] = {true, false, true, true};

int indexof(uint8_t option)
{
    for (int i = 0; i < TN_OPTIONS; i++)
        if (options[i] == option)
            return i;
    return -1;
}

void send(TelnetCodec *t, uint8_t verb, uint8_t option)
{
    if (t->replylen + 3 > TN_REPLYMAX)
        return;
    t->reply[t->replylen++] = TN_IAC;
    t->reply[t->replylen++] = verb;
    t->reply[t->replylen++] = option;
}

// The Q method for one side of one option, on a request or answer from the
// client: on (WILL or DO) or off (WONT or DONT). q is that side's state, null
// for an option the codec keeps none for (always NO); ok whether the door
// agrees to it on; yes and no the verbs of the door's answers (DO and DONT
// for the client's side, WILL and WONT for the door's).
void negotiate(TelnetCodec *t, uint8_t *q, bool ok, bool on, uint8_t yes, uint8_t no, uint8_t option)
{
    uint8_t state = q ? *q : static_cast<uint8_t>(TQ_NO);
    if (on) {
        switch (state) {
        case TQ_NO:
            if (ok && q) {
                *q = TQ_YES;
                send(t, yes, option);
            } else {
                send(t, no, option);
            }
            break;
        case TQ_WANTNO:  // an answer to our DONT/WONT that breaks the rules
            *q = TQ_NO;
            break;
        case TQ_WANTYES:  // the answer to our request
            *q = TQ_YES;
            break;
        default:  // YES already: no answer
            break;
        }
    } else {
        switch (state) {
        case TQ_YES:
            *q = TQ_NO;
            send(t, no, option);
            break;
        case TQ_WANTNO:
        case TQ_WANTYES:  // our request refused, or our stop agreed
            *q = TQ_NO;
            break;
        default:  // NO already: no answer
            break;
        }
    }
}

void optionreceived(TelnetCodec *t, uint8_t verb, uint8_t option)
{
    int i = indexof(option);
    bool on = verb == TN_WILL || verb == TN_DO;
    if (verb == TN_WILL || verb == TN_WONT)
        negotiate(t, i >= 0 ? &t->him[i] : nullptr, i >= 0 && himok[i], on, TN_DO, TN_DONT, option);
    else
        negotiate(t, i >= 0 ? &t->us[i] : nullptr, i >= 0 && usok[i], on, TN_WILL, TN_WONT, option);
}

// A whole subnegotiation: only NAWS's is read.
void subnegotiation(TelnetCodec *t)
{
    if (t->sbopt != TN_NAWS || t->sblen != 4)
        return;
    t->cols = static_cast<uint16_t>(t->sb[0] << 8 | t->sb[1]);
    t->rows = static_cast<uint16_t>(t->sb[2] << 8 | t->sb[3]);
    t->sizes++;
}

void sbbyte(TelnetCodec *t, uint8_t byte)
{
    if (t->sblen < TN_SBMAX)
        t->sb[t->sblen] = byte;
    if (t->sblen <= TN_SBMAX)
        t->sblen++;  // TN_SBMAX + 1: over-long, dropped at its end
}

int data(TelnetCodec *t, uint8_t byte)
{
    if (t->aftercr && (byte == '\n' || byte == 0)) {
        t->aftercr = false;
        return TN_NODATA;
    }
    t->aftercr = byte == '\r';
    return byte;
}

// The byte after an IAC, between commands.
int command(TelnetCodec *t, uint8_t byte)
{
    t->state = IN_DATA;
    if (byte == TN_IAC)
        return data(t, byte);
    if (byte >= TN_WILL) {
        t->verb = byte;
        t->state = IN_OPTION;
    } else if (byte == TN_SB) {
        t->state = IN_SBOPT;
    }
    return TN_NODATA;  // every other command is swallowed
}

}  // namespace

void tnreset(TelnetCodec *t)
{
    memset(t, 0, sizeof *t);
}

void tnstart(TelnetCodec *t)
{
    static const uint8_t requests[][2] = {
        {TN_WILL, TN_ECHO},   {TN_WILL, TN_SGA},  {TN_DO, TN_SGA},
        {TN_WILL, TN_BINARY}, {TN_DO, TN_BINARY}, {TN_DO, TN_NAWS},
    };
    for (const auto &r : requests) {
        int i = indexof(r[1]);
        uint8_t *q = r[0] == TN_WILL ? &t->us[i] : &t->him[i];
        if (*q != TQ_NO)
            continue;
        *q = TQ_WANTYES;
        send(t, r[0], r[1]);
    }
}

int tnfeed(TelnetCodec *t, uint8_t byte)
{
    switch (t->state) {
    case IN_IAC: return command(t, byte);
    case IN_OPTION:
        t->state = IN_DATA;
        optionreceived(t, t->verb, byte);
        return TN_NODATA;
    case IN_SBOPT:
        t->sbopt = byte;
        t->sblen = 0;
        t->state = IN_SB;
        return TN_NODATA;
    case IN_SB:
        if (byte == TN_IAC)
            t->state = IN_SBIAC;
        else
            sbbyte(t, byte);
        return TN_NODATA;
    case IN_SBIAC:
        if (byte == TN_IAC) {
            sbbyte(t, byte);
            t->state = IN_SB;
            return TN_NODATA;
        }
        if (byte == TN_SE) {
            if (t->sblen <= TN_SBMAX)
                subnegotiation(t);
            t->state = IN_DATA;
            return TN_NODATA;
        }
        if (byte > TN_SE)
            return command(t, byte);  // its end left out: dropped, and this is a command
        sbbyte(t, TN_IAC);            // a 0xFF a client forgot to double
        sbbyte(t, byte);
        t->state = IN_SB;
        return TN_NODATA;
    default:
        if (byte == TN_IAC) {
            t->state = IN_IAC;
            return TN_NODATA;
        }
        return data(t, byte);
    }
}

bool tnhim(const TelnetCodec *t, uint8_t option)
{
    int i = indexof(option);
    return i >= 0 && t->him[i] == TQ_YES;
}

bool tnus(const TelnetCodec *t, uint8_t option)
{
    int i = indexof(option);
    return i >= 0 && t->us[i] == TQ_YES;
}

size_t tnescape(TelnetCodec *t, uint8_t ch, uint8_t *out)
{
    size_t n = 0;
    if (t->outcr && ch != '\n' && !tnus(t, TN_BINARY))
        out[n++] = 0;
    t->outcr = ch == '\r';
    out[n++] = ch;
    if (ch == TN_IAC)
        out[n++] = TN_IAC;
    return n;
}

}  // namespace wendlow
