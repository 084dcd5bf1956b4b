// Every wait of the kit: for a key, and for time between the retries of a
// shared file or a record lock. Each wait first flushes the console stream,
// so that what the caller should see before answering has gone out, also
// when the answer is already there.
#pragma once

#include <cstdint>

// Whether a key is waiting (the platform's keyboard asked without waiting),
// after the flush. The key poll asks only through here.
bool keywaiting(void);
// The second of the clock (as starttime counts) at which the key wait next
// has something to do: its warning, its inactivity end, the time limit. The
// key wait sets it before every poll; giveslice sleeps to it at the latest.
void keywakeat(uint32_t at);
// Gives the rest of the time slice away in a key wait: sleeps until a key
// arrives, the connection ends, a signal comes or the second set by
// keywakeat begins.
void giveslice(void);
// Waits ms milliseconds (at most 30000), measured in 55 ms ticks, giving the
// time slices away. A break ends it early.
void waitms(uint16_t ms);
