// The process entry of the door: the door's entry does everything, the
// kit's start first (doorstart readies the process before anything can open
// a file).
#include "bulletins.h"

int main(int argc, char **argv)
{
    doormain(argc, argv);
}
