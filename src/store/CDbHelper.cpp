/*
 * Stores groups and servers in an SQLite file through SQLiteWrapper, turning rows into
 * tagGroupItem and tagServerItem lists and writing each change as a transaction of its own. Init
 * must run first, because it builds the database path and sets the cipher key; without it Open
 * sees an empty path and fails. CreateTables then opens the file and makes both tables, and later
 * calls reuse that open connection. Every public operation takes m_lock before it touches m_db, so
 * callers share the one connection one at a time. Account and password pass through Protect on
 * write and Unprotect on read, and deletion only sets the del flag.
 */
#include "store/CDbHelper.h"

#include "shell/epool.h"
#include "store/SQLiteWrapper.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// CreateTables runs these; del marks a row as removed while it stays in the table.
const QString kCreateGroupTable = QStringLiteral(
    "CREATE TABLE [GroupItem] ([id] INTEGER PRIMARY KEY, [name] NVARCHAR(260) DEFAULT '', [del] "
    "INTEGER DEFAULT(0) );");
const QString kCreateServerTable = QStringLiteral(
    "CREATE TABLE [ServerItem] ([id] INTEGER PRIMARY KEY, [gid] INTEGER DEFAULT(0), [name] NVARCHAR(260) "
    "DEFAULT "
    "'', [ip] NVARCHAR(100) DEFAULT '', [port] INTEGER DEFAULT(0), [account] NVARCHAR(100) DEFAULT '', "
    "[password] NVARCHAR(100) DEFAULT '', [width] INTEGER DEFAULT(0), [height] INTEGER DEFAULT(0), [config] "
    "INTEGER DEFAULT(0), [flag] INTEGER DEFAULT(0), [del] INTEGER DEFAULT(0) );");

// Both selects return only rows whose del is 0, so a row marked by MarkGroupDeleted or
// MarkServerDeleted no longer appears.
const QString kSelectGroups = QStringLiteral(" SELECT * FROM [GroupItem] WHERE [del] = 0 ");
const QString kInsertGroup = QStringLiteral(" INSERT INTO [GroupItem] ([name]) VALUES (?);");
const QString kUpdateGroupName = QStringLiteral(" UPDATE [GroupItem]SET[name] = ? WHERE[id] = ? ; ");
const QString kMarkGroupDeleted = QStringLiteral(" UPDATE [GroupItem]SET[del] = ? WHERE[id] = ? ; ");

const QString kSelectServers = QStringLiteral(" SELECT * FROM [ServerItem] WHERE [del] = 0 ");
// The placeholder order is the order ServerParams builds; the update uses the same ten and appends
// the id as the eleventh, for its WHERE.
const QString kInsertServer = QStringLiteral(
    " INSERT INTO [ServerItem] ([gid],[name],[ip],[port],[account],[password],[width],[height],"
    "[config],[flag]) VALUES (?,?,?,?,?,?,?,?,?,?);");
const QString kUpdateServerRow =
    QStringLiteral(" UPDATE [ServerItem]SET [gid] = ? ,[name] = ? ,[ip] = ? ,[port] = ? ,[account] = ? "
                   ",[password] = ? ,[width] "
                   "= ? ,[height] = ? ,[config] = ? ,[flag] = ? WHERE[id] = ? ; ");
const QString kMarkServerDeleted = QStringLiteral(" UPDATE [ServerItem]SET[del] = ? WHERE[id] = ? ; ");

// Ids, config and flag travel as 32-bit integers (their low 32 bits).
SqlParam Low32(std::int64_t value)
{
    // The value goes through uint32 so that only its low 32 bits are bound; for example
    // 0x100000005 is bound as 5, and 4294967295 as -1.
    return SqlParam::Integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

std::int32_t IntegerOf(const DbRow& row, const QString& column)
{
    // A column the row lacks reads as 0, and TextOf gives an empty string in the same case.
    const auto it = row.find(column);
    return it == row.end() ? 0 : it->second.integer;
}

QString TextOf(const DbRow& row, const QString& column)
{
    const auto it = row.find(column);
    return it == row.end() ? QString() : it->second.text;
}

// Column names of a statement, read once and shared by all its rows.
std::vector<QString> ColumnNames(sqlite3_stmt* statement)
{
    std::vector<QString> names;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
        // sqlite3_column_name16 gives UTF-16; a null name becomes an empty QString.
        const auto* name = static_cast<const char16_t*>(sqlite3_column_name16(statement, i));
        names.push_back(name ? QString::fromUtf16(name) : QString());
    }
    return names;
}

DbRow ReadRow(sqlite3_stmt* statement, const std::vector<QString>& names)
{
    DbRow row;
    // Only INTEGER and TEXT columns are converted; any other type keeps the DbValue as
    // default-constructed.
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        DbValue value;
        const int type = sqlite3_column_type(statement, i);
        if (type == SQLITE_INTEGER) {
            // sqlite3_column_int keeps only the low 32 bits of a larger stored integer.
            value.integer = sqlite3_column_int(statement, i);
        } else if (type == SQLITE_TEXT) {
            const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement, i));
            // The length is in UTF-16 bytes and is read after the text call, as SQLite requires;
            // "abc" gives 6 bytes, so 3 characters.
            const int bytes = sqlite3_column_bytes16(statement, i);
            value.text = QString(text, bytes / 2);
        }
        // try_emplace keeps the first of two columns with the same name.
        row.try_emplace(names[static_cast<size_t>(i)], std::move(value));
    }
    return row;
}

} // namespace

CDbHelper::CDbHelper() : m_db(std::make_shared<SQLiteWrapper>()), m_worker(std::make_shared<epool::c_epool>())
{}

CDbHelper::~CDbHelper()
{
    if (m_worker->IsRunning())
        m_worker->Stop();
}

void CDbHelper::Init(const QString& executableFolder, const QString& dataFolderName,
                     const QString& databaseFileName, const QString& keyText)
{
    // Nothing is ever posted to it; it lives from here until Close.
    m_worker->Start();
    // Failures show in the results of the operations; nobody reads reports.
    m_db->SetErrorCallback([](std::int32_t, std::int32_t, const QString&, std::uint32_t, std::uint32_t) {});

    m_dataFolderName = dataFolderName;
    m_databaseFileName = databaseFileName;
    const QString folder = executableFolder + QLatin1Char('/') + dataFolderName;
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder); // a failure shows when the database cannot be opened
    m_databasePath = folder + QLatin1Char('/') + databaseFileName;
    m_cipher.SetKey(keyText);
}

bool CDbHelper::CreateTables()
{
    std::lock_guard lock(m_lock);
    // The check runs before Open because Open creates a missing file, after which a new database
    // could no longer be told apart.
    const QFileInfo file(m_databasePath);
    if (m_databasePath.isEmpty() || !file.exists() || file.isDir())
        m_newDatabase = true;
    if (!m_db->Open(m_databasePath))
        return false;

    // Both creates share one transaction; a commit that fails is rolled back so the connection
    // does not stay inside it.
    m_db->Begin();
    for (const QString* sql : {&kCreateGroupTable, &kCreateServerTable}) {
        // Preparing fails when the table exists, which is the normal case.
        SqlStatement statement;
        // The result of the step is not checked.
        if (m_db->Prepare(*sql, statement))
            sqlite3_step(statement.get());
    }
    if (!m_db->Commit() && m_db->InTransaction())
        m_db->Rollback();
    // True once the file is open, whatever happened to the creates.
    return true;
}

bool CDbHelper::Query(const QString& sql, std::vector<DbRow>& rows)
{
    // Cleared before anything can fail, so every failure hands back an empty list.
    rows.clear();
    std::lock_guard lock(m_lock);
    if (!m_db->Open(m_databasePath))
        return false;
    SqlStatement statement;
    if (!m_db->Prepare(sql, statement))
        return false;
    std::vector<QString> names;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        // Names are read once, on the first row; a query without rows never reads them.
        if (names.empty())
            names = ColumnNames(statement.get());
        rows.push_back(ReadRow(statement.get(), names));
    }
    // A read that breaks off (locked, damaged file) is a failure, not a
    // shorter list.
    if (rc != SQLITE_DONE) {
        rows.clear();
        return false;
    }
    return true;
}

bool CDbHelper::RunInTransaction(const QString& sql, const std::vector<SqlParam>& params,
                                 std::int64_t* lastId)
{
    // The caller must hold m_lock.
    if (!m_db->Open(m_databasePath) || !m_db->Begin())
        return false;
    // Execute refuses an empty parameter list, so every statement sent here must bind at least one
    // value.
    if (!m_db->Execute(sql, params)) {
        m_db->Rollback();
        return false;
    }
    if (!m_db->Commit()) {
        // A commit that fails because another process still reads the file
        // leaves the transaction open; every later Begin would fail with it.
        if (m_db->InTransaction())
            m_db->Rollback();
        return false;
    }
    // Read only after a successful commit; the lock the caller holds keeps any other insert
    // through this helper from running in between.
    if (lastId)
        *lastId = m_db->LastInsertId();
    return true;
}

bool CDbHelper::ExecuteInTransaction(const QString& sql, const std::vector<SqlParam>& params)
{
    // An empty list counts as success without touching the database, because Execute would reject
    // it.
    if (params.empty())
        return true;
    std::lock_guard lock(m_lock);
    return RunInTransaction(sql, params, nullptr);
}

std::pair<bool, CDbHelper::GroupList> CDbHelper::SelectGroups()
{
    std::vector<DbRow> rows;
    // On failure Query leaves rows empty, so the result is false with an empty list.
    const bool ok = Query(kSelectGroups, rows);
    GroupList groups;
    groups.reserve(rows.size());
    for (const DbRow& row : rows) {
        tagGroupItem group;
        group.id = IntegerOf(row, QStringLiteral("id"));
        group.name = TextOf(row, QStringLiteral("name"));
        group.del = IntegerOf(row, QStringLiteral("del"));
        groups.push_back(std::move(group));
    }
    return {ok, std::move(groups)};
}

std::int64_t CDbHelper::InsertGroup(const tagGroupItem& group)
{
    std::lock_guard lock(m_lock);
    std::int64_t id = 0;
    // 0 stands for failure, so a caller cannot tell it from an id of 0.
    if (!RunInTransaction(kInsertGroup, {SqlParam::Text(group.name)}, &id))
        return 0;
    return id;
}

bool CDbHelper::UpdateGroupName(const tagGroupItem& group)
{
    // Low32 binds the id's low 32 bits, the same width IntegerOf reads back.
    return ExecuteInTransaction(kUpdateGroupName, {SqlParam::Text(group.name), Low32(group.id)});
}

bool CDbHelper::MarkGroupDeleted(std::int64_t id)
{
    // Sets del to 1; the row itself stays.
    return ExecuteInTransaction(kMarkGroupDeleted, {SqlParam::Integer(1), Low32(id)});
}

std::pair<bool, CDbHelper::ServerList> CDbHelper::SelectServers()
{
    std::vector<DbRow> rows;
    const bool ok = Query(kSelectServers, rows);
    ServerList servers;
    servers.reserve(rows.size());
    for (const DbRow& row : rows) {
        tagServerItem server;
        server.id = IntegerOf(row, QStringLiteral("id"));
        server.gid = IntegerOf(row, QStringLiteral("gid"));
        server.name = TextOf(row, QStringLiteral("name"));
        server.ip = TextOf(row, QStringLiteral("ip"));
        server.port = IntegerOf(row, QStringLiteral("port"));
        server.account = TextOf(row, QStringLiteral("account"));
        server.password = TextOf(row, QStringLiteral("password"));
        server.width = IntegerOf(row, QStringLiteral("width"));
        server.height = IntegerOf(row, QStringLiteral("height"));
        server.config = IntegerOf(row, QStringLiteral("config"));
        server.flag = IntegerOf(row, QStringLiteral("flag"));
        server.del = IntegerOf(row, QStringLiteral("del"));
        // A value that was stored in plain text stays as it is.
        QString plain;
        if (Unprotect(server.account, plain))
            server.account = std::move(plain);
        if (Unprotect(server.password, plain))
            server.password = std::move(plain);
        servers.push_back(std::move(server));
    }
    return {ok, std::move(servers)};
}

bool CDbHelper::ServerParams(const tagServerItem& server, std::vector<SqlParam>& params) const
{
    QString account;
    QString password;
    // When either value cannot be protected, nothing is bound and params is left as it was.
    if (!Protect(server.account, account) || !Protect(server.password, password))
        return false;
    // This order must match the ten placeholders of kInsertServer and the first ten of
    // kUpdateServerRow.
    params = {Low32(server.gid),
              SqlParam::Text(server.name),
              SqlParam::Text(server.ip),
              SqlParam::Integer(server.port),
              SqlParam::Text(std::move(account)),
              SqlParam::Text(std::move(password)),
              SqlParam::Integer(server.width),
              SqlParam::Integer(server.height),
              Low32(server.config),
              Low32(server.flag)};
    return true;
}

std::int64_t CDbHelper::InsertServer(const tagServerItem& server)
{
    std::vector<SqlParam> params;
    // Protection runs before the lock is taken, so the lock covers only the database work.
    if (!ServerParams(server, params))
        return 0;
    std::lock_guard lock(m_lock);
    std::int64_t id = 0;
    if (!RunInTransaction(kInsertServer, params, &id))
        return 0;
    return id;
}

bool CDbHelper::UpdateServerRow(const tagServerItem& server)
{
    std::vector<SqlParam> params;
    if (!ServerParams(server, params))
        return false;
    // The id goes last, for WHERE [id] = ?.
    params.push_back(Low32(server.id));
    return ExecuteInTransaction(kUpdateServerRow, params);
}

bool CDbHelper::MarkServerDeleted(std::int64_t id)
{
    return ExecuteInTransaction(kMarkServerDeleted, {SqlParam::Integer(1), Low32(id)});
}

void CDbHelper::Close()
{
    {
        std::lock_guard lock(m_lock);
        // Closed under the lock so no query holds the connection while it goes; the worker is
        // stopped outside the lock.
        m_db->Close();
    }
    m_worker->Stop();
}

bool CDbHelper::IsWorkerRunning() const
{
    return m_worker->IsRunning();
}
