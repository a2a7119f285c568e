#pragma once

#include <QLoggingCategory>

namespace settings {

// deskloom.settings: the settings file: where it is, whether it loaded.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

} // namespace settings
