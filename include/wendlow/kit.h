// <wendlow/kit.h>: the whole door kit in one include.
//
// A door on this kit is a program that a multi-node bulletin-board host
// starts on one node, with the node directory in SBBSNODE. Its main calls
// doorstart (<wendlow/start.h>) first and only once, which readies the
// process and loads the host's drop file into `session`; from then on it writes to the
// caller through <wendlow/term.h>, reads keys and lines through
// <wendlow/keys.h> and <wendlow/lineedit.h> (where the session's time,
// inactivity and carrier limits are enforced and the hot keys act), and
// works on the files it shares with the other nodes through
// <wendlow/files.h> and <wendlow/msgs.h>. It ends with platexit.
//
// Everything the kit defines is in namespace wendlow. Each header below
// tells what a door may call and what the call guarantees. The guide, kit.md,
// is installed with the kit's documents (share/doc/wendlow/ under the
// prefix), and the manual page wendlow-kit(7) maps every header and call.
#pragma once

#include <wendlow/version.h>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/lineedit.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/wait.h>
