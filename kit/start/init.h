// The session start-up.
#pragma once

#include <cstdint>

// Prepares the session in one call, after the entry has set nodedir: break
// handler, multitasker probe, XTRN.DAT, INTRSBBS.DAT, start time, defaults,
// NODE.DAB open for the run, the name length of USER\NAME.DAT, the default
// hot keys. Any failure shows its message and ends the process with exit
// code 1.
void sessioninit(void);
// Fills the hot-key table with the kit's own: Ctrl-U lists the nodes, Ctrl-P
// and Ctrl-^ open the node message dialog.
void hotkeydefaults(void);
// The console break handler: sets breakflag; 1 lets the program go on.
int breakhandler(void);
// True when path names an existing ordinary file.
uint8_t fileexists(const char *path);
