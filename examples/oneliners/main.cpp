// The process entry of the door. The platform is readied first, before
// anything can open a file.
#include <wendlow/platform.h>
#include "oneliners.h"

int main(int argc, char **argv)
{
    wendlow::platformstart();
    doormain(argc, argv);
}
