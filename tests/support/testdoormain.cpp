// The process entry of the tests' own small door (testdoor.h).
#include "tests/support/testdoor.h"

int main(int argc, char **argv)
{
    testdoormain(argc, argv);
}
