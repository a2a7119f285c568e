/*
 * Turns a reader's MigrateResult into stored records through an ImportSink. StoreGroups walks the
 * groups in order, reuses a group the sink finds by name or else creates it, then builds one
 * server record per migrated server under it. RunMigrate calls the sink's Finish afterwards and
 * subtracts what it reports as unsaved from the count of created groups and servers.
 */
#include "migrate/MigrateRunner.h"

#include "import/ImportSink.h"
#include "migrate/MigrateLog.h"

namespace {

// Counts each group the sink creates and each server it accepts, but not a group it only finds. A
// refused create ends the walk only when StoreFailed says the store cannot write; otherwise just
// that item is passed over.
std::int64_t StoreGroups(const MigrateResult& result, ImportSink& sink)
{
    std::int64_t count = 0;
    for (const MigratedGroup& group : result.groups) {
        std::optional<tagGroupItem> target = sink.FindGroup(group.name);
        if (!target) {
            target = sink.CreateGroup(group.name);
            if (target)
                ++count;
            else if (sink.StoreFailed())
                break;
        }
        // Servers of a group that could not be created have nowhere to go.
        if (!target || target->id <= 0)
            continue;
        for (const MigratedServer& from : group.servers) {
            tagServerItem server;
            server.gid = target->id;
            server.groupTreeItem = target->treeItem;
            server.groupListItem = target->listItem;
            server.name = from.name;
            server.ip = from.address;
            server.port = from.port;
            server.account = from.account;
            server.password = from.password;
            server.width = from.width;
            server.height = from.height;
            server.config = from.config;
            server.flag = 0;
            if (sink.CreateServer(server))
                ++count;
            else if (sink.StoreFailed())
                return count;
        }
    }
    return count;
}

} // namespace

std::int64_t RunMigrate(const MigrateResult& result, ImportSink& sink)
{
    // A sink may still hold the last servers; they count once handed over.
    const std::int64_t count = StoreGroups(result, sink);
    const std::int64_t unsaved = sink.Finish();
    qCInfo(lcMigrate) << "migration (format" << int(result.format) << ") took" << count << "entries from"
                      << result.groups.size() << "groups;" << unsaved << "could not be saved,"
                      << result.skipped.size() << "skipped by the reader";
    return count - unsaved;
}
