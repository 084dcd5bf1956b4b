// What the door left in the tree: the tree's files read before and after the
// run, and the differences told in the host's terms.
#include "runner/runner.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

#include <wendlow/files.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>

using namespace wendlow::testing;

namespace wendlow::run {

namespace {

const char *const statustext[] = {
    "waiting for a call", "at the logon prompt", "a new user applying", "on line", "on line, hidden",
    "off line", "networking", "waiting for all nodes to be idle", "running an event",
    "waiting for another node's event",
};

const char *const activitytext[] = {
    "at the main menu", "reading messages", "reading mail", "sending mail", "reading text files",
    "reading sent mail", "posting a message", "posting an auto-message", nullptr /* a door */,
    "changing defaults", "at the transfer menu", "downloading", "uploading", "transferring both ways",
    "listing files", "logging on", "in local chat", "in a chat channel", "chatting", "in the chat section",
    "doing sysop work", "transferring a QWK packet", nullptr /* private chat */, nullptr /* paging */,
    nullptr /* a device */,
};

const struct {
    uint16_t bit;
    const char *name;
} flagnames[] = {
    {NF_ANON, "anonymous"}, {NF_MARK_L, "mark L"}, {NF_INTERRUPT, "interrupt"},
    {NF_USERMSG, "short message waiting"}, {NF_DONTBUG, "don't bug"}, {NF_MARK_A, "mark A"},
    {NF_MARK_U, "mark U"}, {NF_MARK_R, "mark R"}, {NF_MARK_E, "mark E"}, {NF_MARK_D, "mark D"},
    {NF_NODEMSG, "node message waiting"},
};

std::string format(const char *fmt, unsigned v)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string activity(const NodeRecord &r)
{
    if (r.activity < sizeof activitytext / sizeof activitytext[0] && activitytext[r.activity])
        return activitytext[r.activity];
    switch (r.activity) {
    case NA_EXTERNAL: return r.aux ? format("running program %u", r.aux) : "at the program menu";
    case NA_PRIVCHAT: return format("in private chat with node %u", r.aux);
    case NA_PAGING: return format("paging node %u", r.aux);
    case NA_DEVICE: return format("reading device %u", r.aux);
    default: return format("activity %u", r.activity);
    }
}

// User n's name in NAME.DAT's bytes (records 25 or 30 wide, as the kit
// reads them), or "" when the file holds none.
std::string nameof(const std::string &names, unsigned n)
{
    size_t width = names.size() > 25 && names[25] == '\r' ? 25 : 30;
    size_t at = (n - 1) * (width + 2);
    if (n == 0 || names.size() < at + width)
        return "";
    std::string name = names.substr(at, width);
    size_t end = name.find('\x03');
    if (end != std::string::npos)
        name.resize(end);
    return name;
}

std::string nodeline(const NodeRecord &r, const std::string &names)
{
    std::string s;
    if (r.status == NS_ONLINE || r.status == NS_HIDDEN) {
        std::string name = nameof(names, r.user);
        s = "user " + std::to_string(r.user) + (name.empty() ? "" : " (" + name + ")") + " " + statustext[r.status] +
            ", " + activity(r);
    }
    else if (r.status < sizeof statustext / sizeof statustext[0])
        s = statustext[r.status];
    else
        s = format("status %u", r.status);
    uint16_t rest = r.flags;
    std::string flags;
    for (const auto &f : flagnames)
        if (r.flags & f.bit) {
            flags += (flags.empty() ? "" : ", ") + std::string(f.name);
            rest = static_cast<uint16_t>(rest & ~f.bit);
        }
    if (rest)
        flags += (flags.empty() ? "" : ", ") + format("flags 0x%04X", rest);
    if (!flags.empty())
        s += "; " + flags;
    if (r.errors)
        s += "; " + format("%u errors", r.errors);
    return s;
}

std::string nodesection(const Snapshot &before, const Snapshot &after)
{
    const std::string file = "ctrl/NODE.DAB";
    auto b = before.find(file), a = after.find(file);
    std::string was = b == before.end() ? "" : b->second, now = a == after.end() ? "" : a->second;
    auto n = after.find("data/USER/NAME.DAT");
    std::string names = n == after.end() ? "" : n->second;
    std::string s = "Node records, " + file + ":\n";
    if (a == after.end())
        return s + "  none: the file is gone\n";
    std::vector<NodeRecord> recs = noderecords(now);
    for (size_t i = 0; i < recs.size(); i++) {
        size_t at = i * NODERECSIZE;
        bool changed = was.size() < at + NODERECSIZE || was.compare(at, NODERECSIZE, now, at, NODERECSIZE) != 0;
        s += "  node " + std::to_string(i + 1) + ": " + nodeline(recs[i], names) + (changed ? "  (changed)" : "") +
             "\n";
    }
    if (recs.empty())
        s += "  none\n";
    if (now.size() < was.size())
        s += "  the door cut the file from " + std::to_string(was.size()) + " to " + std::to_string(now.size()) +
             " bytes\n";
    return s;
}

bool ismessage(const std::string &path)
{
    return path.compare(0, 10, "data/MSGS/") == 0 && path.find('/', 10) == std::string::npos;
}

// One file's change: "new, 12 bytes", "12 bytes added", "changed, 12
// bytes", "removed", or "" when it is as it was; *shown the bytes to show.
std::string change(const Snapshot &before, const Snapshot &after, const std::string &path, std::string *shown)
{
    auto b = before.find(path), a = after.find(path);
    shown->clear();
    if (a == after.end())
        return "removed";
    const std::string &now = a->second;
    *shown = now;
    if (b == before.end())
        return "new, " + std::to_string(now.size()) + " bytes";
    const std::string &was = b->second;
    if (was == now)
        return "";
    if (now.size() > was.size() && now.compare(0, was.size(), was) == 0) {
        *shown = now.substr(was.size());
        return std::to_string(now.size() - was.size()) + " bytes added";
    }
    return "changed, " + std::to_string(now.size()) + " bytes (" + std::to_string(was.size()) + " before)";
}

// Every path in either snapshot, in order.
std::vector<std::string> paths(const Snapshot &before, const Snapshot &after)
{
    Snapshot all = before;
    all.insert(after.begin(), after.end());
    std::vector<std::string> p;
    for (const auto &e : all)
        p.push_back(e.first);
    return p;
}

Snapshot *walking;  // the snapshot nftw fills
size_t rootlen;

int takefile(const char *path, const struct stat *st, int type, struct FTW *)
{
    if (type != FTW_F || !S_ISREG(st->st_mode))
        return 0;
    std::string name = std::string(path).substr(rootlen);
    if (name != MARKFILE)
        (*walking)[name] = readfile(path);
    return 0;
}

}  // namespace

Snapshot snapshot(const std::string &root)
{
    Snapshot s;
    walking = &s;
    rootlen = root.size() + 1;
    nftw(root.c_str(), takefile, 16, FTW_PHYS);
    walking = nullptr;
    return s;
}

std::string visible(const std::string &bytes, const std::string &indent)
{
    std::string s, line;
    auto endline = [&] {
        s += indent + line + "\n";
        line.clear();
    };
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            i++;
            endline();
            continue;
        }
        if (c == '\n') {
            endline();
            continue;
        }
        if (c >= 0x80) {
            line += "M-";
            c &= 0x7F;
        }
        if (c < 0x20 || c == 0x7F) {
            line += '^';
            line += static_cast<char>(c ^ 0x40);
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        endline();
    return s;
}

std::string report(const Snapshot &before, const Snapshot &after, bool together)
{
    std::string s;
    if (together)
        s += "Another wendlow-run was on this tree while the door ran: what follows changed in\n"
             "the tree meanwhile, by this door or by the other runner's.\n";
    s += nodesection(before, after);
    std::string msgs, others, shown;
    for (const std::string &p : paths(before, after)) {
        if (p == "ctrl/NODE.DAB")
            continue;
        std::string what = change(before, after, p, &shown);
        if (what.empty())
            continue;
        if (ismessage(p))
            msgs += "  " + p.substr(10) + ": " + what + (shown.empty() ? "\n" : ":\n" + visible(shown, "    "));
        else
            others += "  " + p + ": " + what + "\n";
    }
    s += std::string(together ? "Messages added in data/MSGS/ while the door ran:" : "Messages left in data/MSGS/:") +
         (msgs.empty() ? " none\n" : "\n" + msgs);
    s += std::string(together ? "Other files of the tree made, changed or removed while the door ran:"
                              : "Other files of the tree the door made, changed or removed:") +
         (others.empty() ? " none\n" : "\n" + others);
    return s;
}

}  // namespace wendlow::run
