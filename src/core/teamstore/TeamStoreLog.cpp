#include "teamstore/TeamStoreLog.h"

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcTeamStore, "deskloom.teamstore", QtWarningMsg)
