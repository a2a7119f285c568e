#include "secrets/SecretsLog.h"

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcSecrets, "deskloom.secrets", QtWarningMsg)
