// Small file and clock helpers shared by the programs under tools/ that lay
// out throw-away BBS trees (the stress run, the benchmarks). They stop the
// program on a file they cannot write: a tool with a broken tree measures
// nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

namespace toolio {

inline double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline void writefile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(2);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::string readfile(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

inline int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
    remove(p);
    return 0;
}

// Removes a directory tree.
inline void removetree(const std::string &root)
{
    nftw(root.c_str(), rmentry, 32, FTW_DEPTH | FTW_PHYS);
}

}  // namespace toolio
