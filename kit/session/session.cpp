// The one session record of the run, zero-filled at program start.
#include "kit/session/session.h"

Session session;
