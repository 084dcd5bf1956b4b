// What the door left in the tree: the tree's files read before and after the
// run, and the differences told in the host's terms.
//
// The tree is looked at as it is written (beneath.cpp): from its directory,
// no link followed; a link is told as a link. Files are read in pieces of
// PIECE bytes, their holes skipped, and never held whole: each is known by its length, its
// modification time and a hash of its bytes (a file of the same length and
// bytes but another time was written again with what it held), and only
// the first SHOWMAX bytes of a message, or of what was added to one, are
// kept to be shown, with the count of those not shown. NODE.DAB's first
// NODESHOWN records are told, and the names of the users on line in them
// are read from NAME.DAT record by record.
#include "runner/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <wendlow/files.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>

using namespace wendlow::testing;

namespace wendlow::run {

namespace {

const char *const statustext[] = {
    "waiting for a call",  "at the logon prompt",
    "a new user applying", "on line",
    "on line, hidden",     "off line",
    "networking",          "waiting for all nodes to be idle",
    "running an event",    "waiting for another node's event",
};

const char *const activitytext[] = {
    "at the main menu",
    "reading messages",
    "reading mail",
    "sending mail",
    "reading text files",
    "reading sent mail",
    "posting a message",
    "posting an auto-message",
    nullptr /* a door */,
    "changing defaults",
    "at the transfer menu",
    "downloading",
    "uploading",
    "transferring both ways",
    "listing files",
    "logging on",
    "in local chat",
    "in a chat channel",
    "chatting",
    "in the chat section",
    "doing sysop work",
    "transferring a QWK packet",
    nullptr /* private chat */,
    nullptr /* paging */,
    nullptr /* a device */,
};

const struct {
    uint16_t bit;
    const char *name;
} flagnames[] = {
    {NF_ANON, "anonymous"},
    {NF_MARK_L, "mark L"},
    {NF_INTERRUPT, "interrupt"},
    {NF_USERMSG, "short message waiting"},
    {NF_DONTBUG, "don't bug"},
    {NF_MARK_A, "mark A"},
    {NF_MARK_U, "mark U"},
    {NF_MARK_R, "mark R"},
    {NF_MARK_E, "mark E"},
    {NF_MARK_D, "mark D"},
    {NF_NODEMSG, "node message waiting"},
};

std::string format(const char *fmt, unsigned v)
{
    // fmt must take exactly one unsigned value. snprintf cuts the result at 63 characters, which
    // the formats used in this file stay well under.
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string activity(const NodeRecord &r)
{
    // The bound is tested before the table is read, as the activity comes from a file the door may
    // have written. Numbers past the table and null entries go on to the switch.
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

// A byte as a terminal can show it: a control character as ^ and the
// character 64 away (^A, ^[), a byte from 0x80 as M- and the same of its low
// seven bits (as cat -v shows them).
void showbyte(std::string *line, unsigned char c)
{
    if (c >= 0x80) {
        *line += "M-";
        c &= 0x7F;
    }
    if (c < 0x20 || c == 0x7F) {
        *line += '^';
        *line += static_cast<char>(c ^ 0x40);
    } else {
        *line += static_cast<char>(c);
    }
}

// A name from the tree (a user's from NAME.DAT, a file's) on one line of the
// report: the door writes them, and a terminal would obey their control
// bytes, a line end among them.
std::string shownname(const std::string &name)
{
    std::string s;
    for (char c : name)
        showbyte(&s, static_cast<unsigned char>(c));
    return s;
}

std::string nodeline(const NodeRecord &r, const std::map<unsigned, std::string> &names)
{
    std::string s;
    if (r.status == NS_ONLINE || r.status == NS_HIDDEN) {
        auto n = names.find(r.user);
        std::string name = n == names.end() ? "" : shownname(n->second);
        s = "user " + std::to_string(r.user) + (name.empty() ? "" : " (" + name + ")") + " " + statustext[r.status] +
            ", " + activity(r);
    } else if (r.status < sizeof statustext / sizeof statustext[0])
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

// The path of the file, or of a directory above it, that is a link in the
// snapshot; "" when none is.
std::string linkon(const Snapshot &s, const std::string &path)
{
    for (size_t at = path.find('/');; at = path.find('/', at + 1)) {
        auto f = s.files.find(path.substr(0, at));
        if (f != s.files.end() && f->second.link)
            return f->first;
        if (at == std::string::npos)
            return "";
    }
}

std::string nodesection(const Snapshot &before, const Snapshot &after)
{
    const std::string file = "ctrl/NODE.DAB";
    auto b = before.files.find(file), a = after.files.find(file);
    std::string s = "Node records, " + file + ":\n";
    std::string link = linkon(after, file);
    if (!link.empty())
        return s + "  none: " + link + " is a link, which the runner does not follow\n";
    if (a == after.files.end())
        return s + "  none: the file is gone\n";
    if (a->second.unread)
        return s + "  none: the file cannot be read\n";
    const std::string was = b == before.files.end() || b->second.link ? "" : b->second.head;
    const std::string &now = a->second.head;
    std::vector<NodeRecord> recs = noderecords(now);
    for (size_t i = 0; i < recs.size(); i++) {
        size_t at = i * NODERECSIZE;
        bool changed = was.size() < at + NODERECSIZE || was.compare(at, NODERECSIZE, now, at, NODERECSIZE) != 0;
        s += "  node " + std::to_string(i + 1) + ": " + nodeline(recs[i], after.names) +
             (changed ? "  (changed)" : "") + "\n";
    }
    if (recs.empty())
        s += "  none\n";
    uint64_t told = recs.size() * NODERECSIZE;
    if (recs.size() == NODESHOWN && a->second.size > told)
        s += "  and " + std::to_string(a->second.size - told) + " bytes more, past node " + std::to_string(NODESHOWN) +
             "\n";
    uint64_t wassize = b == before.files.end() ? 0 : b->second.size;
    if (a->second.size < wassize)
        s += "  the door cut the file from " + std::to_string(wassize) + " to " + std::to_string(a->second.size) +
             " bytes\n";
    return s;
}

bool ismessage(const std::string &path)
{
    // 10 is the length of "data/MSGS/". "data/MSGS/old/1" has a further slash, so it is listed
    // with the other files.
    return path.compare(0, 10, "data/MSGS/") == 0 && path.find('/', 10) == std::string::npos;
}

// One file's change: "new, 12 bytes", "12 bytes added", "changed, 12
// bytes", "removed", or "" when it is as it was; *shown the bytes to show
// of it and *more the count of those past them.
std::string change(const Snapshot &before, const Snapshot &after, const std::string &path, std::string *shown,
                   uint64_t *more)
{
    auto b = before.files.find(path), a = after.files.find(path);
    shown->clear();
    *more = 0;
    if (a == after.files.end())
        return "removed";
    const FileState &now = a->second;
    if (now.link) {
        if (b == before.files.end())
            return "new, a link, not followed";
        return b->second.link ? "" : "now a link, not followed";
    }
    std::string size = std::to_string(now.size) + " bytes";
    const FileState *was = b == before.files.end() ? nullptr : &b->second;
    if (now.unread) {
        if (was && was->unread && now.size == was->size && now.mtime == was->mtime && now.mtimens == was->mtimens)
            return "";
        return (was ? "cannot be read now, " : "new, cannot be read, ") + size;
    }
    if (was && !was->link && was->hashed && now.hashed && now.size == was->size && now.hash == was->hash)
        return now.mtime == was->mtime && now.mtimens == was->mtimens ? "" : "written again, the same " + size;
    if (was && !was->link && was->hashed && now.prefixed && now.prefixhash == was->hash) {
        *shown = now.added;
        *more = now.size - was->size - now.added.size();
        return std::to_string(now.size - was->size) + " bytes added";
    }
    *shown = now.head;
    *more = now.size - now.head.size();
    if (!was)
        return "new, " + size;
    return "changed, " + size + (was->link ? " (a link before)" : " (" + std::to_string(was->size) + " before)");
}

// Every path in either snapshot, in order.
std::vector<std::string> paths(const Snapshot &before, const Snapshot &after)
{
    std::map<std::string, bool> all;
    for (const auto &e : before.files)
        all[e.first] = true;
    for (const auto &e : after.files)
        all[e.first] = true;
    std::vector<std::string> p;
    for (const auto &e : all)
        p.push_back(e.first);
    return p;
}

constexpr size_t PIECE = 65536;

// Where the next bytes of data of fd lie from at: at itself when it is in
// data or holes cannot be told, size when only a hole is left.
uint64_t nextdata(int fd, uint64_t at, uint64_t size)
{
    off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? size : at;
    return static_cast<uint64_t>(data) > at ? static_cast<uint64_t>(data) : at;
}

// A regular file's state from fd (st its fstat), read in pieces. after: in
// the snapshot after the run, where was is the file's state before it (null:
// a new file). Before the run every byte is hashed; after it, a file only
// as far as it can be as it was: whole when its length is the same, up to
// its old length when it grew, not at all otherwise. The first SHOWMAX
// bytes are kept of a message, the first NODESHOWN records of NODE.DAB, and
// of a message that grew the first SHOWMAX bytes past its old length.
FileState readstate(int fd, const struct stat &st, const std::string &path, bool after, const FileState *was)
{
    FileState f;
    f.size = static_cast<uint64_t>(st.st_size);
    f.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    f.mtimens = st.st_mtim.tv_nsec;
    bool message = ismessage(path), nodes = path == "ctrl/NODE.DAB", keephead = message || nodes;
    const uint64_t headmax = nodes ? NODESHOWN * NODERECSIZE : SHOWMAX;
    bool old = was && !was->link;
    bool grown = after && old && was->size < f.size;
    uint64_t hashto = !after || (old && was->size == f.size) ? f.size : grown ? was->size : 0;
    uint64_t readto = hashto;
    if (keephead && readto < headmax)
        readto = headmax;
    if (grown && message && readto < was->size + SHOWMAX)
        readto = was->size + SHOWMAX;
    if (readto > f.size)
        readto = f.size;
    std::vector<unsigned char> buf(PIECE);
    uint64_t h = HASHSEED, at = 0;
    while (at < readto) {
        // Outside the bytes kept, a hole of a sparse file is hashed without
        // being read, so that a terabyte of holes costs no time either.
        bool keeping = (keephead && at < headmax) || (grown && message && at + PIECE > was->size);
        uint64_t data = keeping || at >= hashto ? at : nextdata(fd, at, f.size);
        if (data > at) {
            uint64_t zeros = (data < hashto ? data : hashto) - at;
            h = zeroshash(h, zeros);
            at += zeros;
            continue;
        }
        size_t want = readto - at < PIECE ? static_cast<size_t>(readto - at) : PIECE;
        ssize_t n = pread(fd, buf.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            f.unread = true;
        if (n <= 0)
            break;
        size_t got = static_cast<size_t>(n);
        const char *bytes = reinterpret_cast<const char *>(buf.data());
        if (keephead && at < headmax)
            f.head.append(bytes, static_cast<size_t>(headmax - at) < got ? static_cast<size_t>(headmax - at) : got);
        if (grown && message && at + got > was->size && f.added.size() < SHOWMAX) {
            size_t from = at < was->size ? static_cast<size_t>(was->size - at) : 0;
            size_t take = got - from < SHOWMAX - f.added.size() ? got - from : SHOWMAX - f.added.size();
            f.added.append(bytes + from, take);
        }
        if (at < hashto)
            h = filehash(h, buf.data(), hashto - at < got ? static_cast<size_t>(hashto - at) : got);
        at += got;
    }
    if (at >= hashto && !grown && hashto == f.size) {
        f.hash = h;
        f.hashed = true;
    }
    if (at >= hashto && grown) {
        f.prefixhash = h;
        f.prefixed = true;
    }
    return f;
}

// Every regular file and link of the directory dirfd, whose path from the
// root is prefix ("" or "data/MSGS/"), into s, and those of the directories
// in it down to DEPTHMAX. Nothing but directories is entered, and none
// through a link.
void walk(int dirfd, const std::string &prefix, int depth, const Snapshot *before, Snapshot *s)
{
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        std::string path = prefix + name;
        struct stat st;
        if (path == MARKFILE || fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            s->files[path].link = true;
            continue;
        }
        if (S_ISDIR(st.st_mode) && depth < DEPTHMAX) {
            int sub = openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                walk(sub, path + "/", depth + 1, before, s);
                close(sub);
            }
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        int f = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) {
            // Still there, only not to be read (its mode, say): not removed.
            FileState &u = s->files[path];
            u.unread = true;
            u.size = static_cast<uint64_t>(st.st_size);
            u.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
            u.mtimens = st.st_mtim.tv_nsec;
            continue;
        }
        if (fstat(f, &st) == 0 && S_ISREG(st.st_mode)) {
            auto b = before ? before->files.find(path) : s->files.end();
            const FileState *was = before && b != before->files.end() ? &b->second : nullptr;
            s->files[path] = readstate(f, st, path, before != nullptr, was);
        }
        close(f);
    }
}

// The names of the users on line in the snapshot's NODE.DAB, from the
// tree's NAME.DAT (records 25 or 30 wide, as the kit reads them), reached
// without following a link.
void takenames(int rootfd, Snapshot *s)
{
    auto n = s->files.find("ctrl/NODE.DAB");
    if (n == s->files.end() || n->second.link || !linkon(*s, "data/USER/NAME.DAT").empty())
        return;
    int data = openat(rootfd, "data", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int user = data >= 0 ? openat(data, "USER", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    int fd = user >= 0 ? openat(user, "NAME.DAT", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(st.st_size);
        std::string start = readat(fd, 0, 26);
        uint64_t width = start.size() > 25 && start[25] == '\r' ? 25 : 30;
        for (const NodeRecord &r : noderecords(n->second.head)) {
            uint64_t at = (static_cast<uint64_t>(r.user) - 1) * (width + 2);
            if (r.user == 0 || size < at + width || s->names.count(r.user))
                continue;
            std::string name = readat(fd, at, static_cast<size_t>(width));
            size_t end = name.find('\x03');
            if (end != std::string::npos)
                name.resize(end);
            s->names[r.user] = name;
        }
    }
    for (int f : {fd, user, data})
        if (f >= 0)
            close(f);
}

}  // namespace

uint64_t filehash(uint64_t h, const unsigned char *bytes, size_t n)
{
    // FNV-1a, a byte at a time: the same for any cut into pieces.
    for (size_t i = 0; i < n; i++) {
        h ^= bytes[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

uint64_t zeroshash(uint64_t h, uint64_t n)
{
    // A zero byte leaves FNV-1a's xor as it is: n of them multiply the hash
    // by the prime to the nth power (modulo 2^64, as unsigned arithmetic
    // does), taken by squaring.
    uint64_t factor = 0x100000001b3ULL;
    for (; n; n >>= 1) {
        if (n & 1)
            h *= factor;
        factor *= factor;
    }
    return h;
}

Snapshot snapshot(int rootfd, const Snapshot *before)
{
    Snapshot s;
    walk(rootfd, "", 0, before, &s);
    takenames(rootfd, &s);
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
        showbyte(&line, c);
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
        uint64_t more = 0;
        std::string what = change(before, after, p, &shown, &more);
        if (what.empty())
            continue;
        if (ismessage(p))
            msgs += "  " + shownname(p.substr(10)) + ": " + what +
                    (shown.empty() ? "\n" : ":\n" + visible(shown, "    ")) +
                    (more ? "    and " + std::to_string(more) + " bytes more\n" : "");
        else
            others += "  " + shownname(p) + ": " + what + "\n";
    }
    s += std::string(together ? "Messages added in data/MSGS/ while the door ran:" : "Messages left in data/MSGS/:") +
         (msgs.empty() ? " none\n" : "\n" + msgs);
    s += std::string(together ? "Other files of the tree made, changed or removed while the door ran:"
                              : "Other files of the tree the door made, changed or removed:") +
         (others.empty() ? " none\n" : "\n" + others);
    return s;
}

}  // namespace wendlow::run
