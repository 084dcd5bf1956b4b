// A small door of the tests' own, for the runner's tests (run under
// wendlow-run as a door author's door would be) and for a comparison of the
// fake's start with the real one (run as a process and in the test process).
//
// It greets the caller with what its session holds:
//   "Test door: <uname> on node <n> of <count>, <rows> rows, args:<' ' arg>...\n"
// then asks "Key: " and acts on each key until Q:
//   U   a short message for user 2: "\1h\1yFrom the test door\1n\r\n"
//   N   a node message for node 2: "\1h\1cA node message\1n\r\n"
//   F   "<uname>\r\n" appended to DOOR.LOG in the data directory
//   W   "Window: <columns>x<rows>\n": the caller's screen size
//       (termscreensize the first time, termscreenchanged after)
//   R   the terminal left as the start-up made it (raw, on a terminal): the
//       door ends at once with exit code 5, without the kit's restore
//   Q   the end, with exit code 0; a digit 1 to 9, with that exit code
// keychoice echoing each key it takes with a line end. With "wait"
// as its first argument it first waits at keychoice("YN") on the line the
// start-up wrote to, before it greets the caller, and ends after it with
// exit code 0.
#pragma once

// The door's main: doorstart, then testdoorbody.
void testdoormain(int argc, char **argv);
// Everything after doorstart.
void testdoorbody(int argc, char **argv);
