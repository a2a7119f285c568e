#pragma once

#include <QLoggingCategory>

// deskloom.export: where an export was written, or why not.
Q_DECLARE_LOGGING_CATEGORY(lcExport)
