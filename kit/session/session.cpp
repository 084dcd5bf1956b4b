// The one session record of the run, zero-filled at program start.
#include <wendlow/session.h>

Session session;
