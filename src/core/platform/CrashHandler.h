#pragma once

#include <string>

namespace platform {

// Turns fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) into
// one readable report, dump/dump-DDMMYYYY_HHMMSSmmmm.dmp below the data
// folder (without one: dkdata below the current folder), then lets the
// process end as it would have. std::terminate and abort() end in SIGABRT and
// are covered by it. No dialog, no restart. Everything the handler does is
// async-signal-safe.
void InstallCrashHandler(const std::string& dataFolder = {});

// The dump file name for a local time, e.g. "dump-05032024_0907030042.dmp".
std::string DumpFileName(int day, int month, int year, int hour, int minute, int second, int millisecond);

} // namespace platform
