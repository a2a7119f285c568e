#include "platform/PlatformLog.h"

namespace platform {

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcPlatform, "deskloom.platform", QtWarningMsg)

} // namespace platform
