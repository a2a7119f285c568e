/*
 * Defines the logging category that toolkit warnings are written to.
 */
#include "toolkit/SLog.h"

Q_LOGGING_CATEGORY(lcToolkit, "deskloom.toolkit")
