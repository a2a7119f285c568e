#include "store/StoreLog.h"

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcStore, "deskloom.store", QtWarningMsg)
