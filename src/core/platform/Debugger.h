#pragma once

namespace platform {

// True while a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();

} // namespace platform
