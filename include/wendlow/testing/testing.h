// <wendlow/testing/testing.h>: the test harness for doors on the kit, in
// one include. It is the library wendlow::testing (libwendlow_testing),
// installed beside the kit; it needs no test framework (use it with any, or
// with plain checks in main), and everything it defines is in namespace
// wendlow::testing. A test that also says `using namespace wendlow;` names
// GoogleTest's namespace as ::testing, since wendlow::testing would make a
// bare `testing` ambiguous.
//
//   <wendlow/testing/fake.h>     the fake platform: the door's code in the
//                                test process, with scripted keys, clock and
//                                ticks and its output captured
//   <wendlow/testing/tree.h>     a BBS tree in a temporary directory:
//                                XTRN.DAT from named fields, NODE.DAB,
//                                NAME.DAT, the message directory
//   <wendlow/testing/readers.h>  what a door leaves: node records decoded,
//                                message files split into messages
//   <wendlow/testing/door.h>     the door's program run as a process on a
//                                tree, at once or step by step
//   <wendlow/testing/holder.h>   another node in a second process, holding a
//                                file's share lock or a record lock
//   <wendlow/testing/screen.h>   what the caller sees: a model of the
//                                terminal's rows, colours and cursor, fed
//                                with the door's output
//
// A unit test: fakeinstall(), a tree, the session pointed at it, keys
// queued, the door's function called inside catchexit, then fakeout() and
// the tree's files compared with the bytes the door must leave; fakeremove()
// at the end. An end-to-end test: a tree, rundoor or DoorProcess, then the
// same comparisons on the process's output and files.
#pragma once

#include <wendlow/testing/door.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/readers.h>
#include <wendlow/testing/screen.h>
#include <wendlow/testing/tree.h>
