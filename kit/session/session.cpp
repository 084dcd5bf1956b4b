// The one session record of the run, zero-filled at program start.
#include <wendlow/session.h>

namespace wendlow {

Session session;

}  // namespace wendlow
