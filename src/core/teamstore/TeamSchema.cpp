/*
 * Creates and upgrades the team tables through numbered steps and reports what the connected role
 * may do with them. PrepareSchema reads the stored version (StoredVersion) and compares it with
 * the last step's version. When an upgrade is due, it checks the role's rights
 * (MissingForUpgrade), takes a session advisory lock (UpgradeLock), reads the version again, and
 * runs each later step through RunStep. RunStep writes the new version number in the same
 * transaction as the step. CheckAccess is separate and only asks for table privileges.
 */
#include "teamstore/TeamSchema.h"

#include "teamstore/PgConnection.h"
#include "teamstore/TeamStoreLog.h"

#include <QStringList>

namespace teamstore {

namespace {

// The key of the advisory lock the upgrades take (any fixed number).
constexpr std::int64_t kSchemaLock = 0x64736b6c6f6f6d; // "dskloom"

// The tables MissingForUpgrade checks ownership of before an upgrade.
const char* const kTables[] = {"deskloom_schema", "deskloom_groups", "deskloom_servers"};

// In step 2 the BEFORE trigger overrides what a client sends: an UPDATE keeps the old id and takes
// the old version plus one, an INSERT starts at 1, and both set the writer and the time. The AFTER
// trigger sends one pg_notify per row with keys t, id, v and del, and adds gone for a DELETE.
// PostgreSQL delivers these only when the transaction commits, and ignores the NULL returned by an
// AFTER trigger.
const SchemaStep kSteps[] = {
    // 1: the tables. Rows are never removed by the program: `del` marks
    // them, so an administrator can bring one back. There are no account
    // or password columns: those stay in each user's own store.
    {1,
     {
         "CREATE TABLE deskloom_schema (version integer NOT NULL)",
         "INSERT INTO deskloom_schema (version) VALUES (0)",
         "CREATE TABLE deskloom_groups ("
         " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
         " name text NOT NULL,"
         " del boolean NOT NULL DEFAULT false,"
         " version bigint NOT NULL DEFAULT 1,"
         " changed_by text NOT NULL DEFAULT session_user,"
         " changed_at timestamptz NOT NULL DEFAULT now())",
         "CREATE TABLE deskloom_servers ("
         " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
         " gid bigint NOT NULL REFERENCES deskloom_groups (id),"
         " name text NOT NULL,"
         " ip text NOT NULL,"
         " port integer NOT NULL,"
         " width integer NOT NULL DEFAULT 0,"
         " height integer NOT NULL DEFAULT 0,"
         " config bigint NOT NULL DEFAULT 0,"
         " flag bigint NOT NULL DEFAULT 0,"
         " del boolean NOT NULL DEFAULT false,"
         " version bigint NOT NULL DEFAULT 1,"
         " changed_by text NOT NULL DEFAULT session_user,"
         " changed_at timestamptz NOT NULL DEFAULT now())",
         "CREATE INDEX deskloom_servers_gid ON deskloom_servers (gid)",
     }},
    // 2: the server stamps every row (version, who, when) whatever a client
    // sends, and tells the listeners of each committed change.
    {2,
     {
         "CREATE FUNCTION deskloom_stamp() RETURNS trigger LANGUAGE plpgsql AS $body$ "
         "BEGIN "
         " IF TG_OP = 'UPDATE' THEN NEW.id := OLD.id; NEW.version := OLD.version + 1;"
         " ELSE NEW.version := 1; END IF;"
         " NEW.changed_by := session_user;"
         " NEW.changed_at := now();"
         " RETURN NEW; "
         "END $body$",
         "CREATE FUNCTION deskloom_notify() RETURNS trigger LANGUAGE plpgsql AS $body$ "
         "BEGIN "
         " IF TG_OP = 'DELETE' THEN"
         "  PERFORM pg_notify('deskloom_changes', json_build_object("
         "   't', TG_ARGV[0], 'id', OLD.id, 'v', OLD.version, 'del', true, 'gone', true)::text);"
         " ELSE"
         "  PERFORM pg_notify('deskloom_changes', json_build_object("
         "   't', TG_ARGV[0], 'id', NEW.id, 'v', NEW.version, 'del', NEW.del)::text);"
         " END IF;"
         " RETURN NULL; "
         "END $body$",
         "CREATE TRIGGER deskloom_groups_stamp BEFORE INSERT OR UPDATE ON deskloom_groups"
         " FOR EACH ROW EXECUTE FUNCTION deskloom_stamp()",
         "CREATE TRIGGER deskloom_servers_stamp BEFORE INSERT OR UPDATE ON deskloom_servers"
         " FOR EACH ROW EXECUTE FUNCTION deskloom_stamp()",
         "CREATE TRIGGER deskloom_groups_notify AFTER INSERT OR UPDATE OR DELETE ON deskloom_groups"
         " FOR EACH ROW EXECUTE FUNCTION deskloom_notify('g')",
         "CREATE TRIGGER deskloom_servers_notify AFTER INSERT OR UPDATE OR DELETE ON deskloom_servers"
         " FOR EACH ROW EXECUTE FUNCTION deskloom_notify('s')",
     }},
};

// The stored version: 0 without the version table, -1 when it cannot be
// read (`error` says why).
int StoredVersion(const PgConnection& conn, QString* error)
{
    // to_regclass gives NULL for a missing table, so a database with no version table counts as
    // version 0 instead of raising an error.
    const PgResult exists = conn.Exec("SELECT to_regclass('deskloom_schema') IS NOT NULL");
    if (!exists.Ok() || exists.Rows() != 1) {
        *error = exists.Error().isEmpty() ? conn.Error() : exists.Error();
        return -1;
    }
    if (!exists.Bool(0, 0))
        return 0;
    const PgResult version = conn.Exec("SELECT max(version) FROM deskloom_schema");
    if (!version.Ok() || version.Rows() != 1) {
        *error = version.SqlState() == "42501" ? QStringLiteral("缺少表 deskloom_schema 的 SELECT 权限。")
                                               : version.Error();
        return -1;
    }
    return static_cast<int>(version.Int(0, 0));
}

// What this role lacks to run the steps after `found`, empty when nothing.
QStringList MissingForUpgrade(const PgConnection& conn, int found)
{
    QStringList missing;
    // A fresh database needs only CREATE on schema public; the ownership checks below apply to
    // upgrades of existing tables.
    if (found == 0) {
        const PgResult create = conn.Exec("SELECT has_schema_privilege('public', 'CREATE')");
        if (!create.Ok() || create.Rows() != 1 || !create.Bool(0, 0))
            missing << QStringLiteral("模式 public 的 CREATE 权限");
        return missing;
    }
    // Changing a table takes its owner (or a member of the owning role).
    for (const char* table : kTables) {
        // The left join yields a NULL relname for a table that does not exist yet, which counts as
        // no obstacle. Otherwise the role must be a member of the owning role.
        const PgResult owned = conn.Exec("SELECT c.relname IS NULL OR pg_has_role(c.relowner, 'USAGE')"
                                         " FROM (SELECT to_regclass($1) AS oid) t"
                                         " LEFT JOIN pg_class c ON c.oid = t.oid",
                                         PgParams().Text(QString::fromLatin1(table)));
        if (!owned.Ok() || owned.Rows() != 1 || !owned.Bool(0, 0))
            missing << QStringLiteral("表 %1 的所有权").arg(QString::fromLatin1(table));
    }
    return missing;
}

// Runs one step in a transaction of its own.
bool RunStep(const PgConnection& conn, const SchemaStep& step, QString* error)
{
    PgTransaction transaction(conn);
    if (!transaction.Begun()) {
        *error = conn.Error();
        return false;
    }
    for (const char* statement : step.statements) {
        const PgResult result = conn.Exec(statement);
        if (!result.Ok()) {
            *error = result.Error();
            qCWarning(lcTeamStore) << "schema step" << step.version << "failed:" << *error;
            return false;
        }
    }
    // Writing the version inside the step's transaction means the stored version moves only when
    // the whole step commits. For step 1, the table was created earlier in this same transaction.
    const PgResult stamped =
        conn.Exec("UPDATE deskloom_schema SET version = $1", PgParams().Int(step.version));
    if (!stamped.Ok()) {
        *error = stamped.Error();
        return false;
    }
    if (!transaction.Commit()) {
        *error = conn.Error();
        return false;
    }
    return true;
}

// Holds the session's advisory lock of the upgrades while it lives: two
// programs starting together upgrade once.
class UpgradeLock
{
public:
    // pg_advisory_lock blocks until any other session holding the key releases it. m_held is true
    // only if that query succeeded.
    explicit UpgradeLock(const PgConnection& conn)
        : m_conn(conn), m_held(conn.Exec("SELECT pg_advisory_lock($1)", PgParams().Int(kSchemaLock)).Ok())
    {}
    ~UpgradeLock()
    {
        if (m_held)
            m_conn.Exec("SELECT pg_advisory_unlock($1)", PgParams().Int(kSchemaLock));
    }
    UpgradeLock(const UpgradeLock&) = delete;
    UpgradeLock& operator=(const UpgradeLock&) = delete;

    bool Held() const { return m_held; }

private:
    // Only a reference is kept, so the lock must not outlive the connection it was taken on.
    const PgConnection& m_conn;
    bool m_held;
};

} // namespace

std::span<const SchemaStep> TeamSchemaSteps()
{
    return kSteps;
}

SchemaOutcome PrepareSchema(const PgConnection& conn, std::span<const SchemaStep> steps)
{
    SchemaOutcome outcome;
    // With steps {1, 2} the target is 2. With no steps the target is 0, and an empty database is
    // then Ready.
    const int target = steps.empty() ? 0 : steps.back().version;
    QString error;
    outcome.found = StoredVersion(conn, &error);
    // When the version cannot be read, the state stays Failed and found is reported as 0.
    if (outcome.found < 0) {
        outcome.found = 0;
        outcome.message = QStringLiteral("无法读取团队服务器列表的表结构版本：%1").arg(error);
        return outcome;
    }
    outcome.current = outcome.found;
    if (outcome.found > target) {
        outcome.state = SchemaOutcome::State::TooNew;
        outcome.message =
            QStringLiteral("数据库中的表结构是第 %1 版，比本程序认识的第 %2 版新，请升级 Deskloom。")
                .arg(outcome.found)
                .arg(target);
        return outcome;
    }
    if (outcome.found == target) {
        outcome.state = SchemaOutcome::State::Ready;
        return outcome;
    }
    // The rights are checked before the lock, so a role that cannot upgrade never waits on another
    // program's upgrade.
    const QStringList missing = MissingForUpgrade(conn, outcome.found);
    if (!missing.isEmpty()) {
        outcome.state = SchemaOutcome::State::NoRights;
        outcome.message =
            QStringLiteral("数据库中的表结构是第 %1 版，本程序需要第 %2 版，当前角色无法%3，缺少：%4。"
                           "请数据库管理员授予这些权限，或以表的所有者连接一次。")
                .arg(outcome.found)
                .arg(target)
                .arg(outcome.found == 0 ? QStringLiteral("建立表结构") : QStringLiteral("升级表结构"))
                .arg(missing.join(QStringLiteral("、")));
        return outcome;
    }
    UpgradeLock lock(conn);
    // Another program may have upgraded it while this one waited.
    const int locked = lock.Held() ? StoredVersion(conn, &error) : -1;
    if (locked < 0) {
        outcome.state = SchemaOutcome::State::Failed;
        outcome.message =
            QStringLiteral("无法升级团队服务器列表的表结构：%1").arg(lock.Held() ? error : conn.Error());
        return outcome;
    }
    outcome.current = locked;
    if (locked > target) {
        outcome.state = SchemaOutcome::State::TooNew;
        return outcome;
    }
    for (const SchemaStep& step : steps) {
        // Steps at or below the version found are skipped. From version 1 only step 2 runs.
        if (step.version <= outcome.current)
            continue;
        if (!RunStep(conn, step, &error)) {
            outcome.state = SchemaOutcome::State::Failed;
            outcome.message =
                QStringLiteral("升级团队服务器列表的表结构到第 %1 版失败：%2").arg(step.version).arg(error);
            return outcome;
        }
        outcome.current = step.version;
        qCInfo(lcTeamStore) << "schema at version" << step.version;
    }
    // The state follows what this call did: nothing run gives Ready, a start from 0 gives Created,
    // and anything else gives Upgraded. A failed step returns Failed earlier, with current at the
    // last committed step.
    if (locked == outcome.current)
        outcome.state = SchemaOutcome::State::Ready;
    else
        outcome.state = locked == 0 ? SchemaOutcome::State::Created : SchemaOutcome::State::Upgraded;
    return outcome;
}

TeamAccess CheckAccess(const PgConnection& conn)
{
    TeamAccess access;
    // One row with two columns: SELECT on both tables, then INSERT and UPDATE on both. DELETE is
    // not asked for because the program marks rows through del instead of removing them.
    const PgResult rights = conn.Exec("SELECT has_table_privilege('deskloom_groups', 'SELECT')"
                                      " AND has_table_privilege('deskloom_servers', 'SELECT'),"
                                      " has_table_privilege('deskloom_groups', 'INSERT')"
                                      " AND has_table_privilege('deskloom_groups', 'UPDATE')"
                                      " AND has_table_privilege('deskloom_servers', 'INSERT')"
                                      " AND has_table_privilege('deskloom_servers', 'UPDATE')");
    if (!rights.Ok() || rights.Rows() != 1) {
        // When the query fails, both rights stay false and the server's error is shown as what is
        // missing.
        access.missing = rights.Error();
        return access;
    }
    access.canRead = rights.Bool(0, 0);
    // Writing counts only together with reading, so a role with INSERT and UPDATE but no SELECT is
    // reported as lacking SELECT.
    access.canWrite = access.canRead && rights.Bool(0, 1);
    if (!access.canRead)
        access.missing = QStringLiteral("表 deskloom_groups 和 deskloom_servers 的 SELECT 权限");
    else if (!access.canWrite)
        access.missing = QStringLiteral("表 deskloom_groups 和 deskloom_servers 的 INSERT、UPDATE 权限");
    return access;
}

} // namespace teamstore
