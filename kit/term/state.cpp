// The working state of the output core and the key routines, zero-filled
// for the run as the session record is.
#include "kit/term/state.h"

namespace wendlow {

TermState termstate;

}  // namespace wendlow
