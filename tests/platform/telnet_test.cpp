// The telnet codec on its own: what the client's bytes give as the caller's
// bytes, what the codec answers, the window it takes, and what the door's
// output becomes on the connection.
#include <gtest/gtest.h>

#include <string>

#include "platform/telnet.h"

using namespace wendlow;

namespace {

using namespace std::string_literals;

// IAC and its verbs, as bytes of a literal.
#define IAC "\xff"
#define WILL "\xfb"
#define WONT "\xfc"
#define DO "\xfd"
#define DONT "\xfe"
#define SB "\xfa"
#define SE "\xf0"

// n copies of s.
std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

struct Fed {
    std::string data, reply;
};

// Feeds bytes one at a time; the data bytes and what the codec has to send.
Fed feed(TelnetCodec *t, const std::string &bytes)
{
    Fed f;
    for (char c : bytes) {
        int d = tnfeed(t, static_cast<uint8_t>(c));
        if (d != TN_NODATA)
            f.data += static_cast<char>(d);
    }
    f.reply.assign(reinterpret_cast<const char *>(t->reply), t->replylen);
    t->replylen = 0;
    return f;
}

struct FeedCase {
    const char *name;
    bool started;  // the door's requests went out first (and were taken out)
    std::string in, data, reply;
};

const FeedCase feedcases[] = {
    {"plain bytes pass", false, "abc\x1b[A\x80\x01"s, "abc\x1b[A\x80\x01"s, ""},
    {"every other command is swallowed", false,
     "a" IAC "\xf1"
     "b" IAC "\xf6" IAC "\xf9" IAC "\xf3" IAC "\xf2" IAC "\xf4" IAC "\xf5" IAC "\xf7" IAC "\xf8" IAC "\xef" IAC SE IAC
     "\x80" IAC "\x00"s
     "c",
     "abc", ""},
    {"IAC IAC is the byte 0xFF", false, "x" IAC IAC IAC IAC "y", "x\xff\xffy", ""},
    // Requests to a door that asked for nothing yet: what it does is
    // accepted, the rest refused; what it has off already gets no answer.
    {"WILL ECHO refused", false, IAC WILL "\x01", "", IAC DONT "\x01"},
    {"DO ECHO accepted", false, IAC DO "\x01", "", IAC WILL "\x01"},
    {"WILL SGA accepted", false, IAC WILL "\x03", "", IAC DO "\x03"},
    {"DO SGA accepted", false, IAC DO "\x03", "", IAC WILL "\x03"},
    {"WILL BINARY accepted", false, IAC WILL "\x00"s, "", IAC DO "\x00"s},
    {"DO BINARY accepted", false, IAC DO "\x00"s, "", IAC WILL "\x00"s},
    {"WILL NAWS accepted", false, IAC WILL "\x1f", "", IAC DO "\x1f"},
    {"DO NAWS refused", false, IAC DO "\x1f", "", IAC WONT "\x1f"},
    {"WILL TERMINAL-TYPE refused", false, IAC WILL "\x18", "", IAC DONT "\x18"},
    {"DO TIMING-MARK refused", false, IAC DO "\x06", "", IAC WONT "\x06"},
    {"DO LINEMODE refused", false, IAC DO "\x22", "", IAC WONT "\x22"},
    {"WONT and DONT of what is off: no answer", false, IAC WONT "\x18" IAC DONT "\x18" IAC WONT "\x01" IAC DONT "\x01",
     "", ""},
    {"a request held already: no answer the second time", false,
     IAC DO "\x01" IAC DO "\x01" IAC WILL "\x18" IAC WILL "\x18", "", IAC WILL "\x01" IAC DONT "\x18" IAC DONT "\x18"},
    {"an option turned off is answered once", false, IAC DO "\x01" IAC DONT "\x01" IAC DONT "\x01", "",
     IAC WILL "\x01" IAC WONT "\x01"},
    // Answers to the door's own requests are never answered again.
    {"the client agrees to everything", true,
     IAC DO "\x01" IAC DO "\x03" IAC WILL "\x03" IAC DO "\x00"s IAC WILL "\x00"s IAC WILL "\x1f", "", ""},
    {"the client refuses everything", true,
     IAC DONT "\x01" IAC DONT "\x03" IAC WONT "\x03" IAC DONT "\x00"s IAC WONT "\x00"s IAC WONT "\x1f", "", ""},
    {"an agreed option turned off again is answered", true, IAC DO "\x01" IAC DONT "\x01", "", IAC WONT "\x01"},
    {"a request the door asked too is no new request", true, IAC WILL "\x1f" IAC WILL "\x1f", "", ""},
    // 512 bytes of room: 170 answers of 3 fit, the rest are dropped.
    {"more answers than the reply holds", false, repeat(IAC WILL "\x63", 200), "", repeat(IAC DONT "\x63", 170)},
    {"data between the negotiation", true,
     "a" IAC DO "\x01"
     "b" IAC WILL "\x18"
     "c",
     "abc", IAC DONT "\x18"},
    // Subnegotiations are swallowed, with IAC IAC in them or not.
    {"a subnegotiation is swallowed", false, "a" IAC SB "\x18\x00xterm"s IAC SE "b", "ab", ""},
    {"a subnegotiation with IAC IAC in it", false, "a" IAC SB "\x18" IAC IAC "x" IAC IAC IAC SE "b", "ab", ""},
    {"an over-long subnegotiation is dropped whole", false, "a" IAC SB "\x18" + std::string(1000, 'x') + IAC SE "b",
     "ab", ""},
    {"a subnegotiation that never ends keeps everything after it", false,
     "a" IAC SB "\x18" + std::string(1000, 'x') + "typed\r\n", "a", ""},
    {"a command ends a subnegotiation that left out its end", false,
     "a" IAC SB "\x18xterm" IAC WILL "\x18"
     "b",
     "ab", IAC DONT "\x18"},
    // Enter, as clients send it.
    {"CR LF is one Enter", false, "a\r\nb", "a\rb", ""},
    {"CR NUL is one Enter", false, "a\r\0b"s, "a\rb", ""},
    {"a lone CR is one Enter", false, "a\rb\r", "a\rb\r", ""},
    {"Enters in a row", false, "\r\r\n\r\0\r"s, "\r\r\r\r", ""},
    {"a command between CR and LF", false, "\r" IAC "\xf1\n", "\r", ""},
    {"LF and NUL on their own are bytes", false, "\n\0a\n\n"s, "\n\0a\n\n"s, ""},
    {"LF after a CR that IAC IAC followed", false, "\r" IAC IAC "\n", "\r\xff\n", ""},
};

TEST(Telnet, ClientBytes)
{
    for (const auto &c : feedcases) {
        TelnetCodec t;
        tnreset(&t);
        if (c.started) {
            tnstart(&t);
            t.replylen = 0;
        }
        Fed f = feed(&t, c.in);
        EXPECT_EQ(f.data, c.data) << c.name;
        EXPECT_EQ(f.reply, c.reply) << c.name;
        EXPECT_EQ(t.sizes, 0u) << c.name;
    }
}

TEST(Telnet, StartAsksForWhatADoorNeeds)
{
    TelnetCodec t;
    tnreset(&t);
    tnstart(&t);
    EXPECT_EQ(feed(&t, "").reply,
              IAC WILL "\x01" IAC WILL "\x03" IAC DO "\x03" IAC WILL "\x00"s IAC DO "\x00"s IAC DO "\x1f");
    EXPECT_FALSE(tnus(&t, TN_ECHO));  // asked, not yet agreed
    feed(&t, IAC DO "\x01" IAC WILL "\x00"s IAC WONT "\x03");
    EXPECT_TRUE(tnus(&t, TN_ECHO));
    EXPECT_TRUE(tnhim(&t, TN_BINARY));
    EXPECT_FALSE(tnhim(&t, TN_SGA));
    EXPECT_FALSE(tnus(&t, TN_BINARY));
}

// Two codecs that answer each other (the door's start on one side, the same
// start on the other, which accepts other options): their talk ends, however
// many rounds it is given.
TEST(Telnet, NegotiationNeverLoops)
{
    TelnetCodec a, b;
    tnreset(&a);
    tnreset(&b);
    tnstart(&a);
    tnstart(&b);
    std::string toa = feed(&b, "").reply, tob = feed(&a, "").reply;
    int rounds = 0;
    while ((!toa.empty() || !tob.empty()) && rounds < 100) {
        Fed fa = feed(&a, toa), fb = feed(&b, tob);
        EXPECT_EQ(fa.data + fb.data, "");
        toa = fb.reply;
        tob = fa.reply;
        rounds++;
    }
    EXPECT_LT(rounds, 100);
    EXPECT_TRUE(tnus(&a, TN_SGA) && tnhim(&a, TN_SGA) && tnus(&a, TN_BINARY) && tnhim(&a, TN_BINARY));
    EXPECT_FALSE(tnus(&a, TN_ECHO));   // the other side does not take an echo from the door
    EXPECT_FALSE(tnhim(&a, TN_NAWS));  // nor does it send its window
}

struct SizeCase {
    const char *name;
    std::string in;
    uint16_t cols, rows;
    uint32_t sizes;
};

const SizeCase sizecases[] = {
    {"a window", IAC SB "\x1f\x00\x84\x00\x32"s IAC SE, 132, 50, 1},
    {"an escaped 0xFF in its width", IAC SB "\x1f\x00"s IAC IAC "\x00\x18"s IAC SE, 255, 24, 1},
    {"0xFF in both halves", IAC SB "\x1f"s IAC IAC IAC IAC "\x00\x18"s IAC SE, 65535, 24, 1},
    {"a 0xFF the client did not double", IAC SB "\x1f\x00"s IAC "\x00\x18"s IAC SE, 255, 24, 1},
    {"unknown as 0", IAC SB "\x1f\x00\x00\x00\x00"s IAC SE, 0, 0, 1},
    {"again later: the last counts", IAC SB "\x1f\x00\x50\x00\x18"s IAC SE "ab" IAC SB "\x1f\x00\x28\x00\x19"s IAC SE,
     40, 25, 2},
    {"of another length: dropped", IAC SB "\x1f\x00\x50\x00"s IAC SE IAC SB "\x1f\x00\x50\x00\x18\x00"s IAC SE, 0, 0,
     0},
    {"over-long: dropped", IAC SB "\x1f" + std::string(400, '\x10') + IAC SE, 0, 0, 0},
    {"longer than a 16-bit count: dropped", IAC SB "\x1f" + std::string(65536 + 4, '\x10') + IAC SE, 0, 0, 0},
    {"cut short by a command: dropped",
     IAC SB "\x1f\x00\x50" IAC "\xf1"
            "\x00\x18"s IAC SE,
     0, 0, 0},
};

TEST(Telnet, WindowSize)
{
    for (const auto &c : sizecases) {
        TelnetCodec t;
        tnreset(&t);
        Fed f = feed(&t, c.in);
        EXPECT_EQ(t.cols, c.cols) << c.name;
        EXPECT_EQ(t.rows, c.rows) << c.name;
        EXPECT_EQ(t.sizes, c.sizes) << c.name;
        EXPECT_EQ(f.reply, "") << c.name;
    }
}

struct OutCase {
    const char *name;
    bool binary;  // the client agreed to take binary data
    std::string in, out;
};

const OutCase outcases[] = {
    {"0xFF doubled", true,
     "a\xff"
     "b\xff\xff",
     "a" IAC IAC "b" IAC IAC IAC IAC},
    {"a CR in binary as it is", true, "a\rb\r\n", "a\rb\r\n"},
    {"a CR without binary owes its NUL", false, "a\rb\r\nc\r\r\xff", "a\r\0b\r\nc\r\0\r\0" IAC IAC ""s},
    {"other bytes as they are", false, "\x1b[2J\x00\x01\x80\xfe"s, "\x1b[2J\x00\x01\x80\xfe"s},
};

TEST(Telnet, DoorOutput)
{
    for (const auto &c : outcases) {
        TelnetCodec t;
        tnreset(&t);
        if (c.binary)
            feed(&t, IAC DO "\x00"s);
        std::string out;
        for (char ch : c.in) {
            uint8_t buf[3];
            size_t n = tnescape(&t, static_cast<uint8_t>(ch), buf);
            out.append(reinterpret_cast<const char *>(buf), n);
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

}  // namespace
