// The tree and the command line of this project's door in its own tests.
//
// The harness's tree is a generic host's (<wendlow/testing/tree.h>): no
// file of any one door, and the caller on line on node 1. The door
// wendlow reads tarvo.req from its current directory, which the runners
// make the node directory, and these tests were written for a tree where
// every node waits for a call, so that node 1 is listed, marked and
// messaged as any other node. DoorTree lays that out; dooroptions gives
// the door its one argument, the user to inform.
#pragma once

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>

// The harness's tree with an empty tarvo.req in node 1's directory (a run
// reads it to its end and shows nothing after the banner) and all four
// node records zero (waiting for a call).
struct DoorTree : wendlow::testing::BbsTree {
    DoorTree();
};

// DoorOptions for a run of the door that informs user 1.
wendlow::testing::DoorOptions dooroptions(void);
