/*
 * Builds a test file by setting its length first and writing only the given pieces, then measures
 * the blocks in use to see whether the gaps stayed holes. The first failure is kept as text in
 * why, which skips the later steps and has the file removed.
 */
#include "tests/support/sparse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string makesparse(const std::string &path, int64_t size,
                       const std::vector<std::pair<int64_t, std::string>> &pieces)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot create " + path + ": " + strerror(errno);
    std::string why;
    if (ftruncate(fd, static_cast<off_t>(size)) < 0)
        why = "cannot make " + path + " " + std::to_string(size) + " bytes long: " + strerror(errno);
    for (const auto &p : pieces) {
        if (!why.empty())
            break;
        ssize_t n = pwrite(fd, p.second.data(), p.second.size(), static_cast<off_t>(p.first));
        if (n != static_cast<ssize_t>(p.second.size()))
            why = "cannot write " + path + " at " + std::to_string(p.first);
    }
    struct stat st;
    // fsync comes first, since blocks may be allocated only when the data goes to disk and
    // st_blocks could be too low before that.
    if (why.empty() && fsync(fd) == 0 && fstat(fd, &st) == 0) {
        // What the pieces need, rounded up to whole blocks, and a margin
        // for the file system's own bookkeeping.
        int64_t used = static_cast<int64_t>(st.st_blocks) * 512;
        // Two pieces may take 3 * 64 KiB + 1 MiB = 1245184 bytes.
        int64_t allowed = static_cast<int64_t>(pieces.size() + 1) * 64 * 1024 + 1024 * 1024;
        if (used > allowed)
            why = "the file system of " + path + " keeps no holes: a sparse file of " + std::to_string(size) +
                  " bytes takes " + std::to_string(used) + " bytes of disk";
    } else if (why.empty()) {
        why = "cannot read back " + path + ": " + strerror(errno);
    }
    close(fd);
    if (!why.empty())
        unlink(path.c_str());
    return why;
}
