#include "fuzz/fuzzkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include "tests/support/fake.h"

using namespace wendlow;

namespace {

std::string root;
std::vector<void *> blocks;

int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
    remove(p);
    return 0;
}

void removeroot()
{
    if (!root.empty())
        nftw(root.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
}

void freeblocks()
{
    for (void *b : blocks)
        free(b);
    blocks.clear();
}

void *trackedalloc(size_t len)
{
    void *b = malloc(len ? len : 1);
    if (b)
        blocks.push_back(b);
    return b;
}

}  // namespace

std::string fuzzroot(void)
{
    if (!root.empty())
        return root;
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wendlow-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        abort();
    }
    root = buf.data();
    for (const char *d : {"/node", "/ctrl", "/data", "/data/USER", "/data/MSGS"})
        mkdir((root + d).c_str(), 0777);
    atexit(removeroot);
    atexit(freeblocks);
    return root;
}

std::string fuzzpath(const std::string &rel)
{
    return fuzzroot() + "/" + rel;
}

void fuzzwrite(const std::string &path, const void *data, size_t len)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    if (len)
        fwrite(data, 1, len, f);
    fclose(f);
}

void fuzzwrite(const std::string &path, const std::string &bytes)
{
    fuzzwrite(path, bytes.data(), bytes.size());
}

std::string fuzzread(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void fuzzempty(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    for (const auto &n : names)
        unlink(n.c_str());
}

void fuzzsession(void)
{
    fuzzroot();
    freeblocks();
    fakeinstall();
    platform->alloc = trackedalloc;
    Session &s = session;
    s.timelimit = 3600;
    s.starttime = static_cast<uint32_t>(fake.clock);
    s.warnsecs = 4;
    s.hangupsecs = 8;
    s.nodefile = -1;
    s.curattr = 7;
}

void fuzztree(uint8_t nodecount, uint8_t thisnode)
{
    Session &s = session;
    snprintf(s.nodedir, sizeof s.nodedir, "%s/node/", root.c_str());
    snprintf(s.ctrldir, sizeof s.ctrldir, "%s/ctrl/", root.c_str());
    snprintf(s.datadir, sizeof s.datadir, "%s/data/", root.c_str());
    s.nodecount = nodecount;
    s.thisnode = thisnode;
    if (s.namelen == 0)
        s.namelen = 25;
    std::string nodes = root + "/ctrl/NODE.DAB";
    int h = platform->open(nodes.c_str(), OF_RDWR | OF_DENYNONE | OF_BINARY);
    fuzzcheck(h >= 0, "NODE.DAB opens");
    s.nodefile = static_cast<int16_t>(h);
}

void fuzzclose(void)
{
    if (session.nodefile >= 0)
        platform->close(session.nodefile);
    session.nodefile = -1;
}

int fuzzrun(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const FakeExit &e) {
        return e.code;
    } catch (const FakeAbort &) {
        return 3;
    }
    return -1;
}

void fuzzkeys(const uint8_t *data, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        if (data[i] == 0 && i + 1 < len)
            fake.keys.push_back({0, static_cast<uint16_t>(data[++i] << 8)});
        else
            fake.keys.push_back({0, data[i]});
    }
}

void fuzzcheck(bool ok, const char *what)
{
    if (ok)
        return;
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}
