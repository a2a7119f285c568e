#pragma once

#include "store/SQLiteWrapper.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

// This user's own account and password for the servers of team sources:
// kept in rdp.db beside the local tree, in their protected form, and never
// sent to a team's database. A server is found by its source's key (where
// the team's database is) and its id there. The table is made by numbered
// steps, each in a transaction of its own, recorded in a table of steps.
class TeamCredentials
{
public:
    using Protect = std::function<bool(const QString& plain, QString& stored)>;
    using Unprotect = std::function<bool(QStringView stored, QString& plain)>;

    struct Entry
    {
        QString account;
        QString password;
    };

    TeamCredentials(QString databasePath, Protect protect, Unprotect unprotect);

    // The entry of a server, or nothing (none kept, or rdp.db cannot be read).
    std::optional<Entry> Find(const QString& source, std::int64_t server);
    // Keeps an entry in place of the one before; false when nothing was kept.
    bool Keep(const QString& source, std::int64_t server, const Entry& entry);

private:
    // Opens the connection and takes the steps not taken yet.
    bool Ready();
    bool TakeStep(int step, const char* sql);
    // A statement without parameters, run to its end.
    bool Run(const QString& sql);

    QString m_path;
    Protect m_protect;
    Unprotect m_unprotect;
    SQLiteWrapper m_db;
    bool m_ready = false;
};
