// The BBS tree builder and its file helpers: the one writer of XTRN.DAT,
// NODE.DAB and USER/NAME.DAT records for the tests and tools of this tree.
// Everything here uses the C library directly, never the kit.
#include <wendlow/testing/tree.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace wendlow::testing {

// Builds a BBS directory tree on disk and fills it with drop files, node records and name records.
// TempDir settles the root directory, and BbsTree lays out the directories beneath it and writes
// their files from its xtrn member. The drop-file and record functions just turn values into
// bytes; writefile puts them on disk and throws when that fails, while readfile and the directory
// helpers report nothing. A change to xtrn therefore reaches the disk at the next write call and
// not before.
TempDir::TempDir()
{
    // An empty TMPDIR counts as unset; otherwise the template would lie directly under the root
    // directory.
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wendlow-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + tmpl);
    path = buf.data();
}

// Uses a directory the caller names, existing or not, and sets keep so that the destructor leaves
// it on disk.
TempDir::TempDir(const std::string &where) : path(where), keep(true)
{
    // Paths are made by appending "/node1/" and the like, so trailing slashes go: "/tmp/x//"
    // becomes "/tmp/x". A lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    makedirs(path);
    struct stat st;
    // makedirs drops the results of its mkdir calls, so this check is what notices a failure, or a
    // plain file standing at the path.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot make the directory " + path);
}

namespace {
int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
    // The result of remove is ignored and 0 returned, because any other value would stop the walk
    // and leave the rest of the tree behind.
    remove(p);
    return 0;
}
}  // namespace

TempDir::~TempDir()
{
    // FTW_DEPTH hands over a directory after its contents, when remove can delete it. FTW_PHYS
    // keeps the walk from following symbolic links, so a link is removed and its target stays.
    if (!keep && !path.empty())
        nftw(path.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
}

void writefile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may fail to reach the disk only at that point.
    if (fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
}

std::string readfile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened reads the same as an empty one; a caller that must tell them
    // apart can ask exists.
    if (!f)
        return std::string();
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void makedirs(const std::string &path)
{
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and then
    // "/a/b". Starting at 1 skips the empty prefix before a leading slash. Prefixes that already
    // exist make mkdir fail, which is why its result is not looked at.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0777);
}

void emptydir(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    // The paths are gathered first and unlinked after closedir, so the directory does not change
    // while readdir walks it.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link to a directory is removed like a
        // file. Real subdirectories, "." and ".." among them, are left alone.
        if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(p);
    }
    closedir(d);
    for (const auto &n : names)
        unlink(n.c_str());
}

std::string crlflines(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &line : lines)
        s += line + "\r\n";
    return s;
}

std::vector<std::string> Xtrn::lines() const
{
    std::vector<std::string> l = {
        uname,
        line2text,
        consolename,
        chatname,
        ctrldir,
        datadir,
        std::to_string(nodecount),
        std::to_string(thisnode),
        std::to_string(timelimit),
        term,
        std::to_string(screenrows),
        std::to_string(line12value),
        std::to_string(seclevel),
        line14,
        line15text,
        line16char,
        std::to_string(usernum),
        line18text,
        std::to_string(comport),
        std::to_string(line20value),
        line21hex,
        std::to_string(line22value),
        line23,
        line24,
    };
    l.insert(l.end(), line25texts.begin(), line25texts.end());
    l.push_back(std::to_string(linestatusaddr));
    // The count is taken from the list itself, so it agrees with the number of names written after
    // it.
    l.push_back(std::to_string(prognames.size()));
    l.insert(l.end(), prognames.begin(), prognames.end());
    l.insert(l.end(), tailtexts.begin(), tailtexts.end());
    l.push_back(std::to_string(slicemode));
    l.push_back(tail12text);
    return l;
}

std::string Xtrn::text() const
{
    return crlflines(lines());
}

namespace {

// The caller's time in whole minutes, and the name split as DORINFO keeps it.
std::string minutes(const Xtrn &x)
{
    // The division drops the remainder: 3599 seconds give "59".
    return std::to_string(x.timelimit / 60);
}

bool ansi(const Xtrn &x)
{
    return x.term == "Y" || x.term == "M";
}

std::vector<std::string> door32lines(const Xtrn &x)
{
    return {x.comport == 0 ? "0" : "2",
            x.comport == 0 ? "0" : "-1",
            "38400",
            "Test BBS 1.0",
            std::to_string(x.usernum),
            x.uname,
            x.uname,
            std::to_string(x.seclevel),
            minutes(x),
            ansi(x) ? "1" : "0",
            std::to_string(x.thisnode)};
}

std::vector<std::string> doorsyslines(const Xtrn &x)
{
    return {x.comport == 0 ? "COM0:" : "COM0:STDIO",
            "38400",
            "8",
            std::to_string(x.thisnode),
            "38400",
            "Y",
            "Y",
            "N",
            "N",
            x.uname,
            "Local",
            "000-000-0000",
            "000-000-0000",
            "",
            std::to_string(x.seclevel),
            "1",
            "01/01/27",
            std::to_string(x.timelimit),
            minutes(x),
            ansi(x) ? "GR" : "NG",
            std::to_string(x.screenrows),
            "N",
            "1",
            "1",
            "12/31/99",
            std::to_string(x.usernum),
            "Z",
            "0",
            "0",
            "0",
            "9999",
            "01/01/80",
            "",
            "",
            "The Sysop",
            x.uname,
            "00:00",
            "Y",
            "N",
            "Y",
            "7",
            "0",
            "01/01/27",
            "00:00",
            "00:00",
            "9999",
            "0",
            "0",
            "0",
            "",
            "0",
            "0"};
}

std::vector<std::string> dorinfolines(const Xtrn &x)
{
    // The name is cut at its first blank: "Ada B Quill" gives "Ada" and "B Quill". Without a
    // blank, find returns npos, so substr takes the whole name as the first name and the last name
    // is empty.
    size_t blank = x.uname.find(' ');
    std::string first = x.uname.substr(0, blank);
    std::string last = blank == std::string::npos ? "" : x.uname.substr(blank + 1);
    return {"Test BBS",
            "The",
            "Sysop",
            x.comport == 0 ? "COM0" : "COM1",
            "38400 BAUD,N,8,1",
            "0",
            first,
            last,
            "Local",
            ansi(x) ? "1" : "0",
            std::to_string(x.seclevel),
            minutes(x),
            "-1"};
}

std::vector<std::string> chainlines(const Xtrn &x)
{
    char secs[24];
    // The number is padded to eight places, so 3600 gives four blanks and then "3600.00".
    snprintf(secs, sizeof secs, "%8d.00", x.timelimit);
    return {std::to_string(x.usernum),
            x.uname,
            x.uname,
            "",
            "30",
            "M",
            "0",
            "01/01/27",
            "80",
            std::to_string(x.screenrows),
            std::to_string(x.seclevel),
            "0",
            "0",
            ansi(x) ? "1" : "0",
            x.comport == 0 ? "0" : "1",
            secs,
            "gfiles/",
            "data/",
            "",
            x.comport == 0 ? "KB" : "38400",
            "0",
            "Test BBS",
            "The Sysop",
            "0",
            "0",
            "0",
            "0",
            "0",
            "0",
            "8N1",
            "38400",
            "1"};
}

}  // namespace

std::string dropbytes(const Xtrn &x, uint8_t format)
{
    switch (format) {
    case DF_DOOR32: return crlflines(door32lines(x));
    case DF_DOORSYS: return crlflines(doorsyslines(x));
    case DF_DORINFO: return crlflines(dorinfolines(x));
    case DF_CHAIN: return crlflines(chainlines(x));
    default: return x.text();
    }
}

std::string dropfilename(uint8_t format, int node)
{
    switch (format) {
    case DF_DOOR32: return "DOOR32.SYS";
    case DF_DOORSYS: return "DOOR.SYS";
    // Only one digit fits the name, so a node outside 1 to 9 uses 1: node 12 gives DORINFO1.DEF.
    case DF_DORINFO: return "DORINFO" + std::to_string(node >= 1 && node <= 9 ? node : 1) + ".DEF";
    case DF_CHAIN: return "CHAIN.TXT";
    default: return "XTRN.DAT";
    }
}

std::string noderecbytes(const NodeRecord &r)
{
    // The order of these words, and the low byte first below, must stay in step with decode in
    // testing/readers.cpp, which reads the same layout back.
    const unsigned words[] = {r.user, r.speed, r.flags, r.aux};
    std::string b;
    b += static_cast<char>(r.status);
    b += static_cast<char>(r.errors);
    b += static_cast<char>(r.activity);
    for (unsigned w : words) {
        b += static_cast<char>(w & 0xFF);
        b += static_cast<char>(w >> 8 & 0xFF);
    }
    for (int i = 0; i < 4; i++)
        b += static_cast<char>(r.auxlong >> (8 * i) & 0xFF);
    return b;
}

std::string noderecbytes(const std::vector<NodeRecord> &recs)
{
    std::string s;
    for (const auto &r : recs)
        s += noderecbytes(r);
    return s;
}

std::string namerecord(const std::string &name, int width)
{
    // Each record comes out width + 2 bytes long. A shorter name is closed by one 0x03 and filled
    // with blanks: "Ada" at width 5 gives "Ada", 0x03, one blank, CR LF. A name that fills the
    // width or is cut to it has no 0x03.
    std::string r = name.substr(0, static_cast<size_t>(width));
    if (static_cast<int>(r.size()) < width) {
        r += '\x03';
        r.resize(static_cast<size_t>(width), ' ');
    }
    return r + "\r\n";
}

NodeRecord nodeonline(uint16_t user, uint8_t activity, uint16_t aux, uint16_t speed)
{
    // Starting from a zeroed record leaves errors, flags and auxlong at 0.
    NodeRecord r{};
    r.status = NS_ONLINE;
    r.activity = activity;
    r.user = user;
    r.speed = speed;
    r.aux = aux;
    return r;
}

BbsTree::BbsTree()
{
    layout();
}

BbsTree::BbsTree(const std::string &root) : dir(root)
{
    layout();
}

namespace {

// A directory as the drop file gives it: whole while it fits a line of
// XTRN.DAT (the kit reads 80 characters of one, its line end among them, and
// a longer line would run into the next), else from the node directory,
// which lies beside ctrl/ and data/ (the kit joins a line that begins with a
// full stop to it).
std::string dropdir(const std::string &dir, const char *fromnode)
{
    return dir.size() < 80 ? dir : fromnode;
}

}  // namespace

// The order matters: the directories must exist before files are written into them, and ctrldir
// and datadir must be set before writextrn writes them out. The three paths end in a slash because
// file names are appended to them directly.
void BbsTree::layout()
{
    node = dir.path + "/node1/";
    ctrl = dir.path + "/ctrl/";
    data = dir.path + "/data/";
    makedirs(node);
    makedirs(ctrl);
    makedirs(data + "USER");
    makedirs(data + "MSGS");
    xtrn.ctrldir = dropdir(ctrl, "../ctrl/");
    xtrn.datadir = dropdir(data, "../data/");
    writextrn();
    // Record 0 belongs to node 1, the caller's node; the other three keep their default values.
    std::vector<NodeRecord> recs(4);
    recs[0] = callerrecord();
    writenodes(recs);
    writenames({"Test Caller", "Second User", "Third User"});
}

NodeRecord BbsTree::callerrecord() const
{
    return nodeonline(static_cast<uint16_t>(xtrn.usernum), NA_EXTERNAL, 1);
}

void BbsTree::writextrn()
{
    writefile(node + "XTRN.DAT", xtrn.text());
}

void BbsTree::writedropfile(uint8_t format)
{
    // Drop files of the other formats are removed first, so that the new one does not stand beside
    // an earlier one.
    for (uint8_t f : {DF_XTRN, DF_DOOR32, DF_DOORSYS, DF_DORINFO, DF_CHAIN})
        unlink((node + dropfilename(f, xtrn.thisnode)).c_str());
    writefile(node + dropfilename(format, xtrn.thisnode), dropbytes(xtrn, format));
}

std::string BbsTree::addnode(int n)
{
    std::string dirn = dir.path + "/node" + std::to_string(n) + "/";
    makedirs(dirn);
    // The node number is changed in a copy, so the tree's own xtrn still describes its first node.
    // NODE.DAB is not touched.
    Xtrn x = xtrn;
    x.thisnode = n;
    writefile(dirn + "XTRN.DAT", x.text());
    return dirn;
}

void BbsTree::writenodes(const std::vector<NodeRecord> &recs)
{
    // The file is replaced as a whole, so a shorter list also makes it shorter.
    writefile(nodefile(), noderecbytes(recs));
}

void BbsTree::writenames(const std::vector<std::string> &names, int width)
{
    std::string s;
    for (const auto &n : names)
        s += namerecord(n, width);
    writefile(namefile(), s);
}

std::string BbsTree::usermsgfile(unsigned user) const
{
    char name[16];
    // The number is filled with zeros to four digits: user 7 gives 0007.MSG. The mask holds it to
    // at most five digits, which fit the buffer.
    snprintf(name, sizeof name, "%4.4u.MSG", user & 0xFFFF);
    return msgfile(name);
}

std::string BbsTree::nodemsgfile(unsigned node) const
{
    char name[16];
    snprintf(name, sizeof name, "N%3.3u.MSG", node & 0xFFFF);
    return msgfile(name);
}

std::set<std::string> BbsTree::nodemsgfiles() const
{
    std::set<std::string> names;
    DIR *d = opendir((data + "MSGS").c_str());
    // If the directory cannot be opened, the loop ends at once and the set stays empty.
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == 'N')
            names.insert(e->d_name);
    }
    if (d)
        closedir(d);
    return names;
}

}  // namespace wendlow::testing
