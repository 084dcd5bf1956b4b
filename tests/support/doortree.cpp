// The tree and the command line of this project's door in its own tests.
#include "tests/support/doortree.h"

#include <vector>

#include <wendlow/files.h>

using namespace wendlow;
using namespace wendlow::testing;

DoorTree::DoorTree()
{
    writenodes(std::vector<NodeRecord>(4));
    writefile(node + "tarvo.req", "");
}

DoorOptions dooroptions(void)
{
    DoorOptions o;
    o.args = {"1"};
    return o;
}
