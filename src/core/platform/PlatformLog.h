#pragma once

#include <QLoggingCategory>

namespace platform {

// deskloom.platform: the data folder's choice.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

} // namespace platform
