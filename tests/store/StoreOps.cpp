#include "StoreOps.h"

#include "store/CDbHelper.h"
#include "StoreTestSupport.h"

#include <QStringList>

namespace storetest {

QString RunAllOperations(CDbHelper& db)
{
    QStringList results;
    const auto add = [&results](const char* name, auto value) {
        results << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value);
    };
    add("CreateTables", int(db.CreateTables()));
    const auto [groupsOk, groups] = db.SelectGroups();
    add("SelectGroups", QStringLiteral("%1/%2").arg(int(groupsOk)).arg(groups.size()));
    const auto [serversOk, servers] = db.SelectServers();
    add("SelectServers", QStringLiteral("%1/%2").arg(int(serversOk)).arg(servers.size()));

    tagGroupItem group;
    group.id = 1;
    group.name = QStringLiteral("changed");
    add("InsertGroup", db.InsertGroup(group));
    add("UpdateGroupName", int(db.UpdateGroupName(group)));
    add("MarkGroupDeleted", int(db.MarkGroupDeleted(1)));
    tagServerItem server = MakeServer(1, QStringLiteral("changed"), QStringLiteral("pw"));
    server.id = 1;
    add("InsertServer", db.InsertServer(server));
    add("UpdateServerRow", int(db.UpdateServerRow(server)));
    add("MarkServerDeleted", int(db.MarkServerDeleted(1)));
    return results.join(QLatin1Char(' '));
}

} // namespace storetest
