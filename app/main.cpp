// The process entry of the door. The platform is readied first, before
// anything can open a file (see platformstart).
#include <wendlow/platform.h>
#include "request.h"

using namespace wendlow;

int main(int argc, char **argv)
{
    platformstart();
    return doormain(argc, argv);
}
