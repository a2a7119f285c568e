#pragma once

#include "migrate/MigrateResult.h"
#include "store/Records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// The servers already stored, to recognise those a file brings again: the
// same group, name, address, port and account. An entry that comes without
// an account matches whatever account the stored one has: it got the
// account typed when it was imported before.
class ExistingServers
{
public:
    ExistingServers() = default;
    ExistingServers(const std::vector<tagGroupItem>& groups, const std::vector<tagServerItem>& servers);

    bool Contains(const QString& groupName, const MigratedServer& server) const;

private:
    static QString Key(const QString& group, const QString& name, const QString& address, std::int32_t port);

    // Accounts of the stored servers under each key.
    QHash<QString, QStringList> m_accounts;
};
