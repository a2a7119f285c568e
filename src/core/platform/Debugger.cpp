/*
 * Reports a debugger when the TracerPid field of this process's status file holds a nonzero pid.
 */
#include "platform/Debugger.h"

#include <cstdio>
#include <cstring>

namespace platform {

bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            int pid = 0;
            // Zero means no tracer; a field that fails to parse also counts as none.
            attached = std::sscanf(line + 10, "%d", &pid) == 1 && pid != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

} // namespace platform
