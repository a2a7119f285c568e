#include "export/ExportLog.h"

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcExport, "deskloom.export", QtWarningMsg)
