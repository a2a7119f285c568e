#pragma once

#include <QLoggingCategory>

// deskloom.teamstore: team sources on PostgreSQL: connections, schema,
// conflicts, the change listener.
Q_DECLARE_LOGGING_CATEGORY(lcTeamStore)
