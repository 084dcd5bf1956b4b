// The runner's tree: a fresh one from the harness's tree builder, or a kept
// one that the caller logs on to again.
//
//   <root>/node<N>/XTRN.DAT      the caller's drop file: user 1 on node N of
//                                the tree's nodes, local (remote with
//                                --listen), colour ANSI, the
//                                door's name as the host's program 1, the
//                                directories ../ctrl/ and ../data/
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
const char MARK[] = ".wendlow-run";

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
Xtrn dropfile(const Options &opt, int nodes)
{
    Xtrn x;
    x.uname = opt.user;
    x.ctrldir = "../ctrl/";
    x.datadir = "../data/";
    x.nodecount = nodes;
    x.thisnode = opt.node;
    x.screenrows = opt.rows;
    if (!opt.listen.empty())
        x.comport = 1;  // a caller over the network: a remote session, whose carrier counts
    std::string name = opt.door.substr(opt.door.find_last_of('/') + 1);
    x.prognames = {name.substr(0, 80)};
    return x;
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
    b.xtrn = dropfile(opt, nodes);
    std::vector<NodeRecord> recs(static_cast<size_t>(nodes));
    recs[static_cast<size_t>(opt.node - 1)] = b.callerrecord();
    // Users 2 and 3 on the first two other nodes.
    const NodeRecord others[] = {nodeonline(2, NA_MAINMENU), nodeonline(3, NA_READMSGS)};
    size_t next = 0;
    for (int n = 1; n <= nodes && next < 2; n++)
        if (n != opt.node)
            recs[static_cast<size_t>(n - 1)] = others[next++];
    b.writenodes(recs);
    b.writenames({opt.user, "Second User", "Third User"});
    if (opt.node == 1) {
        b.writextrn();
    } else {
        // The builder's node 1 is no caller's here.
        b.addnode(opt.node);
        unlink((b.node + "XTRN.DAT").c_str());
        rmdir(b.node.c_str());
    }
    return t;
}

RunTree reuse(const std::string &root, const Options &opt)
{
    RunTree t{root, root + "/node" + std::to_string(opt.node) + "/", root + "/ctrl/", root + "/data/", true};
    std::string nodefile = t.ctrl + "NODE.DAB", namefile = t.data + "USER/NAME.DAT";
    std::string nodebytes = readfile(nodefile);
    int records = static_cast<int>(nodebytes.size() / NODERECSIZE);
    int nodes = opt.node > records ? opt.node : records;
    Xtrn x = dropfile(opt, nodes);
    // The record BbsTree::callerrecord gives for this drop file.
    NodeRecord caller = nodeonline(static_cast<uint16_t>(x.usernum), NA_EXTERNAL, 1);
    NodeRecord rec = logon(noderecof(nodebytes, opt.node), caller);
    writeinto(nodefile, static_cast<long>(opt.node - 1) * NODERECSIZE, noderecbytes(rec));
    // The width the kit reads the file with: 25 when the 26th byte is CR.
    std::string names = readfile(namefile);
    int width = names.size() > 25 && names[25] == '\r' ? 25 : 30;
    if (names.empty())
        width = 25;
    writeinto(namefile, 0, namerecord(opt.user, width));
    makedirs(t.nodedir);
    makedirs(t.data + "MSGS");
    writefile(t.nodedir + "XTRN.DAT", x.text());
    return t;
}

}  // namespace

RunTree preparetree(const std::string &root, const Options &opt)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    bool marked = exists(r + "/" + MARK);
    if (marked && exists(r + "/ctrl/NODE.DAB") && exists(r + "/data/USER/NAME.DAT"))
        return reuse(r, opt);
    Contents c = marked ? NOTHING : contents(r);
    if (c == OTHERS)
        throw std::runtime_error(r + " holds files but no tree of wendlow-run: give it a new or an empty directory");
    if (c == UNKNOWN)
        throw std::runtime_error(r + " cannot be read, so it may hold anything: give it a new or an empty directory");
    // A tree of the runner's own that lost its files is laid out anew.
    RunTree t = layout(r, opt);
    writefile(r + "/" + MARK, "");
    return t;
}

}  // namespace wendlow::run
