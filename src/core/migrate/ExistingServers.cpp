/*
 * Indexes the stored servers by group name, server name, address and port, keeping every account
 * stored under each key. Contains rebuilds that key for a migrated server and checks its account
 * against that list.
 */
#include "migrate/ExistingServers.h"

ExistingServers::ExistingServers(const std::vector<tagGroupItem>& groups,
                                 const std::vector<tagServerItem>& servers)
{
    QHash<std::int64_t, QString> groupNames;
    for (const tagGroupItem& group : groups)
        groupNames.insert(group.id, group.name);
    for (const tagServerItem& server : servers) {
        // A server whose gid names no known group is left out, so it never matches.
        const auto group = groupNames.constFind(server.gid);
        if (group != groupNames.constEnd())
            m_accounts[Key(*group, server.name, server.ip, server.port)] << server.account;
    }
}

bool ExistingServers::Contains(const QString& groupName, const MigratedServer& server) const
{
    const auto accounts = m_accounts.constFind(Key(groupName, server.name, server.address, server.port));
    if (accounts == m_accounts.constEnd())
        return false;
    // A migrated server with no account matches any stored account under its key.
    return server.account.isEmpty() || accounts->contains(server.account);
}

QString ExistingServers::Key(const QString& group, const QString& name, const QString& address,
                             std::int32_t port)
{
    // Each text led by its length: no field can run into the next.
    QString key = QString::number(port);
    for (const QString* text : {&group, &name, &address})
        key += u'|' + QString::number(text->size()) + u':' + *text;
    return key;
}
