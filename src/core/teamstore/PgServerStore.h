#pragma once

#include "store/IServerStore.h"
#include "teamstore/PgConnection.h"
#include "teamstore/RowVersions.h"
#include "teamstore/TeamSchema.h"
#include "teamstore/TeamSource.h"
#include "teamstore/TeamWriteResult.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace teamstore {

// A team's groups and servers in a PostgreSQL database, as one store of the
// trees. Each change is one statement (one transaction) that names the
// version it was based on: a row changed or deleted by someone else since
// it was read is left alone, and the result says who did it and when. Only
// the columns that differ from the row as read are sent. Accounts and
// passwords are never sent: the tables have no place for them.
//
// The store remembers each row as it last read or wrote it; that is the
// version a change is based on. Refresh… reads one row again (after the
// listener reported a change, or after a refused change).
class PgServerStore final : public IServerStore
{
public:
    struct Opened
    {
        std::shared_ptr<PgServerStore> store; // null when `error` says why
        SchemaOutcome schema;
        QString error;
    };
    // Connects, creates or upgrades the schema where the role may, and
    // reads what the role may do.
    static Opened Open(const TeamSource& source, StoreId id);

    StoreId Id() const override { return m_id; }
    bool IsNewStore() const override { return m_isNew; }
    bool IsDamaged() const override { return false; }
    QString Location() const override { return DescribeSource(m_source); }

    std::pair<bool, GroupList> SelectGroups() override;
    std::int64_t InsertGroup(const tagGroupItem& group, WriteFailure* failure = nullptr) override;
    bool UpdateGroupName(const tagGroupItem& group) override;
    bool MarkGroupDeleted(std::int64_t id) override;

    std::pair<bool, ServerList> SelectServers() override;
    std::int64_t InsertServer(const tagServerItem& server, WriteFailure* failure = nullptr) override;
    bool UpdateServerRow(const tagServerItem& server) override;
    bool MarkServerDeleted(std::int64_t id) override;

    QString LastRefusal() const override { return m_last.Message(); }
    std::optional<tagGroupItem> ReadGroupAgain(std::int64_t id) override { return RefreshGroup(id); }
    std::optional<tagServerItem> ReadServerAgain(std::int64_t id) override { return RefreshServer(id); }
    bool IsReadOnly() const override { return !m_access.canWrite; }

    // The same changes with the whole result.
    TeamWriteResult AddGroup(const tagGroupItem& group);
    TeamWriteResult RenameGroup(std::int64_t id, const QString& name);
    TeamWriteResult DeleteGroup(std::int64_t id);
    TeamWriteResult AddServer(const tagServerItem& server);
    TeamWriteResult ChangeServer(const tagServerItem& server);
    TeamWriteResult DeleteServer(std::int64_t id);
    // The result of the last change, whichever way it was asked for.
    const TeamWriteResult& LastWrite() const { return m_last; }

    // The row as stored now (null when it is deleted or cannot be read);
    // what the store bases the next change on.
    std::optional<tagGroupItem> RefreshGroup(std::int64_t id);
    std::optional<tagServerItem> RefreshServer(std::int64_t id);

    std::optional<TeamStamp> GroupStamp(std::int64_t id) const;
    std::optional<TeamStamp> ServerStamp(std::int64_t id) const;
    // The versions of the rows as this store last saw them.
    RowVersions Versions() const;

    const TeamAccess& Access() const { return m_access; }
    const TeamSource& Source() const { return m_source; }

private:
    struct KnownGroup
    {
        tagGroupItem row;
        TeamStamp stamp;
    };
    struct KnownServer
    {
        tagServerItem row;
        TeamStamp stamp;
    };

    PgServerStore(TeamSource source, StoreId id, PgConnection conn, bool isNew, TeamAccess access);

    const PgConnection& Connection();
    TeamWriteResult Finish(TeamWriteResult result);
    TeamWriteResult Refused(const PgResult& result, std::int64_t id);
    // A change of a row this store never read (or saw deleted).
    TeamWriteResult NotRead(std::int64_t id);
    // Marks a row of `table` deleted, based on the version in `rows`.
    template <typename KnownRows>
    TeamWriteResult MarkDeleted(const char* table, KnownRows& rows, std::int64_t id);
    // Why an update or delete based on `version` touched no row.
    TeamWriteResult Conflict(const char* table, std::int64_t id, std::int64_t version,
                             std::int64_t targetGroup = 0);
    TeamWriteResult Written(const PgResult& result, std::int64_t id, int stampColumn);

    TeamSource m_source;
    StoreId m_id;
    PgConnection m_conn;
    bool m_isNew;
    TeamAccess m_access;
    std::unordered_map<std::int64_t, KnownGroup> m_groups;
    std::unordered_map<std::int64_t, KnownServer> m_servers;
    TeamWriteResult m_last;
};

} // namespace teamstore
