#include "mainframe/MainFrameLog.h"

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcMainframe, "deskloom.ui", QtWarningMsg)
