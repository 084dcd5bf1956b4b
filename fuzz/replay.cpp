// Runs a fuzz target over the files of its corpus, once each, without
// libFuzzer: the test suite's way of keeping every seed input passing with
// the normal compiler (and under the sanitizers of the asan build).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::string> inputs(const std::string &path)
{
    std::vector<std::string> files;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return files;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return files;
    }
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string f = path + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(f);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool readall(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    size_t count = 0;
    for (int i = 1; i < argc; i++) {
        for (const auto &f : inputs(argv[i])) {
            std::vector<uint8_t> data;
            if (!readall(f, data)) {
                fprintf(stderr, "cannot read %s\n", f.c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(data.data(), data.size());
            count++;
        }
    }
    if (count == 0) {
        fprintf(stderr, "no input found\n");
        return 1;
    }
    printf("%zu inputs replayed\n", count);
    return 0;
}
