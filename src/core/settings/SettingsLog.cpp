#include "settings/SettingsLog.h"

namespace settings {

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcSettings, "deskloom.settings", QtWarningMsg)

} // namespace settings
