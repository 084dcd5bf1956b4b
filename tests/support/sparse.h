// Files larger than 2 GiB (or 4 GiB) for the tests, as sparse files: the
// gaps between the pieces written take no disk, only their length.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Makes path a file of size bytes with each piece's bytes at its offset and
// zeros everywhere else. Gives "" when it is made and sparse; otherwise the
// reason why not (the file system keeps no holes, or the file could not be
// made), for the test to skip with, and the file is gone again.
std::string makesparse(const std::string &path, int64_t size,
                       const std::vector<std::pair<int64_t, std::string>> &pieces);
