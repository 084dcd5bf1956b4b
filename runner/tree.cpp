// The runner's tree: a fresh one, or a kept one that the caller logs on to
// again.
//
//   <root>/node<N>/XTRN.DAT      the caller's drop file: user 1 on node N of
//                                the tree's nodes, local (remote with
//                                --listen), colour ANSI, the
//                                door's name as the host's program 1, the
//                                directories ../ctrl/ and ../data/; or with
//                                --dropfile the same caller in DOOR32.SYS,
//                                DOOR.SYS, DORINFOn.DEF or CHAIN.TXT instead
//   <root>/ctrl/NODE.DAB         at least four records (N when it is more):
//                                the caller's on line running the door, two
//                                others with users on line, the rest waiting
//   <root>/data/USER/NAME.DAT    the caller, "Second User", "Third User"
//   <root>/data/MSGS/            the message files
//   <root>/.wendlow-run          the mark of a tree the runner laid out,
//                                which alone it runs on again
//
// A directory that holds anything else is never written to, nor is one
// that cannot be read and so may hold anything: a host's own tree has a
// NODE.DAB and a NAME.DAT of the same names, and the runner must not take a
// caller's logon to one.
//
// The runner writes only inside a tree of its own: the root and every
// directory above a file it writes must belong to the user who runs it and
// be writable by no one else, and none of its paths may hold a link (see
// beneath.cpp). It makes directories with mode 0700 and files with 0600:
// the door runs as the same user, and no other user needs to read them. A
// kept tree that lost some of these files gets them again; of the files it
// has, only the caller's drop file, node record and name record are
// written.
#include "runner/runner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <wendlow/files.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/tree.h>

using namespace wendlow::testing;

namespace wendlow::run {

namespace {

constexpr int MINNODES = 4;

// A descriptor closed when the routine that opened it ends, by a throw too.
struct Closing {
    int fd;
    explicit Closing(int f) : fd(f) {}
    ~Closing()
    {
        if (fd >= 0)
            close(fd);
    }
    Closing(const Closing &) = delete;
    Closing &operator=(const Closing &) = delete;
};

enum Contents { NOTHING, OTHERS, UNKNOWN };

// What the tree's directory holds: nothing, entries, or what cannot be
// known, since it cannot be read: a directory that may be written and
// entered but not listed can hold a host's tree as well as any other.
Contents contents(int rootfd)
{
    int fd = openat(rootfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return UNKNOWN;
    }
    Contents c = NOTHING;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            c = OTHERS;
    closedir(d);
    return c;
}

// The caller's drop file, as the host writes it for every call. Its control
// and data directories are given from the node directory: the kit reads a
// line of XTRN.DAT up to 80 characters, and a tree kept under a longer path
// would give directories cut short.
Xtrn dropfile(const Options &opt, const std::string &name, int nodes)
{
    Xtrn x;
    x.uname = name;
    x.ctrldir = "../ctrl/";
    x.datadir = "../data/";
    x.nodecount = nodes;
    x.thisnode = opt.node;
    x.screenrows = opt.rows;
    x.usernum = opt.usernum;
    x.seclevel = opt.security;
    x.timelimit = opt.minutes * 60;
    x.term = opt.plain ? "N" : "Y";
    // A caller over the network is a remote session, whose carrier counts.
    x.comport = opt.remote || !opt.listen.empty() ? 1 : 0;
    std::string prog = opt.door.substr(opt.door.find_last_of('/') + 1);
    x.prognames = {prog.substr(0, 80)};
    return x;
}

const uint8_t dropformats[] = {DF_XTRN, DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN};

// The caller's drop file in the node directory, in the format asked for;
// every other drop file a door could find there first goes. The file is
// made anew, never opened where it was.
// A caller whose socket the door gets (--socket) is in DOOR32.SYS as comm
// type 2 with that descriptor on line 2, in place of -1.
void writecaller(int nodefd, const std::string &nodedir, const Xtrn &x, uint8_t format, int handover)
{
    for (uint8_t f : dropformats)
        unlinkat(nodefd, dropfilename(f, x.thisnode).c_str(), 0);
    std::string bytes = dropbytes(x, format);
    const std::string onstdio = "2\r\n-1\r\n";
    if (format == DF_DOOR32 && handover >= 0 && bytes.compare(0, onstdio.size(), onstdio) == 0)
        bytes = "2\r\n" + std::to_string(handover) + bytes.substr(onstdio.size() - 2);
    std::string name = dropfilename(format, x.thisnode), shown = nodedir + name;
    Closing fd(treefile(nodefd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, shown));
    if (fd.fd < 0)
        throw std::runtime_error("cannot write " + shown);
    writeat(fd.fd, 0, bytes, shown);
}

// The record of the caller on line in the door, as the host keeps it: user
// usernum running program 1, locally or, in a remote session, at the
// drop file's rate.
NodeRecord callerof(const Xtrn &x)
{
    uint16_t speed = x.comport ? static_cast<uint16_t>(x.line20value) : 0;
    return nodeonline(static_cast<uint16_t>(x.usernum), NA_EXTERNAL, 1, speed);
}

// The name a fresh tree gives user n, and the other users on line in it.
std::string defaultname(int n)
{
    static const char *const names[] = {"Test Caller", "Second User", "Third User"};
    return n >= 1 && n <= 3 ? names[n - 1] : "User " + std::to_string(n);
}

// The caller's name: --user's, "Test Caller" for user 1, else the one the
// tree's name file has for the user (record: its bytes, width of them
// when the file holds it), or the default.
std::string callername(const Options &opt, const std::string &record, int width)
{
    if (opt.usergiven)
        return opt.user;
    if (opt.usernum == 1)
        return "Test Caller";
    if (record.size() == static_cast<size_t>(width)) {
        std::string name = record;
        size_t end = name.find('\x03');
        name.resize(end == std::string::npos ? name.find_last_not_of(' ') + 1 : end);
        // (A control character, a line end above all, would break the
        // drop file's lines.)
        bool plain = !name.empty();
        for (unsigned char c : name)
            plain = plain && c >= 0x20 && c != 0x7F;
        if (plain)
            return name;
    }
    return defaultname(opt.usernum);
}

// The record of the caller's node at a logon: the caller on line in the
// door; the errors, the flags (messages waiting for the node) and auxlong
// as the record had them.
NodeRecord logon(NodeRecord was, const NodeRecord &caller)
{
    was.status = caller.status;
    was.activity = caller.activity;
    was.user = caller.user;
    was.speed = caller.speed;
    was.aux = caller.aux;
    return was;
}

// A file of the tree opened to be written: made when missing (*made set),
// else the one there.
int openfile(int dirfd, const char *name, const std::string &shown, bool *made)
{
    int fd = treefile(dirfd, name, O_RDWR | O_CREAT | O_EXCL, shown);
    *made = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = treefile(dirfd, name, O_RDWR, shown);
    if (fd < 0)
        throw std::runtime_error("cannot write " + shown);
    return fd;
}

// The node records of a fresh NODE.DAB: the caller's, and two other users on
// line on the first two other nodes: users 2 and 3, or 1 in the place of
// the caller's own number.
std::vector<NodeRecord> freshnodes(const Options &opt, const Xtrn &x, int nodes)
{
    std::vector<NodeRecord> recs(static_cast<size_t>(nodes));
    recs[static_cast<size_t>(opt.node - 1)] = callerof(x);
    uint16_t users[2] = {2, 3};
    for (uint16_t &u : users)
        if (u == opt.usernum)
            u = 1;
    const NodeRecord others[] = {nodeonline(users[0], NA_MAINMENU), nodeonline(users[1], NA_READMSGS)};
    size_t next = 0;
    for (int n = 1; n <= nodes && next < 2; n++)
        if (n != opt.node)
            recs[static_cast<size_t>(n - 1)] = others[next++];
    return recs;
}

// The caller's logon to the tree whose directory is t.fd: every directory
// made where missing, NODE.DAB and NAME.DAT laid out where missing and
// otherwise given only the caller's records, the caller's drop file.
void logonto(const RunTree &t, const Options &opt)
{
    std::string nodename = "node" + std::to_string(opt.node);
    Closing ctrl(owndir(t.fd, "ctrl", true, t.root + "/ctrl"));
    Closing data(owndir(t.fd, "data", true, t.root + "/data"));
    Closing user(owndir(data.fd, "USER", true, t.root + "/data/USER"));
    Closing msgs(owndir(data.fd, "MSGS", true, t.root + "/data/MSGS"));
    Closing node(owndir(t.fd, nodename.c_str(), true, t.root + "/" + nodename));
    const std::string nodefile = t.root + "/ctrl/NODE.DAB", namefile = t.root + "/data/USER/NAME.DAT";
    // Every file to be written is looked at first, so that a link among
    // them refuses the tree before anything in it is written.
    refuselink(ctrl.fd, "NODE.DAB", nodefile);
    refuselink(user.fd, "NAME.DAT", namefile);
    for (uint8_t f : dropformats)
        refuselink(node.fd, dropfilename(f, opt.node).c_str(), t.nodedir + dropfilename(f, opt.node));

    bool newnodes = false, newnames = false;
    Closing nodes(openfile(ctrl.fd, "NODE.DAB", nodefile, &newnodes));
    Closing names(openfile(user.fd, "NAME.DAT", namefile, &newnames));
    struct stat st;
    uint64_t nodesize = fstat(nodes.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t namesize = fstat(names.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The tree's nodes: those of NODE.DAB (at most the 255 a host has), or
    // the caller's when that is more.
    uint64_t records = newnodes ? MINNODES : nodesize / NODERECSIZE;
    int count = static_cast<int>(records > 255 ? 255 : records);
    if (opt.node > count)
        count = opt.node;

    // The width the kit reads the file with: 25 when the 26th byte is CR
    // (or the file is empty), else 30.
    std::string start = readat(names.fd, 0, 26);
    int width = namesize == 0 || (start.size() > 25 && start[25] == '\r') ? 25 : 30;
    size_t recsize = static_cast<size_t>(width + 2);
    uint64_t at = static_cast<uint64_t>(opt.usernum - 1) * recsize;
    std::string name = callername(opt, readat(names.fd, at, static_cast<size_t>(width)), width);
    Xtrn x = dropfile(opt, name, count);

    if (newnodes) {
        writeat(nodes.fd, 0, noderecbytes(freshnodes(opt, x, count)), nodefile);
    } else {
        uint64_t recat = static_cast<uint64_t>(opt.node - 1) * NODERECSIZE;
        std::string was = readat(nodes.fd, recat, NODERECSIZE);
        NodeRecord rec = logon(noderecof(was, 1), callerof(x));
        // (A file shorter than the caller's record reads as zeros up to it,
        // the records of the nodes between waiting for a call.)
        writeat(nodes.fd, recat, noderecbytes(rec), nodefile);
    }
    if (newnames) {
        std::string all;
        for (int n = 1; n <= (opt.usernum > 3 ? opt.usernum : 3); n++)
            all += namerecord(n == opt.usernum ? name : defaultname(n), width);
        writeat(names.fd, 0, all, namefile);
    } else {
        // Only the caller's own name record is written (another runner's
        // caller keeps its own), and only when it differs, so that a file
        // left as it was keeps its time; the records before it that the
        // file lacks get the fresh tree's names.
        std::string fill;
        for (uint64_t n = namesize / recsize + 1; n < static_cast<uint64_t>(opt.usernum); n++)
            fill += namerecord(defaultname(static_cast<int>(n)), width);
        std::string bytes = fill + namerecord(name, width);
        if (readat(names.fd, at - fill.size(), bytes.size()) != bytes)
            writeat(names.fd, at - fill.size(), bytes, namefile);
    }
    writecaller(node.fd, t.nodedir, x, opt.dropformat, opt.handover);
}

}  // namespace

bool logoff(const RunTree &tree, const Options &opt, std::string *refused)
{
    refused->clear();
    int fd = -1;
    try {
        Closing ctrl(owndir(tree.fd, "ctrl", false, tree.root + "/ctrl"));
        if (ctrl.fd >= 0)
            fd = treefile(ctrl.fd, "NODE.DAB", O_RDWR, tree.root + "/ctrl/NODE.DAB");
    } catch (const std::exception &ex) {
        *refused = ex.what();
        return false;
    }
    if (fd < 0)
        return false;
    // The record's lock, as the kit takes it: a door on another node may be
    // setting a flag in it (a node message for this node) at the same time.
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(opt.node - 1) * NODERECSIZE;
    l.l_len = NODERECSIZE;
    bool ok = false;
    for (int tries = 0; tries < 100 && !ok; tries++) {
        ok = fcntl(fd, F_OFD_SETLK, &l) == 0;
        if (!ok)
            usleep(20000);
    }
    uint8_t raw[NODERECSIZE];
    ok = ok && pread(fd, raw, sizeof raw, l.l_start) == static_cast<ssize_t>(sizeof raw);
    if (ok) {
        NodeRecord rec;
        nodedecode(raw, &rec);
        if ((rec.status == NS_ONLINE || rec.status == NS_HIDDEN) && rec.user == opt.usernum) {
            NodeRecord waiting{};
            waiting.errors = rec.errors;
            waiting.auxlong = rec.auxlong;
            nodeencode(waiting, raw);
            ok = pwrite(fd, raw, sizeof raw, l.l_start) == static_cast<ssize_t>(sizeof raw);
        }
    }
    close(fd);
    return ok;
}

RunTree preparetree(const std::string &root, const Options &opt)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    RunTree t{r, r + "/node" + std::to_string(opt.node) + "/", treeroot(r)};
    // One runner at a time looks at the directory and lays out or logs on
    // to its tree: another one started at the same moment would find a tree
    // half made (directories without the mark, a NODE.DAB not yet written)
    // and refuse it, count no nodes in it, or have its node record written
    // over by the fresh NODE.DAB. The lock goes with the descriptor; a
    // directory that cannot be opened to be read goes without it.
    Closing layout(openat(t.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (layout.fd >= 0)
        while (flock(layout.fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    try {
        refuselink(t.fd, MARKFILE, r + "/" + MARKFILE);
        struct stat st;
        bool marked = fstatat(t.fd, MARKFILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        Contents c = marked ? NOTHING : contents(t.fd);
        if (c == OTHERS)
            throw std::runtime_error(r +
                                     " holds files but no tree of wendlow-run: give it a new or an empty directory");
        if (c == UNKNOWN)
            throw std::runtime_error(r +
                                     " cannot be read, so it may hold anything: give it a new or an empty directory");
        logonto(t, opt);
        if (!marked) {
            // (Made already when another runner laid out the same tree at the
            // same time.)
            int mark = treefile(t.fd, MARKFILE, O_WRONLY | O_CREAT | O_EXCL, r + "/" + MARKFILE);
            if (mark < 0 && errno != EEXIST)
                throw std::runtime_error("cannot write " + r + "/" + MARKFILE);
            if (mark >= 0)
                close(mark);
        }
    } catch (...) {
        close(t.fd);
        throw;
    }
    return t;
}

}  // namespace wendlow::run
