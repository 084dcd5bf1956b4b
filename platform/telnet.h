// The telnet codec: the bytes of a telnet connection turned into the
// caller's own bytes (the keys typed) and back, with the option negotiation
// that a door needs. It is the lowest stage of the console: below the
// character set (charset.h) and the key decoder (keydecode.h), which see
// only what the caller typed.
//
// Commands (RFC 854): IAC (0xFF) and one byte.
//   IAC IAC          the data byte 0xFF
//   IAC WILL/WONT/DO/DONT option (251-254)   a request or an answer, below
//   IAC SB option ... IAC SE (250, 240)      a subnegotiation; IAC IAC in it
//                                            is a 0xFF of its data
//   IAC and any other byte (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, EOR, a
//   lone SE, or a value no command has)      swallowed
// However the reads cut them, no byte of a command is data. A subnegotiation
// whose data runs past TN_SBMAX bytes is dropped whole, to its IAC SE. In
// one, an IAC followed by a command byte (241-254) ends it, dropped (a client
// that left out its end), and the two are taken as that command; an IAC
// followed by a byte below 240 is a 0xFF that the client forgot to double,
// and both are data of the subnegotiation.
//
// Enter: a telnet client sends CR LF, CR NUL or CR alone for the Enter key;
// each is one CR. The LF or NUL is dropped only as the next data byte after
// the CR, with commands between them or not; a LF or NUL anywhere else is a
// byte like any other.
//
// Output: each 0xFF goes out as IAC IAC. While the client has not agreed to
// take binary data from the door, a CR that is not followed by LF goes out as
// CR NUL (RFC 854), so that a client never waits for a LF that does not come.
//
// Options (RFC 1143, the Q method). Each option has a state for each side,
// the door's ("us": the door will do it) and the client's ("him"): NO, YES,
// WANTNO (asked to stop, no answer yet) or WANTYES (asked to start, no answer
// yet). A request that would move the state is answered once, a request that
// the state already holds gets no answer, and an answer to our own request
// is never answered again: so no negotiation ever loops. The door only asks
// at the start (tnstart) and never changes its mind, so the Q method's queue
// of a second request never holds one. Accepted:
//   us:  ECHO (1), SGA (3), BINARY (0)   the door echoes, sends no go-ahead,
//                                        sends binary data
//   him: SGA (3), BINARY (0), NAWS (31)  the client sends no go-ahead, binary
//                                        data, and its window's size
// Every other request is refused (WILL x answered DONT x, DO x answered
// WONT x); a refusal of one of ours is taken without an answer.
//
// Window size (NAWS, RFC 1073): IAC SB 31 w1 w0 h1 h0 IAC SE, the columns
// and rows as 16-bit big-endian numbers, a 0xFF among them doubled. It may
// come at any time; each whole one sets cols and rows (0 where the client
// does not know) and counts one more in `sizes`. One of another length is
// dropped.
//
// Use: a plain struct that its owner keeps, with no globals, no allocation
// and no system calls. tnstart once, at the start of the connection; every
// byte read goes through tnfeed, which gives the caller's byte or none; what
// the codec has to send (the start's requests, the answers) collects in
// `reply`, which the owner writes to the connection as it is, and empties,
// after every read it fed. The caller's own output goes through tnescape.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wendlow {

constexpr int TN_SBMAX = 300;     // data bytes of one subnegotiation kept
constexpr int TN_REPLYMAX = 512;  // bytes waiting to be sent; more are dropped
constexpr int TN_NODATA = -1;     // what tnfeed gives for a byte of a command

// Bytes of the protocol.
enum : uint8_t {
    TN_IAC = 255,
    TN_DONT = 254,
    TN_DO = 253,
    TN_WONT = 252,
    TN_WILL = 251,
    TN_SB = 250,
    TN_GA = 249,
    TN_NOP = 241,
    TN_SE = 240,
    TN_BINARY = 0,
    TN_ECHO = 1,
    TN_SGA = 3,
    TN_NAWS = 31,
};

// An option's state on one side.
enum : uint8_t { TQ_NO = 0, TQ_YES = 1, TQ_WANTNO = 2, TQ_WANTYES = 3 };

// The options the codec keeps a state for, by index (telnet.cpp maps them).
constexpr int TN_OPTIONS = 4;  // BINARY, ECHO, SGA, NAWS

struct TelnetCodec {
    uint8_t state;   // where the input stands (telnet.cpp)
    uint8_t verb;    // WILL, WONT, DO or DONT awaiting its option
    uint8_t sbopt;   // the option of the subnegotiation under way
    bool aftercr;    // the last data byte was a CR: a LF or NUL next is dropped
    bool outcr;      // output: a CR went out last, its LF not yet seen
    uint16_t sblen;  // data bytes of the subnegotiation kept in sb
    uint8_t sb[TN_SBMAX];
    uint8_t us[TN_OPTIONS];   // the door's side of each option
    uint8_t him[TN_OPTIONS];  // the client's side
    uint16_t cols, rows;      // the window, from the last NAWS; 0 unknown
    uint32_t sizes;           // NAWS reports taken so far
    uint16_t replylen;
    uint8_t reply[TN_REPLYMAX];
};

// A fresh connection: nothing pending, every option off, no window known.
void tnreset(TelnetCodec *t);
// The door's requests at the start: WILL ECHO, WILL SGA, DO SGA, WILL
// BINARY, DO BINARY and DO NAWS, into reply.
void tnstart(TelnetCodec *t);
// One byte from the connection: the caller's byte (0-255), or TN_NODATA.
int tnfeed(TelnetCodec *t, uint8_t byte);
// Whether the client agreed to the option on its side, or the door on its.
bool tnhim(const TelnetCodec *t, uint8_t option);
bool tnus(const TelnetCodec *t, uint8_t option);
// One byte of the caller's output as it goes on the connection, into out
// (room for 3 bytes); its length. A NUL owed to a CR before it comes first;
// a CR last in a piece of output owes its NUL to the next byte.
size_t tnescape(TelnetCodec *t, uint8_t ch, uint8_t *out);

}  // namespace wendlow
