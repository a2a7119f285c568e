/*
 * Runs each CDbHelper operation once, in a fixed order, and folds every result into one
 * space-separated line of name=value pairs. A test can then compare a whole fault scenario against
 * one expected string. Boolean results become 0 or 1, and selects show success and row count as
 * ok/count. Inserts show the new id, or why nothing was stored.
 */
#include "StoreOps.h"

#include "store/CDbHelper.h"
#include "StoreTestSupport.h"

#include <QStringList>

namespace storetest {

QString RunAllOperations(CDbHelper& db)
{
    QStringList results;
    // Appends "name=value", where the value may be an int or a QString.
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
    // Why an insert stored nothing: the database failed, or it refused the values.
    const auto inserted = [](std::int64_t id, WriteFailure failure) {
        // Any positive id counts as stored. Otherwise the failure is spelled out, so a failed
        // group insert reads "0:database".
        if (id > 0)
            return QString::number(id);
        return failure == WriteFailure::Database  ? QStringLiteral("0:database")
               : failure == WriteFailure::Refused ? QStringLiteral("0:refused")
                                                  : QStringLiteral("0:none");
    };
    // Starts as None so that an insert returning no id without setting a reason reads "0:none".
    WriteFailure failure = WriteFailure::None;
    const std::int64_t groupId = db.InsertGroup(group, &failure);
    add("InsertGroup", inserted(groupId, failure));
    add("UpdateGroupName", int(db.UpdateGroupName(group)));
    add("MarkGroupDeleted", int(db.MarkGroupDeleted(1)));
    // Group 1 and server id 1 are the seeded rows, so the update and the mark target a server that
    // exists.
    tagServerItem server = MakeServer(1, QStringLiteral("changed"), QStringLiteral("pw"));
    server.id = 1;
    const std::int64_t serverId = db.InsertServer(server, &failure);
    add("InsertServer", inserted(serverId, failure));
    add("UpdateServerRow", int(db.UpdateServerRow(server)));
    add("MarkServerDeleted", int(db.MarkServerDeleted(1)));
    return results.join(QLatin1Char(' '));
}

} // namespace storetest
