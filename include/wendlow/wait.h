// <wendlow/wait.h>: the waits that give the processor away.
//
// Every wait first flushes the console stream, so that what the caller
// should see before answering has gone out. A door that must pause between
// tries (of a file, a lock, a device) calls waitms; the kit's own retries in
// <wendlow/files.h> wait the same way. Keys typed meanwhile stay queued for
// the next key poll. The key wait of <wendlow/keys.h> gives its idle time
// away through giveslice, and so does keypoll when it finds no key; a door
// that polls keys itself with keypoll first sets keywakeat to the second at
// which it has something to do, so that the poll sleeps no longer (with a
// second that has passed it does not sleep at all).
#pragma once

#include <cstdint>

namespace wendlow {

// The second of the clock (as starttime counts) at which the key wait next
// has something to do: its warning, its inactivity end, the time limit. The
// key wait sets it before every poll; giveslice sleeps to it at the latest.
void keywakeat(uint32_t at);
// Gives the rest of the time slice away in a key wait: sleeps until a key
// arrives, the connection ends, a signal comes or the second set by
// keywakeat begins.
void giveslice(void);
// Waits ms milliseconds (at most WAITMSMAX), measured in 55 ms ticks, giving
// the time slices away. It waits for n ticks, n = (ms - 10) / 55 + 1 with the
// remainder dropped (1 for ms up to 64, 546 for WAITMSMAX), the first of which
// ends when the current one does: so it lasts more than n - 1 and at most n
// tick periods, and waitms(10) up to 55 ms. A break ends it early.
constexpr uint16_t WAITMSMAX = 30000;
void waitms(uint16_t ms);

}  // namespace wendlow
