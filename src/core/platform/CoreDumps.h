#pragma once

namespace platform {

// The process holds every stored password in the clear: no core file may
// carry them off, and no other process of the user may read its memory
// (ptrace, /proc/<pid>/mem). The program's own crash report, which holds no
// memory contents, is not affected.
void DisableCoreDumps();

} // namespace platform
