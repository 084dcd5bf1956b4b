// A program that uses the installed kit the way a door does: it includes a
// public header as <wendlow/...> and links libwendlow. It prints the version
// that the header gives.
#include <cstdio>

#include <wendlow/version.h>

static_assert(WENDLOW_VERSION ==
                  WENDLOW_VERSION_MAJOR * 10000 + WENDLOW_VERSION_MINOR * 100 + WENDLOW_VERSION_PATCH,
              "WENDLOW_VERSION is made of its three parts");

int main()
{
    std::printf("%d.%d.%d %s\n", WENDLOW_VERSION_MAJOR, WENDLOW_VERSION_MINOR, WENDLOW_VERSION_PATCH,
                WENDLOW_VERSION_STRING);
    return 0;
}
