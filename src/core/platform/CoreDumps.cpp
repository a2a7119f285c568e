#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

void DisableCoreDumps()
{
    // Both limits: a child started later cannot raise them again either.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Also makes /proc/self root's; the process itself still reads it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace platform
