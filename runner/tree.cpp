// The runner's tree: a fresh one from the harness's tree builder, or a kept
// one that the caller logs on to again.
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
//   <root>/.wendlow-run          empty: the mark of a tree the runner laid
//                                out, which alone it runs on again
//
// A directory that holds anything else is never written to, nor is one
// that cannot be read and so may hold anything: a host's own tree has a
// NODE.DAB and a NAME.DAT of the same names, and the runner must not take a
// caller's logon to one.
#include "runner/runner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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

enum Contents { NOTHING, OTHERS, UNKNOWN };

// What dir holds: nothing (it is empty, or not there, or no directory, which
// TempDir refuses), entries, or what cannot be known, since it cannot be
// read: a directory that may be written and entered but not listed can
// hold a host's tree as well as any other.
Contents contents(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return errno == ENOENT || errno == ENOTDIR ? NOTHING : UNKNOWN;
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

// The caller's drop file in the node directory, in the format asked for;
// every other drop file a door could find there first goes.
// A caller whose socket the door gets (--socket) is in DOOR32.SYS as comm
// type 2 with that descriptor on line 2, in place of -1.
void writecaller(const std::string &nodedir, const Xtrn &x, uint8_t format, int handover)
{
    for (uint8_t f : {DF_XTRN, DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN})
        unlink((nodedir + dropfilename(f, x.thisnode)).c_str());
    std::string bytes = dropbytes(x, format);
    const std::string onstdio = "2\r\n-1\r\n";
    if (format == DF_DOOR32 && handover >= 0 && bytes.compare(0, onstdio.size(), onstdio) == 0)
        bytes = "2\r\n" + std::to_string(handover) + bytes.substr(onstdio.size() - 2);
    writefile(nodedir + dropfilename(format, x.thisnode), bytes);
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
// tree's name file has for the user (names: its bytes), or the default.
std::string callername(const Options &opt, const std::string &names, int width)
{
    if (opt.usergiven)
        return opt.user;
    if (opt.usernum == 1)
        return "Test Caller";
    size_t at = static_cast<size_t>(opt.usernum - 1) * static_cast<size_t>(width + 2);
    if (names.size() >= at + static_cast<size_t>(width)) {
        std::string name = names.substr(at, static_cast<size_t>(width));
        size_t end = name.find('\x03');
        name.resize(end == std::string::npos ? name.find_last_not_of(' ') + 1 : end);
        if (!name.empty() && name.find('\0') == std::string::npos)
            return name;
    }
    return defaultname(opt.usernum);
}

// Writes bytes into the file at offset, the rest of the file as it was (a
// file shorter than offset grows with zeros first).
void writeinto(const std::string &path, long offset, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "r+b");
    bool ok = f && fseek(f, 0, SEEK_END) == 0;
    long len = ok ? ftell(f) : -1;
    for (long i = len; ok && i < offset; i++)
        ok = fputc(0, f) != EOF;
    ok = ok && fseek(f, offset, SEEK_SET) == 0 && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        throw std::runtime_error("cannot write " + path);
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

RunTree layout(const std::string &root, const Options &opt)
{
    BbsTree b(root);
    RunTree t{b.dir.path, b.dir.path + "/node" + std::to_string(opt.node) + "/", b.ctrl, b.data, false};
    int nodes = opt.node > MINNODES ? opt.node : MINNODES;
    std::string name = callername(opt, "", 25);
    b.xtrn = dropfile(opt, name, nodes);
    std::vector<NodeRecord> recs(static_cast<size_t>(nodes));
    recs[static_cast<size_t>(opt.node - 1)] = callerof(b.xtrn);
    // Two other users on the first two other nodes: users 2 and 3, or 1
    // in the place of the caller's own number.
    uint16_t users[2] = {2, 3};
    for (uint16_t &u : users)
        if (u == opt.usernum)
            u = 1;
    const NodeRecord others[] = {nodeonline(users[0], NA_MAINMENU), nodeonline(users[1], NA_READMSGS)};
    size_t next = 0;
    for (int n = 1; n <= nodes && next < 2; n++)
        if (n != opt.node)
            recs[static_cast<size_t>(n - 1)] = others[next++];
    b.writenodes(recs);
    std::vector<std::string> names;
    for (int n = 1; n <= (opt.usernum > 3 ? opt.usernum : 3); n++)
        names.push_back(n == opt.usernum ? name : defaultname(n));
    b.writenames(names);
    if (opt.node == 1) {
        b.writextrn();
    } else {
        // The builder's node 1 is no caller's here.
        b.addnode(opt.node);
        unlink((b.node + "XTRN.DAT").c_str());
        rmdir(b.node.c_str());
    }
    Xtrn x = b.xtrn;
    x.thisnode = opt.node;
    writecaller(t.nodedir, x, opt.dropformat, opt.handover);
    return t;
}

RunTree reuse(const std::string &root, const Options &opt)
{
    RunTree t{root, root + "/node" + std::to_string(opt.node) + "/", root + "/ctrl/", root + "/data/", true};
    std::string nodefile = t.ctrl + "NODE.DAB", namefile = t.data + "USER/NAME.DAT";
    std::string nodebytes = readfile(nodefile);
    int records = static_cast<int>(nodebytes.size() / NODERECSIZE);
    int nodes = opt.node > records ? opt.node : records;
    // The width the kit reads the file with: 25 when the 26th byte is CR.
    std::string names = readfile(namefile);
    int width = names.size() > 25 && names[25] == '\r' ? 25 : 30;
    if (names.empty())
        width = 25;
    std::string name = callername(opt, names, width);
    Xtrn x = dropfile(opt, name, nodes);
    NodeRecord rec = logon(noderecof(nodebytes, opt.node), callerof(x));
    writeinto(nodefile, static_cast<long>(opt.node - 1) * NODERECSIZE, noderecbytes(rec));
    // Only the caller's own name record is written (another runner's caller
    // keeps its own); the records before it that the file lacks get the
    // fresh tree's names.
    size_t recsize = static_cast<size_t>(width + 2);
    std::string fill;
    for (int n = static_cast<int>(names.size() / recsize) + 1; n < opt.usernum; n++)
        fill += namerecord(defaultname(n), width);
    long at = static_cast<long>(opt.usernum - 1) * static_cast<long>(recsize);
    if (!fill.empty())
        writeinto(namefile, at - static_cast<long>(fill.size()), fill);
    writeinto(namefile, at, namerecord(name, width));
    makedirs(t.nodedir);
    makedirs(t.data + "MSGS");
    writecaller(t.nodedir, x, opt.dropformat, opt.handover);
    return t;
}

}  // namespace

bool logoff(const RunTree &tree, const Options &opt)
{
    int fd = open((tree.ctrl + "NODE.DAB").c_str(), O_RDWR | O_CLOEXEC);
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
    bool marked = exists(r + "/" + MARKFILE);
    if (marked && exists(r + "/ctrl/NODE.DAB") && exists(r + "/data/USER/NAME.DAT"))
        return reuse(r, opt);
    Contents c = marked ? NOTHING : contents(r);
    if (c == OTHERS)
        throw std::runtime_error(r + " holds files but no tree of wendlow-run: give it a new or an empty directory");
    if (c == UNKNOWN)
        throw std::runtime_error(r + " cannot be read, so it may hold anything: give it a new or an empty directory");
    // A tree of the runner's own that lost its files is laid out anew.
    RunTree t = layout(r, opt);
    writefile(r + "/" + MARKFILE, "");
    return t;
}

}  // namespace wendlow::run
