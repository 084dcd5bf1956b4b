// The process entry of the door.
#include "app/request.h"

int main(int argc, char **argv)
{
    return doormain(argc, argv);
}
