#include "store/CDbHelper.h"

#include "shell/epool.h"
#include "store/ProtectionTable.h"
#include "store/SealedValueCipher.h"
#include "store/SharedKeyProtector.h"
#include "store/SQLiteWrapper.h"
#include "store/StoreLog.h"

#include <mbedtls/platform_util.h>

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace {

const QString kCreateGroupTable = QStringLiteral(
    "CREATE TABLE [GroupItem] ([id] INTEGER PRIMARY KEY, [name] NVARCHAR(260) DEFAULT '', [del] "
    "INTEGER DEFAULT(0) );");
const QString kCreateServerTable = QStringLiteral(
    "CREATE TABLE [ServerItem] ([id] INTEGER PRIMARY KEY, [gid] INTEGER DEFAULT(0), [name] NVARCHAR(260) "
    "DEFAULT "
    "'', [ip] NVARCHAR(100) DEFAULT '', [port] INTEGER DEFAULT(0), [account] NVARCHAR(100) DEFAULT '', "
    "[password] NVARCHAR(100) DEFAULT '', [width] INTEGER DEFAULT(0), [height] INTEGER DEFAULT(0), [config] "
    "INTEGER DEFAULT(0), [flag] INTEGER DEFAULT(0), [del] INTEGER DEFAULT(0) );");

const QString kSelectGroups = QStringLiteral(" SELECT * FROM [GroupItem] WHERE [del] = 0 ");
const QString kInsertGroup = QStringLiteral(" INSERT INTO [GroupItem] ([name]) VALUES (?);");
const QString kUpdateGroupName = QStringLiteral(" UPDATE [GroupItem]SET[name] = ? WHERE[id] = ? ; ");
const QString kMarkGroupDeleted = QStringLiteral(" UPDATE [GroupItem]SET[del] = ? WHERE[id] = ? ; ");

const QString kSelectServers = QStringLiteral(" SELECT * FROM [ServerItem] WHERE [del] = 0 ");
// Every row, deleted ones included: without a condition SQLite counts the
// table's cells without reading a row.
const QString kCountServers = QStringLiteral(" SELECT count(*) FROM [ServerItem] ");
const QString kInsertServer = QStringLiteral(
    " INSERT INTO [ServerItem] ([gid],[name],[ip],[port],[account],[password],[width],[height],"
    "[config],[flag]) VALUES (?,?,?,?,?,?,?,?,?,?);");
const QString kUpdateServerRow =
    QStringLiteral(" UPDATE [ServerItem]SET [gid] = ? ,[name] = ? ,[ip] = ? ,[port] = ? ,[account] = ? "
                   ",[password] = ? ,[width] "
                   "= ? ,[height] = ? ,[config] = ? ,[flag] = ? WHERE[id] = ? ; ");
const QString kMarkServerDeleted = QStringLiteral(" UPDATE [ServerItem]SET[del] = ? WHERE[id] = ? ; ");
// A new row's sealed account and password, bound to the id it was given.
const QString kSealServerValues =
    QStringLiteral("UPDATE [ServerItem] SET [account] = ?, [password] = ? WHERE [id] = ?;");
// Deleted rows too: their passwords are as real as the others'.
const QString kSelectValues = QStringLiteral("SELECT [id], [account], [password] FROM [ServerItem];");
const QString kUpdateValues =
    QStringLiteral("UPDATE [ServerItem] SET [account] = ?, [password] = ? WHERE [id] = ?;");

const char* const kServerTable = "ServerItem";
const char* const kAccountColumn = "account";
const char* const kPasswordColumn = "password";

void WipeText(QString& text)
{
    if (!text.isEmpty())
        mbedtls_platform_zeroize(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

// Ids, config and flag travel as 32-bit integers (their low 32 bits).
SqlParam Low32(std::int64_t value)
{
    return SqlParam::Integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

std::int32_t IntegerOf(const DbRow& row, const QString& column)
{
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
        const auto* name = static_cast<const char16_t*>(sqlite3_column_name16(statement, i));
        names.push_back(name ? QString::fromUtf16(name) : QString());
    }
    return names;
}

// The first column of that name (as a row map keeps it), -1 when none.
int ColumnIndex(const std::vector<QString>& names, QLatin1String name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// A column read as ReadRow reads it: integers from integer columns, text
// from text columns, empty otherwise (and for a missing column).
std::int32_t IntegerAt(sqlite3_stmt* statement, int column)
{
    if (column < 0 || sqlite3_column_type(statement, column) != SQLITE_INTEGER)
        return 0;
    return sqlite3_column_int(statement, column);
}

// The text of a text column as SQLite holds it, valid until the next step.
QStringView TextViewAt(sqlite3_stmt* statement, int column)
{
    if (column < 0 || sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return {};
    const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement, column));
    const int bytes = sqlite3_column_bytes16(statement, column);
    return QStringView(text, bytes / 2);
}

QString TextAt(sqlite3_stmt* statement, int column)
{
    return TextViewAt(statement, column).toString();
}

DbRow ReadRow(sqlite3_stmt* statement, const std::vector<QString>& names)
{
    DbRow row;
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
        row.try_emplace(names[static_cast<size_t>(i)],
                        DbValue{IntegerAt(statement, i), TextAt(statement, i)});
    return row;
}

// Holds a connection's mutex (none in single-thread builds of SQLite).
class ConnectionMutex
{
public:
    explicit ConnectionMutex(sqlite3* db) : m_mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(m_mutex); }
    ~ConnectionMutex() { sqlite3_mutex_leave(m_mutex); }
    ConnectionMutex(const ConnectionMutex&) = delete;
    ConnectionMutex& operator=(const ConnectionMutex&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

} // namespace

CDbHelper::CDbHelper() : m_db(std::make_shared<SQLiteWrapper>()), m_worker(std::make_shared<epool::c_epool>())
{}

CDbHelper::~CDbHelper()
{
    if (m_worker->IsRunning())
        m_worker->Stop();
}

void CDbHelper::SetProtector(std::shared_ptr<const IValueProtector> protector)
{
    std::lock_guard lock(m_protectorLock);
    m_protector = std::move(protector);
}

std::shared_ptr<const IValueProtector> CDbHelper::Protector() const
{
    std::lock_guard lock(m_protectorLock);
    return m_protector;
}

void CDbHelper::Init(const QString& executableFolder, const QString& dataFolderName,
                     const QString& databaseFileName, const QString& keyText)
{
    // Nothing is ever posted to it; it lives from here until Close.
    m_worker->Start();
    // Failures show in the results of the operations; only a damaged file is
    // told apart, since the user must hear of it differently.
    // The text is a path, SQL with placeholders or SQLite's message, never a value.
    m_db->SetErrorCallback([this](std::int32_t, std::int32_t stage, const QString& text, std::uint32_t code,
                                  std::uint32_t location) {
        qCDebug(lcStore, "SQLite failure: stage %d, code %u, at %u: %s", int(stage), unsigned(code),
                unsigned(location), qUtf8Printable(text));
        NoteResult(static_cast<int>(code));
    });

    m_dataFolderName = dataFolderName;
    m_databaseFileName = databaseFileName;
    const QString folder = executableFolder + QLatin1Char('/') + dataFolderName;
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder); // a failure shows when the database cannot be opened
    m_databasePath = folder + QLatin1Char('/') + databaseFileName;
    m_sharedForm = std::make_shared<SharedKeyProtector>(keyText);
    SetProtector(m_sharedForm);
}

void CDbHelper::NoteResult(int code)
{
    const int primary = code & 0xFF;
    if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && !m_damaged) {
        qCWarning(lcStore) << "the database file is damaged:" << m_databasePath;
        m_damaged = true;
    }
}

void CDbHelper::SetBusyTimeout(int milliseconds)
{
    std::lock_guard lock(m_lock);
    m_db->SetBusyTimeout(milliseconds);
}

bool CDbHelper::CreateTables()
{
    std::lock_guard lock(m_lock);
    const QFileInfo file(m_databasePath);
    // An empty file is a database without tables (SQLite's view too): one
    // left by a start that ended before its first commit.
    if (m_databasePath.isEmpty() || !file.exists() || file.isDir() || (file.isFile() && file.size() == 0))
        m_newDatabase = true;
    if (!m_db->Open(m_databasePath)) {
        qCInfo(lcStore) << "cannot open the database" << m_databasePath;
        return false;
    }
    qCInfo(lcStore) << "opened the database" << m_databasePath << (m_newDatabase ? "(new)" : "");

    m_db->Begin();
    for (const QString* sql : {&kCreateGroupTable, &kCreateServerTable}) {
        // Preparing fails when the table exists, which is the normal case.
        SqlStatement statement;
        if (m_db->Prepare(*sql, statement))
            sqlite3_step(statement.get());
    }
    if (!m_db->Commit() && m_db->InTransaction())
        m_db->Rollback();
    return true;
}

bool CDbHelper::ForEachRow(const QString& sql, const RowVisitor& visit)
{
    std::lock_guard lock(m_lock);
    if (!m_db->Open(m_databasePath))
        return false;
    SqlStatement statement;
    if (!m_db->Prepare(sql, statement))
        return false;
    std::vector<QString> names;
    int rc = SQLITE_ROW;
    {
        // SQLite locks the connection's own mutex in every call that reads a
        // column; held here, each of those is a cheap re-entry instead.
        const ConnectionMutex held(sqlite3_db_handle(statement.get()));
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (names.empty())
                names = ColumnNames(statement.get());
            visit(statement.get(), names);
        }
    }
    // A read that breaks off (locked, damaged file) is a failure, not a
    // shorter list.
    NoteResult(rc);
    return rc == SQLITE_DONE;
}

bool CDbHelper::Query(const QString& sql, std::vector<DbRow>& rows)
{
    rows.clear();
    const bool ok = ForEachRow(sql, [&rows](sqlite3_stmt* statement, const std::vector<QString>& names) {
        rows.push_back(ReadRow(statement, names));
    });
    if (!ok)
        rows.clear();
    return ok;
}

bool CDbHelper::RunInTransaction(const QString& sql, const std::vector<SqlParam>& params,
                                 std::int64_t* lastId)
{
    return RunInTransaction([&] { return m_db->Execute(sql, params); }, lastId);
}

bool CDbHelper::RunInTransaction(const std::function<bool()>& body, std::int64_t* lastId)
{
    // A damaged file is kept exactly as it is.
    if (m_damaged || !m_db->Open(m_databasePath))
        return false;
    const int logged = m_db->UseWriteAheadLog();
    NoteResult(logged);
    // A file another program holds would keep us waiting once more for the
    // same lock; a read-only one fails below with its own report.
    if (m_damaged || logged == SQLITE_BUSY || logged == SQLITE_LOCKED || !m_db->Begin())
        return false;
    if (!body()) {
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
    if (lastId)
        *lastId = m_db->LastInsertId();
    return true;
}

bool CDbHelper::ExecuteInTransaction(const QString& sql, const std::vector<SqlParam>& params)
{
    if (params.empty())
        return true;
    std::lock_guard lock(m_lock);
    return RunInTransaction(sql, params, nullptr);
}

std::pair<bool, CDbHelper::GroupList> CDbHelper::SelectGroups()
{
    std::vector<DbRow> rows;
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

std::int64_t CDbHelper::InsertGroup(const tagGroupItem& group, WriteFailure* failure)
{
    std::lock_guard lock(m_lock);
    std::int64_t id = 0;
    const bool stored = RunInTransaction(kInsertGroup, {SqlParam::Text(group.name)}, &id) && id > 0;
    if (failure)
        *failure = stored ? WriteFailure::None : WriteFailure::Database;
    return stored ? id : 0;
}

bool CDbHelper::UpdateGroupName(const tagGroupItem& group)
{
    return ExecuteInTransaction(kUpdateGroupName, {SqlParam::Text(group.name), Low32(group.id)});
}

bool CDbHelper::MarkGroupDeleted(std::int64_t id)
{
    return ExecuteInTransaction(kMarkGroupDeleted, {SqlParam::Integer(1), Low32(id)});
}

std::pair<bool, CDbHelper::ServerList> CDbHelper::SelectServers()
{
    // Read straight from the statement: the server list can hold tens of
    // thousands of rows, and a name-keyed map per row costs more than the
    // rest of the start-up's tree loading together.
    enum Column
    {
        Id,
        Gid,
        Name,
        Ip,
        Port,
        Account,
        Password,
        Width,
        Height,
        Config,
        Flag,
        Del,
        Count
    };
    static const char* const kNames[Count] = {"id",       "gid",   "name",   "ip",     "port", "account",
                                              "password", "width", "height", "config", "flag", "del"};
    int at[Count];
    bool located = false;
    ServerList servers;
    const auto protector = Protector();
    // Room for every row at once: growing the list row by row would copy
    // the records again and again into fresh memory.
    ForEachRow(kCountServers, [&servers](sqlite3_stmt* st, const std::vector<QString>&) {
        servers.reserve(static_cast<size_t>(std::max(0, sqlite3_column_int(st, 0))));
    });
    const bool ok = ForEachRow(kSelectServers, [&](sqlite3_stmt* st, const std::vector<QString>& names) {
        if (!located) {
            for (int c = 0; c < Count; ++c)
                at[c] = ColumnIndex(names, QLatin1String(kNames[c]));
            located = true;
        }
        tagServerItem server;
        server.id = IntegerAt(st, at[Id]);
        server.gid = IntegerAt(st, at[Gid]);
        server.name = TextAt(st, at[Name]);
        server.ip = TextAt(st, at[Ip]);
        server.port = IntegerAt(st, at[Port]);
        server.account = PlainAt(*protector, st, at[Account], {kServerTable, server.id, kAccountColumn});
        server.password = PlainAt(*protector, st, at[Password], {kServerTable, server.id, kPasswordColumn});
        server.width = IntegerAt(st, at[Width]);
        server.height = IntegerAt(st, at[Height]);
        server.config = IntegerAt(st, at[Config]);
        server.flag = IntegerAt(st, at[Flag]);
        server.del = IntegerAt(st, at[Del]);
        servers.push_back(std::move(server));
    });
    if (!ok)
        servers.clear();
    return {ok, std::move(servers)};
}

QString CDbHelper::PlainAt(const IValueProtector& protector, sqlite3_stmt* statement, int column,
                           const ValueSlot& slot) const
{
    // Unprotected straight from the row's text; a value that was stored in
    // plain text stays as it is.
    const QStringView stored = TextViewAt(statement, column);
    QString plain;
    if (Unprotect(protector, stored, slot, plain))
        return plain;
    return stored.toString();
}

bool CDbHelper::Unprotect(const IValueProtector& protector, QStringView stored, const ValueSlot& slot,
                          QString& plain) const
{
    if (protector.Unprotect(stored, slot, plain))
        return true;
    // Other programs (the Windows version among them) write the shared form
    // into any database.
    return &protector != m_sharedForm.get() && m_sharedForm->Unprotect(stored, slot, plain);
}

bool CDbHelper::Protect(const IValueProtector& protector, const QString& plain, const ValueSlot& slot,
                        QString& stored)
{
    // Sealing it once more would lose it for good; as it is, the right key
    // still opens it.
    if (SealedValueCipher::IsSealed(plain)) {
        stored = plain;
        return true;
    }
    return protector.Protect(plain, slot, stored);
}

bool CDbHelper::ServerParams(const IValueProtector& protector, const tagServerItem& server,
                             std::int64_t rowId, std::vector<SqlParam>& params)
{
    QString account;
    QString password;
    if (!Protect(protector, server.account, {kServerTable, rowId, kAccountColumn}, account) ||
        !Protect(protector, server.password, {kServerTable, rowId, kPasswordColumn}, password))
        return false;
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

std::int64_t CDbHelper::InsertServer(const tagServerItem& server, WriteFailure* failure)
{
    const auto protector = Protector();
    // Values the form cannot carry are refused before the database is
    // touched.
    std::vector<SqlParam> params;
    if (!ServerParams(*protector, server, 0, params)) {
        if (failure)
            *failure = WriteFailure::Refused;
        return 0;
    }
    std::lock_guard lock(m_lock);
    std::int64_t id = 0;
    bool stored = false;
    if (protector == m_sharedForm) {
        // The shared form does not depend on the row: one statement.
        stored = RunInTransaction(kInsertServer, params, &id) && id > 0;
    } else {
        // A sealed value is bound to its row's id, known once the row is
        // written. Writing first also makes the transaction wait for another
        // program's lock like any other write (a read first would be refused
        // at once when it turns into a write).
        stored = RunInTransaction(
                     [&] {
                         if (!m_db->Execute(kInsertServer, params))
                             return false;
                         const std::int64_t rowId = m_db->LastInsertId();
                         QString account;
                         QString password;
                         return rowId > 0 &&
                                Protect(*protector, server.account, {kServerTable, rowId, kAccountColumn},
                                        account) &&
                                Protect(*protector, server.password, {kServerTable, rowId, kPasswordColumn},
                                        password) &&
                                m_db->Execute(kSealServerValues, {SqlParam::Text(std::move(account)),
                                                                  SqlParam::Text(std::move(password)),
                                                                  SqlParam::Integer(rowId)});
                     },
                     &id) &&
                 id > 0;
    }
    if (failure)
        *failure = stored ? WriteFailure::None : WriteFailure::Database;
    return stored ? id : 0;
}

bool CDbHelper::UpdateServerRow(const tagServerItem& server)
{
    // Protected under the lock, so that a switch of the protection cannot
    // come between protecting and writing.
    std::lock_guard lock(m_lock);
    return RunInTransaction(
        [&] {
            std::vector<SqlParam> params;
            if (!ServerParams(*Protector(), server, server.id, params))
                return false;
            params.push_back(Low32(server.id));
            return m_db->Execute(kUpdateServerRow, params);
        },
        nullptr);
}

bool CDbHelper::ReadProtectionMark(ProtectionMark& mark)
{
    std::lock_guard lock(m_lock);
    return m_db->Open(m_databasePath) && protection_table::Read(*m_db, mark);
}

bool CDbHelper::SwitchProtection(std::shared_ptr<const IValueProtector> to, const ProtectionMark& mark)
{
    std::lock_guard lock(m_lock);
    const auto from = Protector();
    const bool switched = RunInTransaction(
        [&] {
            return protection_table::Migrate(*m_db) && ReprotectAll(*from, *to) &&
                   protection_table::Write(*m_db, mark);
        },
        nullptr);
    if (switched)
        SetProtector(std::move(to));
    return switched;
}

bool CDbHelper::ReprotectAll(const IValueProtector& from, const IValueProtector& to)
{
    struct Row
    {
        std::int64_t id;
        QString account;
        QString password;
    };
    std::vector<Row> rows;
    {
        SqlStatement statement;
        if (!m_db->Prepare(kSelectValues, statement))
            return false;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(statement.get(), 0), TextAt(statement.get(), 1),
                            TextAt(statement.get(), 2)});
        if (rc != SQLITE_DONE)
            return false;
    }
    // An empty value stays empty (the forms cannot carry one); a value that
    // opens in neither form is plain text, which loading shows as it is.
    const auto reprotect = [&](QString& value, const ValueSlot& slot) {
        if (value.isEmpty())
            return true;
        QString plain;
        if (!Unprotect(from, value, slot, plain)) {
            if (SealedValueCipher::IsSealed(value))
                return false;
            plain = value;
        }
        const bool ok = to.Protect(plain, slot, value);
        WipeText(plain);
        return ok;
    };
    for (Row& row : rows) {
        if (!reprotect(row.account, {kServerTable, row.id, kAccountColumn}) ||
            !reprotect(row.password, {kServerTable, row.id, kPasswordColumn}))
            return false;
        if (!m_db->Execute(kUpdateValues,
                           {SqlParam::Text(row.account), SqlParam::Text(row.password), Low32(row.id)}))
            return false;
    }
    return true;
}

bool CDbHelper::MarkServerDeleted(std::int64_t id)
{
    return ExecuteInTransaction(kMarkServerDeleted, {SqlParam::Integer(1), Low32(id)});
}

void CDbHelper::Close()
{
    {
        std::lock_guard lock(m_lock);
        m_db->Close();
    }
    m_worker->Stop();
}

bool CDbHelper::IsWorkerRunning() const
{
    return m_worker->IsRunning();
}
