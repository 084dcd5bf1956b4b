// The table of system calls (see syscall.h) and its real entries.
#include "platform/syscall.h"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wendlow {

namespace {

// Each real entry calls the system's function of the same name; the wrapper
// gives variadic calls (open, fcntl) the fixed parameters of the table.
#define WENDLOW_SYSREAL(name, result, params, args) \
    result real_##name params                       \
    {                                               \
        return ::name args;                         \
    }
WENDLOW_SYSCALLS(WENDLOW_SYSREAL)
#undef WENDLOW_SYSREAL

const char *const names[] = {
#define WENDLOW_SYSNAME(name, result, params, args) #name,
    WENDLOW_SYSCALLS(WENDLOW_SYSNAME)
#undef WENDLOW_SYSNAME
};
static_assert(sizeof names / sizeof names[0] == SYSCOUNT, "one name per entry");

}  // namespace

constexpr Syscalls sysreal = {
#define WENDLOW_SYSINIT(name, result, params, args) real_##name,
    WENDLOW_SYSCALLS(WENDLOW_SYSINIT)
#undef WENDLOW_SYSINIT
};

Syscalls sys = sysreal;

const char *sysname(int i)
{
    return i >= 0 && i < SYSCOUNT ? names[i] : nullptr;
}

int sysindex(const char *name)
{
    for (int i = 0; i < SYSCOUNT; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    return -1;
}

void sysrestore(void)
{
    sys = sysreal;
}

}  // namespace wendlow
