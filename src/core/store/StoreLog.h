#pragma once

#include <QLoggingCategory>

// deskloom.store: the database file: opening, failures.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
