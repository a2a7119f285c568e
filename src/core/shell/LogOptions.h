#pragma once

namespace shell {

// With --verbose among the arguments, turns every deskloom.* logging category
// on, and with deskloom.rdp FreeRDP's own log at info level. Other arguments
// are left as they are. QT_LOGGING_RULES still has the last word. Call it
// before the first log line and before the first session.
bool ApplyLogOptions(int argc, const char* const* argv);

} // namespace shell
