#pragma once

#include <QLoggingCategory>

// deskloom.import: what an import brought in.
Q_DECLARE_LOGGING_CATEGORY(lcImport)
