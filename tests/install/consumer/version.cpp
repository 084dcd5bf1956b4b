// A program that uses the installed kit the way a door does: it includes the
// public headers as <wendlow/...> and links libwendlow. It prints the version
// that the header gives, and the columns that the kit's output core counts
// for a text with a Ctrl-A code (3: the code takes none).
#include <cstdio>

#include <wendlow/kit.h>

static_assert(WENDLOW_VERSION == WENDLOW_VERSION_MAJOR * 10000 + WENDLOW_VERSION_MINOR * 100 + WENDLOW_VERSION_PATCH,
              "WENDLOW_VERSION is made of its three parts");

int main()
{
    std::printf("%d.%d.%d %s %d\n", WENDLOW_VERSION_MAJOR, WENDLOW_VERSION_MINOR, WENDLOW_VERSION_PATCH,
                WENDLOW_VERSION_STRING, wendlow::visiblelen("\1Rkit"));
    return 0;
}
