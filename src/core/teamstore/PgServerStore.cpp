/*
 * Keeps a team's groups and servers in the deskloom_groups and deskloom_servers tables, with each
 * change checked against the version this store last saw. SelectGroups, SelectServers and the
 * Refresh methods fill m_groups and m_servers with each live row and its stamp. Each rename,
 * change and delete is based on that cached version, and a row missing from the cache gets
 * NotRead. When an update or delete touches no row, Conflict reads the row again to say why. Every
 * change result passes through Finish into m_last, where LastRefusal and the bool-returning
 * IServerStore wrappers find the details.
 */
#include "teamstore/PgServerStore.h"

#include "teamstore/TeamStoreLog.h"

#include <QStringList>

#include <functional>
#include <type_traits>

namespace teamstore {

namespace {

// The server's stamp of a row: version, who, when (ms since the epoch).
#define DK_STAMP " version, changed_by, (extract(epoch FROM changed_at) * 1000)::bigint "

using Outcome = TeamWriteResult::Outcome;

// Reads the three DK_STAMP columns from column `first` onward. After "RETURNING id," DK_STAMP the
// caller passes 1, so columns 1, 2 and 3 give version, changed_by and the time.
TeamStamp StampAt(const PgResult& result, int row, int first)
{
    return {result.Int(row, first), result.Text(row, first + 1), result.Time(row, first + 2)};
}

// The stored columns of a server the store may change, with the value each
// takes from a record; ids and stamps are the server's.
struct ServerColumn
{
    // Put into statement text as it stands, so it must be one of the fixed names below.
    const char* name;
    // Appends the record's value as the next parameter; its position must match the placeholder
    // number written beside the name.
    std::function<void(PgParams&, const tagServerItem&)> bind;
    // True when both records hold the same value, in which case ChangeServer leaves the column out
    // of its SET list.
    std::function<bool(const tagServerItem&, const tagServerItem&)> same;
};

template <typename Value> ServerColumn Column(const char* name, Value tagServerItem::*member)
{
    return {name,
            [member](PgParams& params, const tagServerItem& server) {
                // QString members go as text; every other member type goes through Int, so a
                // 32-bit field such as port is widened to 64 bits.
                if constexpr (std::is_same_v<Value, QString>)
                    params.Text(server.*member);
                else
                    params.Int(server.*member);
            },
            [member](const tagServerItem& a, const tagServerItem& b) {
                return a.*member == b.*member;
            }};
}

// Fixed data: the names are the only column text a statement gets.
const std::vector<ServerColumn>& ServerColumns()
{
    // Built once. The order here sets the placeholder numbers ChangeServer gives the changed
    // columns, and its bind calls follow the same order.
    static const std::vector<ServerColumn> columns = {
        Column("gid", &tagServerItem::gid),       Column("name", &tagServerItem::name),
        Column("ip", &tagServerItem::ip),         Column("port", &tagServerItem::port),
        Column("width", &tagServerItem::width),   Column("height", &tagServerItem::height),
        Column("config", &tagServerItem::config), Column("flag", &tagServerItem::flag),
    };
    return columns;
}

} // namespace

// Connects, then prepares the schema, then checks access, stopping at the first failure with a
// null store and a message. Only a connection that passed all three steps is handed to the store.
PgServerStore::Opened PgServerStore::Open(const TeamSource& source, StoreId id)
{
    Opened opened;
    PgConnection conn = PgConnection::Open(source);
    if (!conn.Ok()) {
        opened.error = QStringLiteral("无法连接团队服务器列表“%1”：%2").arg(source.name, conn.Error());
        return opened;
    }
    opened.schema = PrepareSchema(conn);
    if (!opened.schema.Usable()) {
        opened.error = opened.schema.message;
        return opened;
    }
    TeamAccess access = CheckAccess(conn);
    if (!access.canRead) {
        opened.error = QStringLiteral("当前数据库角色不能读取团队服务器列表，缺少：%1。").arg(access.missing);
        return opened;
    }
    // Only a schema created by this call marks the store new; an upgraded or existing one does
    // not.
    const bool isNew = opened.schema.state == SchemaOutcome::State::Created;
    // Built with new because the constructor is private, which std::make_shared could not reach.
    opened.store = std::shared_ptr<PgServerStore>(
        new PgServerStore(source, id, std::move(conn), isNew, std::move(access)));
    return opened;
}

PgServerStore::PgServerStore(TeamSource source, StoreId id, PgConnection conn, bool isNew, TeamAccess access)
    : m_source(std::move(source)), m_id(id), m_conn(std::move(conn)), m_isNew(isNew),
      m_access(std::move(access))
{}

const PgConnection& PgServerStore::Connection()
{
    // A connection lost since the last change is made again once; a change
    // whose commit was cut off is never sent twice (the caller got Failed).
    if (!m_conn.Ok()) {
        // If reopening fails, m_conn stays unusable, and the next Exec fails and reaches Refused.
        qCInfo(lcTeamStore) << "reconnecting to" << Location();
        m_conn = PgConnection::Open(m_source);
    }
    return m_conn;
}

// Every change result passes through here, so m_last always holds the latest outcome, stored or
// not.
TeamWriteResult PgServerStore::Finish(TeamWriteResult result)
{
    if (!result.Stored())
        qCInfo(lcTeamStore) << "change refused, outcome" << static_cast<int>(result.outcome) << "id"
                            << result.id << result.detail;
    m_last = result;
    return result;
}

TeamWriteResult PgServerStore::Refused(const PgResult& result, std::int64_t id)
{
    TeamWriteResult refused;
    refused.id = id;
    // SQLSTATE 42501 is PostgreSQL's insufficient_privilege, which the caller sees as Denied; any
    // other error is Failed.
    refused.outcome = result.SqlState() == "42501" ? Outcome::Denied : Outcome::Failed;
    // A result with no message, such as a statement that could not be sent, takes the connection's
    // reason instead.
    refused.detail = result.Error().isEmpty() ? m_conn.Error() : result.Error();
    return Finish(refused);
}

// `stampColumn` is 0 for UPDATE … RETURNING stamp and 1 for INSERT … RETURNING id, stamp.
TeamWriteResult PgServerStore::Written(const PgResult& result, std::int64_t id, int stampColumn)
{
    TeamWriteResult written;
    written.outcome = Outcome::Written;
    written.id = id;
    written.stamp = StampAt(result, 0, stampColumn);
    return Finish(written);
}

TeamWriteResult PgServerStore::NotRead(std::int64_t id)
{
    return Finish({Outcome::Failed, id, {}, QStringLiteral("row not read by this store")});
}

// A delete sets del rather than removing the row, and only if the row still has the cached version
// and is not already deleted.
template <typename KnownRows>
TeamWriteResult PgServerStore::MarkDeleted(const char* table, KnownRows& rows, std::int64_t id)
{
    auto known = rows.find(id);
    if (known == rows.end())
        return NotRead(id);
    const std::int64_t base = known->second.stamp.version;
    // `table` is only ever one of the two fixed table names passed by DeleteGroup and
    // DeleteServer.
    const QByteArray sql = QByteArray("UPDATE ") + table +
                           " SET del = true WHERE id = $1 AND version = $2 AND NOT del RETURNING" DK_STAMP;
    const PgResult row = Connection().Exec(sql.constData(), PgParams().Int(id).Int(base));
    if (!row.Ok())
        return Refused(row, id);
    if (row.Rows() == 0)
        return Conflict(table, id, base);
    // Once the row is dropped from the cache, a second delete of the same id gets NotRead instead
    // of another statement.
    rows.erase(known);
    return Written(row, id, 0);
}

// Uses m_conn directly instead of Connection(), so it makes no new connection between the refused
// change and this read.
TeamWriteResult PgServerStore::Conflict(const char* table, std::int64_t id, std::int64_t version,
                                        std::int64_t targetGroup)
{
    TeamWriteResult conflict;
    conflict.id = id;
    // Column 0 is del, and columns 1–3 are the stamp.
    const QByteArray sql = QByteArray("SELECT del," DK_STAMP "FROM ") + table + " WHERE id = $1";
    const PgResult row = m_conn.Exec(sql.constData(), PgParams().Int(id));
    if (!row.Ok())
        return Refused(row, id);
    if (row.Rows() == 0) {
        conflict.outcome = Outcome::Gone; // removed by an administrator
        return Finish(conflict);
    }
    conflict.stamp = StampAt(row, 0, 1);
    // Deleted gives Gone. Another version gives Stale with the newer stamp: a row read at version
    // 4 and now at 5 comes back Stale carrying version 5 and its author. The same version with no
    // target group gives Failed.
    if (row.Bool(0, 0))
        conflict.outcome = Outcome::Gone;
    else if (conflict.stamp.version != version)
        conflict.outcome = Outcome::Stale;
    else if (targetGroup != 0) {
        // The row is as read: the group it was to move to is gone.
        const PgResult group =
            m_conn.Exec("SELECT" DK_STAMP "FROM deskloom_groups WHERE id = $1", PgParams().Int(targetGroup));
        // When the group row still exists, it is marked deleted, and its stamp tells who deleted
        // it. When it no longer exists, the result carries no stamp.
        conflict.outcome = Outcome::Gone;
        if (group.Ok() && group.Rows() == 1)
            conflict.stamp = StampAt(group, 0, 0);
    } else {
        conflict.outcome = Outcome::Failed;
    }
    return Finish(conflict);
}

// On success the cache is replaced by the live rows just read. Rows deleted since the last read
// leave the cache, so changing them gives NotRead. A failed read leaves the cache as it was.
std::pair<bool, IServerStore::GroupList> PgServerStore::SelectGroups()
{
    const PgResult rows =
        Connection().Exec("SELECT id, name," DK_STAMP "FROM deskloom_groups WHERE NOT del ORDER BY id");
    if (!rows.Ok()) {
        qCWarning(lcTeamStore) << "reading groups failed:" << rows.Error();
        return {false, {}};
    }
    GroupList groups;
    groups.reserve(static_cast<std::size_t>(rows.Rows()));
    m_groups.clear();
    for (int i = 0; i < rows.Rows(); ++i) {
        tagGroupItem group;
        group.id = rows.Int(i, 0);
        group.name = rows.Text(i, 1);
        group.store = m_id;
        // Columns 0–1 are id and name, and the stamp starts at column 2.
        m_groups[group.id] = {group, StampAt(rows, i, 2)};
        groups.push_back(std::move(group));
    }
    return {true, std::move(groups)};
}

// Same rules as SelectGroups. Account and password are not columns, so the rows read here never
// have them.
std::pair<bool, IServerStore::ServerList> PgServerStore::SelectServers()
{
    const PgResult rows =
        Connection().Exec("SELECT id, gid, name, ip, port, width, height, config, flag," DK_STAMP
                          "FROM deskloom_servers WHERE NOT del ORDER BY id");
    if (!rows.Ok()) {
        qCWarning(lcTeamStore) << "reading servers failed:" << rows.Error();
        return {false, {}};
    }
    ServerList servers;
    servers.reserve(static_cast<std::size_t>(rows.Rows()));
    m_servers.clear();
    for (int i = 0; i < rows.Rows(); ++i) {
        tagServerItem server;
        server.id = rows.Int(i, 0);
        server.gid = rows.Int(i, 1);
        server.name = rows.Text(i, 2);
        server.ip = rows.Text(i, 3);
        server.port = static_cast<std::int32_t>(rows.Int(i, 4));
        server.width = static_cast<std::int32_t>(rows.Int(i, 5));
        server.height = static_cast<std::int32_t>(rows.Int(i, 6));
        server.config = rows.Int(i, 7);
        server.flag = rows.Int(i, 8);
        server.store = m_id;
        // Nine data columns precede the stamp, so it starts at column 9.
        m_servers[server.id] = {server, StampAt(rows, i, 9)};
        servers.push_back(std::move(server));
    }
    return {true, std::move(servers)};
}

TeamWriteResult PgServerStore::AddGroup(const tagGroupItem& group)
{
    const PgResult row = Connection().Exec(
        "INSERT INTO deskloom_groups (name) VALUES ($1) RETURNING id," DK_STAMP, PgParams().Text(group.name));
    // Anything but exactly one returned row counts as refused, with id 0 since no row exists.
    if (!row.Ok() || row.Rows() != 1)
        return Refused(row, 0);
    tagGroupItem stored = group;
    stored.id = row.Int(0, 0);
    stored.del = 0;
    stored.store = m_id;
    const TeamWriteResult result = Written(row, stored.id, 1);
    // Caching the new row lets a later rename or delete be based on the version the insert
    // returned.
    m_groups[stored.id] = {stored, result.stamp};
    return result;
}

TeamWriteResult PgServerStore::RenameGroup(std::int64_t id, const QString& name)
{
    auto known = m_groups.find(id);
    if (known == m_groups.end())
        return NotRead(id);
    // An identical name sends no statement and returns the cached stamp as Unchanged.
    if (known->second.row.name == name)
        return Finish({Outcome::Unchanged, id, known->second.stamp, {}});
    const std::int64_t base = known->second.stamp.version;
    const PgResult row = Connection().Exec("UPDATE deskloom_groups SET name = $1"
                                           " WHERE id = $2 AND version = $3 AND NOT del RETURNING" DK_STAMP,
                                           PgParams().Text(name).Int(id).Int(base));
    if (!row.Ok())
        return Refused(row, id);
    if (row.Rows() == 0)
        return Conflict("deskloom_groups", id, base);
    // The cache changes only after the server accepted the update. m_last was just set by Written
    // through Finish, so returning it gives the same result.
    known->second.row.name = name;
    known->second.stamp = Written(row, id, 0).stamp;
    return m_last;
}

TeamWriteResult PgServerStore::DeleteGroup(std::int64_t id)
{
    return MarkDeleted("deskloom_groups", m_groups, id);
}

// The INSERT … SELECT … WHERE EXISTS form inserts no row when group $1 is missing or deleted. $1
// serves both as the new row's gid and in that check.
TeamWriteResult PgServerStore::AddServer(const tagServerItem& server)
{
    // Only into a group that is not deleted.
    const PgResult row =
        Connection().Exec("INSERT INTO deskloom_servers (gid, name, ip, port, width, height, config, flag)"
                          " SELECT $1::bigint, $2::text, $3::text, $4::integer, $5::integer, $6::integer, "
                          "$7::bigint, $8::bigint"
                          " WHERE EXISTS (SELECT 1 FROM deskloom_groups WHERE id = $1::bigint AND NOT del)"
                          " RETURNING id," DK_STAMP,
                          PgParams()
                              .Int(server.gid)
                              .Text(server.name)
                              .Text(server.ip)
                              .Int(server.port)
                              .Int(server.width)
                              .Int(server.height)
                              .Int(server.config)
                              .Int(server.flag));
    if (!row.Ok())
        return Refused(row, 0);
    // Zero rows without an error means the group check failed. Reading the group's stamp says who
    // deleted it; a group removed entirely leaves the stamp empty.
    if (row.Rows() == 0) {
        TeamWriteResult gone{Outcome::Gone, 0, {}, QStringLiteral("group %1 is deleted").arg(server.gid)};
        const PgResult group =
            m_conn.Exec("SELECT" DK_STAMP "FROM deskloom_groups WHERE id = $1", PgParams().Int(server.gid));
        if (group.Ok() && group.Rows() == 1)
            gone.stamp = StampAt(group, 0, 0);
        return Finish(gone);
    }
    tagServerItem stored;
    AssignStoredFields(stored, server);
    stored.id = row.Int(0, 0);
    // The cached copy never keeps an account or password, matching the rows SelectServers reads.
    stored.account.clear();
    stored.password.clear();
    stored.del = 0;
    stored.store = m_id;
    const TeamWriteResult result = Written(row, stored.id, 1);
    m_servers[stored.id] = {stored, result.stamp};
    return result;
}

// The statement is built from the columns that differ from the cached row. With name and port
// changed it reads "SET name = $1, port = $2 WHERE id = $3 AND version = $4 AND NOT del", and the
// parameters are name, port, id and version.
TeamWriteResult PgServerStore::ChangeServer(const tagServerItem& server)
{
    auto known = m_servers.find(server.id);
    if (known == m_servers.end())
        return NotRead(server.id);
    const tagServerItem& before = known->second.row;
    const std::int64_t base = known->second.stamp.version;

    // SET only the columns that differ; the statement's text is made of the
    // fixed column names and placeholders only.
    QByteArray sql("UPDATE deskloom_servers SET ");
    PgParams params;
    int index = 0;
    // Remembers which placeholder carries the new gid, so the group check below reuses it and adds
    // no extra parameter.
    int gidIndex = 0;
    for (const ServerColumn& column : ServerColumns()) {
        if (column.same(before, server))
            continue;
        ++index;
        if (index > 1)
            sql += ", ";
        sql += column.name;
        sql += " = $" + QByteArray::number(index);
        column.bind(params, server);
        if (qstrcmp(column.name, "gid") == 0)
            gidIndex = index;
    }
    // Nothing differs among the stored columns, so no statement is sent.
    if (index == 0)
        return Finish({Outcome::Unchanged, server.id, known->second.stamp, {}});
    sql += " WHERE id = $" + QByteArray::number(index + 1) + " AND version = $" +
           QByteArray::number(index + 2) + " AND NOT del";
    // Appended after the column values, matching the placeholders index+1 and index+2.
    params.Int(server.id).Int(base);
    if (gidIndex != 0) {
        // A move into another group succeeds only while that group is live. Otherwise the update
        // touches no row.
        sql += " AND EXISTS (SELECT 1 FROM deskloom_groups g WHERE g.id = $" + QByteArray::number(gidIndex) +
               " AND NOT g.del)";
    }
    sql += " RETURNING" DK_STAMP;

    const PgResult row = Connection().Exec(sql.constData(), params);
    if (!row.Ok())
        return Refused(row, server.id);
    if (row.Rows() == 0)
        return Conflict("deskloom_servers", server.id, base, gidIndex != 0 ? server.gid : 0);
    tagServerItem stored;
    AssignStoredFields(stored, server);
    stored.account.clear();
    stored.password.clear();
    stored.store = m_id;
    // The cache takes the values just written and the new stamp, so the next change is based on
    // them.
    known->second.row = stored;
    known->second.stamp = Written(row, server.id, 0).stamp;
    return m_last;
}

TeamWriteResult PgServerStore::DeleteServer(std::int64_t id)
{
    return MarkDeleted("deskloom_servers", m_servers, id);
}

std::optional<tagGroupItem> PgServerStore::RefreshGroup(std::int64_t id)
{
    const PgResult row = Connection().Exec("SELECT name, del," DK_STAMP "FROM deskloom_groups WHERE id = $1",
                                           PgParams().Int(id));
    // A failed read returns null but keeps the cached entry, so later changes stay based on the
    // old version.
    if (!row.Ok())
        return std::nullopt;
    // A missing or deleted row leaves the cache, so later changes to it get NotRead.
    if (row.Rows() == 0 || row.Bool(0, 1)) {
        m_groups.erase(id);
        return std::nullopt;
    }
    tagGroupItem group;
    group.id = id;
    group.name = row.Text(0, 0);
    group.store = m_id;
    m_groups[id] = {group, StampAt(row, 0, 2)};
    return group;
}

std::optional<tagServerItem> PgServerStore::RefreshServer(std::int64_t id)
{
    const PgResult row =
        Connection().Exec("SELECT gid, name, ip, port, width, height, config, flag, del," DK_STAMP
                          "FROM deskloom_servers WHERE id = $1",
                          PgParams().Int(id));
    if (!row.Ok())
        return std::nullopt;
    // Column 8 is del, and the stamp starts at column 9.
    if (row.Rows() == 0 || row.Bool(0, 8)) {
        m_servers.erase(id);
        return std::nullopt;
    }
    tagServerItem server;
    server.id = id;
    server.gid = row.Int(0, 0);
    server.name = row.Text(0, 1);
    server.ip = row.Text(0, 2);
    server.port = static_cast<std::int32_t>(row.Int(0, 3));
    server.width = static_cast<std::int32_t>(row.Int(0, 4));
    server.height = static_cast<std::int32_t>(row.Int(0, 5));
    server.config = row.Int(0, 6);
    server.flag = row.Int(0, 7);
    server.store = m_id;
    m_servers[id] = {server, StampAt(row, 0, 9)};
    return server;
}

// Answers from the cache only, without a query.
std::optional<TeamStamp> PgServerStore::GroupStamp(std::int64_t id) const
{
    auto known = m_groups.find(id);
    return known == m_groups.end() ? std::nullopt : std::optional<TeamStamp>(known->second.stamp);
}

std::optional<TeamStamp> PgServerStore::ServerStamp(std::int64_t id) const
{
    auto known = m_servers.find(id);
    return known == m_servers.end() ? std::nullopt : std::optional<TeamStamp>(known->second.stamp);
}

RowVersions PgServerStore::Versions() const
{
    RowVersions versions;
    // del is always false, because the cache holds only rows this store last saw live. Deleted
    // rows are erased by MarkDeleted and the Refresh methods, and the Select methods read only
    // rows that are not deleted.
    for (const auto& [id, known] : m_groups)
        versions.groups[id] = {known.stamp.version, false};
    for (const auto& [id, known] : m_servers)
        versions.servers[id] = {known.stamp.version, false};
    return versions;
}

std::int64_t PgServerStore::InsertGroup(const tagGroupItem& group, WriteFailure* failure)
{
    const TeamWriteResult result = AddGroup(group);
    // Every refusal maps to Database, whatever its outcome (Denied, Stale, Gone). The details stay
    // in m_last for LastRefusal.
    if (failure)
        *failure = result.Stored() ? WriteFailure::None : WriteFailure::Database;
    // 0 stands for "not stored", as real ids come from the RETURNING clause.
    return result.Stored() ? result.id : 0;
}

bool PgServerStore::UpdateGroupName(const tagGroupItem& group)
{
    return RenameGroup(group.id, group.name).Stored();
}

bool PgServerStore::MarkGroupDeleted(std::int64_t id)
{
    return DeleteGroup(id).Stored();
}

std::int64_t PgServerStore::InsertServer(const tagServerItem& server, WriteFailure* failure)
{
    const TeamWriteResult result = AddServer(server);
    if (failure)
        *failure = result.Stored() ? WriteFailure::None : WriteFailure::Database;
    return result.Stored() ? result.id : 0;
}

bool PgServerStore::UpdateServerRow(const tagServerItem& server)
{
    return ChangeServer(server).Stored();
}

bool PgServerStore::MarkServerDeleted(std::int64_t id)
{
    return DeleteServer(id).Stored();
}

#undef DK_STAMP

} // namespace teamstore
