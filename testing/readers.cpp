// The readers of what a door leaves: NODE.DAB's records decoded from their
// bytes (the layout in <wendlow/files.h>, low byte first), message files cut
// into messages, and the text of a node message as the dialog makes it.
#include <wendlow/testing/readers.h>

#include <cstdio>

namespace wendlow::testing {

namespace {

// Takes apart byte strings that callers pass in and opens no file itself. Both record readers go
// through decode, which does no bounds check, so each first makes sure that a whole record of
// NODERECSIZE bytes lies at the offset. The splitter and the escape scanner walk their input once
// from front to back, while nodemessage works the other way and builds a text.
unsigned byteat(const std::string &b, size_t at)
{
    // Without this cast a byte from 0x80 up would be sign-extended where char is signed: 0xFF must
    // read as 255.
    return static_cast<unsigned char>(b[at]);
}

uint16_t wordat(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(byteat(b, at) | byteat(b, at + 1) << 8);
}

NodeRecord decode(const std::string &b, size_t at)
{
    NodeRecord r{};
    r.status = static_cast<uint8_t>(byteat(b, at));
    r.errors = static_cast<uint8_t>(byteat(b, at + 1));
    r.activity = static_cast<uint8_t>(byteat(b, at + 2));
    r.user = wordat(b, at + 3);
    r.speed = wordat(b, at + 5);
    r.flags = wordat(b, at + 7);
    r.aux = wordat(b, at + 9);
    // Both halves are widened before the shift, since a uint16_t would be promoted to int and a
    // high word from 0x8000 up would not fit there.
    r.auxlong = static_cast<uint32_t>(wordat(b, at + 11)) | static_cast<uint32_t>(wordat(b, at + 13)) << 16;
    return r;
}

}  // namespace

NodeRecord noderecof(const std::string &bytes, int node)
{
    if (node < 1)
        return NodeRecord{};
    size_t at = static_cast<size_t>(node - 1) * NODERECSIZE;
    // A file that ends inside the record gives the same zeroed record as a node below 1.
    if (bytes.size() < at + NODERECSIZE)
        return NodeRecord{};
    return decode(bytes, at);
}

std::vector<NodeRecord> noderecords(const std::string &bytes)
{
    std::vector<NodeRecord> recs;
    for (size_t at = 0; at + NODERECSIZE <= bytes.size(); at += NODERECSIZE)
        recs.push_back(decode(bytes, at));
    return recs;
}

std::vector<std::string> splitmessages(const std::string &bytes, const std::string &head)
{
    std::vector<std::string> msgs;
    size_t at = 0;
    while (at < bytes.size()) {
        // The search starts one byte on, so the head that opens this message is not found again.
        // Text before the first head becomes a message of its own: "xH1H2" with head "H" gives
        // "x", "H1", "H2". An empty head would match at each byte, so it yields one message
        // instead.
        size_t next = head.empty() ? std::string::npos : bytes.find(head, at + 1);
        if (next == std::string::npos)
            next = bytes.size();
        msgs.push_back(bytes.substr(at, next - at));
        at = next;
    }
    return msgs;
}

std::vector<EscapeSequence> escapesequences(const std::string &out)
{
    std::vector<EscapeSequence> seqs;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] != '\x1b')
            continue;
        EscapeSequence e{i, "", 0, false};
        if (i + 1 < out.size() && out[i + 1] == '[') {
            size_t j = i + 2;
            while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';'))
                e.params += out[j++];
            // When another Escape breaks the sequence off, i stays put and the loop still meets
            // that Escape as the start of its own entry.
            if (j < out.size() && out[j] != '\x1b') {
                e.final = out[j];
                e.whole = true;
                i = j;
            }
        }
        seqs.push_back(e);
    }
    return seqs;
}

std::string nodemessage(int from, const std::string &sender, const std::string &text, bool all)
{
    char num[16];
    snprintf(num, sizeof num, "%2d", from);
    return std::string("\a\1_\1w\1hNode ") + num + ": \1g" + sender + "\1n\1g sent " + (all ? "all nodes" : "you") +
           " a message:\r\n\1w\1h\0014" + text + "\1n\r\n";
}

}  // namespace wendlow::testing
