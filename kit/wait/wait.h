// The key poll's side of the waits, for the kit alone. Like every wait it
// first flushes the console stream, so that what the caller should see
// before answering has gone out, also when the answer is already there.
#pragma once

#include <wendlow/wait.h>

namespace wendlow {

// Whether a key is waiting (the platform's keyboard asked without waiting),
// after the flush. The key poll asks only through here.
bool keywaiting(void);

// keywakeat with a deadline of the millisecond clock (platform->msclock) as
// well: the next giveslice sleeps until the second at or the clock reaches
// ms, whichever comes first (platform->keysleepms). The deadline holds for
// that one slice; keywakeat clears it.
void keywakems(uint32_t at, int64_t ms);

}  // namespace wendlow
