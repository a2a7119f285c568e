#pragma once

#include <QLoggingCategory>

// deskloom.ui: the main window's commands and sessions as the user gives them.
Q_DECLARE_LOGGING_CATEGORY(lcMainframe)
