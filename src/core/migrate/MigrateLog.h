#pragma once

#include <QLoggingCategory>

// deskloom.migrate: what reading another manager's file found.
Q_DECLARE_LOGGING_CATEGORY(lcMigrate)
