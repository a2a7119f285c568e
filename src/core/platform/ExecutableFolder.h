#pragma once

#include <QString>

namespace platform {

// Folder of the running executable (from /proc/self/exe), without a trailing '/'.
QString ExecutableFolder();

} // namespace platform
