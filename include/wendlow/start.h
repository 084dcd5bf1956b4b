// <wendlow/start.h>: the start-up of a door session.
//
// The session subsystem is two headers: <wendlow/session.h>, the record that
// every part of the kit reads, and this one, the start-up that fills it. It
// stands at the top of the kit because it opens the shared files, writes
// through the output core and fills the hot-key table with the dialogs of
// the node list and the node messages.
//
// A door's main calls doorstart and nothing before it: doorstart readies the
// process, takes the node directory from SBBSNODE, checks the command line
// and runs sessioninit; the door then shows its banner and does its job.
//
// sessioninit opens NODE.DAB for the whole run (read and write, deny-none
// sharing) and reads the head of USER\NAME.DAT through nopen as a reader;
// every other file it opens (XTRN.DAT, INTRSBBS.DAT) it closes again, and it
// deletes INTRSBBS.DAT after reading it. Every failure shows one message and
// ends the run with exit code 1; when it returns, the session is ready.
#pragma once

#include <cstdint>

namespace wendlow {

// Starts a door: every step before its own banner. In this order:
// - the process readied for the platform's services (platform->start; on
//   POSIX platformstart: closed standard descriptors on /dev/null, the
//   signals, a terminal in raw mode), before anything else;
// - SBBSNODE not set: "\nSBBSNODE environment variable must be set\n" on the
//   console stream, and the end of the run with exit code 0;
// - nodedir becomes its value with a separator at the end ('\' added unless
//   the value ends in '\' or '/', so an empty value gives "\"); one that
//   would hold more than NODEDIRMAX (255) characters with it is refused with
//   "\nSBBSNODE is too long: the node directory holds at most 255
//   characters\n" and exit code 1;
// - argc below minargs (a door that needs one argument passes 2): usage,
//   which prints the door's own usage text (null prints nothing), and the
//   end of the run with exit code 0;
// - sessioninit, with its failures.
// Nothing is opened before sessioninit but what the process start opens.
// doorstart returns only with the session ready, and argv[1] up to
// argv[minargs - 1] there for the door to read: the kit looks only at argc,
// and never reads or writes argv (main's argv is passed as it is; an array
// of string literals will do as well).
void doorstart(int argc, const char *const *argv, int minargs, void (*usage)(void));
// Starts a door under the drop file of any host, where doorstart knows only
// XTRN.DAT. In this order:
// - the process readied, as by doorstart;
// - the kit's door options, from argv[1] on: -D PATH or --dropfile PATH (a
//   drop file, or a directory to look in), -N N or --node N (this node,
//   1 to 255, where the drop file does not say it, and to pick
//   DORINFOn.DEF), -L or --local (a local session: no carrier to watch),
//   -H FD or --socket FD (the caller is on socket FD, which the host
//   handed over), --connect HOST:PORT (the door connects to a host that
//   waits for it there), --telnet (that socket speaks telnet; else it is
//   raw); the long ones with a value also as --dropfile=PATH and so on.
//   They end at the first argument that is none of them, or after "--".
//   One without its value, a node or descriptor that is no number in
//   range, -H with --connect, or -L with either, ends the run with
//   "\n<what it needs>\n" and exit code 1;
// - fewer of the door's own arguments than it needs: usage (null prints
//   nothing) and exit code 0. minargs counts as for doorstart, the program
//   name included and the kit's options not: a door that needs one
//   argument of its own passes 2;
// - the drop file, found as dropfind (<wendlow/session.h>) finds it, in the
//   directory of SBBSNODE (not needed here) and then in the current one; its
//   directory becomes nodedir. None found, or one that cannot be opened or
//   read, ends the run with one line naming the file (and the line of it
//   that is wrong), "\n<message>\n", exit code 1;
// - XTRN.DAT read and the host's files opened by sessioninit, as doorstart
//   does; any other drop file read by its reader, then sessioninit without
//   the host's files (hostfiles() false: no NODE.DAB, no USER/NAME.DAT, no
//   hot keys of the host). Before sessioninit writes its first byte, the
//   caller's connection: -H's socket or --connect's address when given;
//   else the socket the drop file hands over (DOOR32.SYS comm type 2 with
//   a handle of 0 or more, DOOR.SYS COM0:SOCKETn or COM0:HANDLEn); else
//   standard input and output (DOOR32.SYS comm type 2 with handle -1
//   among them), as the host left them. --telnet changes nothing there.
//   A descriptor that is no connected stream socket, or an address
//   refused or unreachable, ends the run with one message on standard
//   error (platformsocket, platformconnect) and exit code 1. On a socket
//   the session is remote (conntype CONN_SOCKET, connhandle the descriptor,
//   -1 for --connect's, comport 1 where XTRN.DAT said 0). Then -L makes
//   the session local.
// Gives the index in argv of the door's first own argument (argc when there
// is none); argv is only read. A start that succeeds prints nothing.
int doorbegin(int argc, const char *const *argv, int minargs, void (*usage)(void));
// Prints the lines that tell the kit's door options, for a door's usage
// text, on the console stream: "  -D, --dropfile PATH  ...\n" and the rest.
void dooroptions(void);
// Prepares the session in one call, after the entry has set nodedir: break
// handler, multitasker probe, XTRN.DAT, INTRSBBS.DAT, start time, defaults,
// NODE.DAB open for the run, the name length of USER\NAME.DAT, the default
// hot keys. Any failure shows its message and ends the process with exit
// code 1.
void sessioninit(void);
// Empties the hot-key table (a door's own keys go too) and fills it with the
// kit's own: Ctrl-U lists the nodes, Ctrl-P and Ctrl-^ open the node message
// dialog. Under a drop file other than XTRN.DAT (hostfiles() false) it only
// empties the table: those dialogs need the host's own files.
void hotkeydefaults(void);
// The console break handler: sets breakflag; 1 lets the program go on.
int breakhandler(void);
// True when path names an existing ordinary file.
bool fileexists(const char *path);

}  // namespace wendlow
