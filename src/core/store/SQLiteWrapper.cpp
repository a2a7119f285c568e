#include "store/SQLiteWrapper.h"

#include "platform/OwnFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Failure points named in the error reports.
enum Location : std::uint32_t
{
    kOpenNoPath = 74,
    kOpenFailed = 87,
    kExecuteNoSql = 183,
    kExecuteNoParameters = 188,
    kExecutePrepare = 201,
    kExecuteStep = 225,
    kExecuteFinalize = 232,
    kLastInsertId = 242,
    kPrepareNoSql = 327,
    kPrepareFailed = 340,
    kBeginMessage = 406,
    kBegin = 408,
    kCommitMessage = 426,
    kCommit = 428,
    kRollbackMessage = 450,
    kRollback = 452,
};

struct FileId
{
    dev_t device;
    ino_t inode;
};

enum Stage : std::int32_t
{
    kStageOpen = 0,
    kStageExecutePrepare = 1,
    kStageExecuteStep = 2,
    kStageExecuteFinalize = 3,
    kStageLastInsertId = 5,
    kStagePrepare = 6,
    kStageBegin = 7,
    kStageCommit = 8,
    kStageRollback = 9,
};

// Accounts and passwords live in the database, so it is opened only when it
// is the user's own (a database another user made would be theirs to read, a
// journal of theirs would be rolled back into ours) and only its owner may
// read it. SQLite would create a new file with the umask's mode (0644 as a
// rule), so the file is made first; the rollback journal, -wal and -shm
// files take the database file's mode from SQLite. Files of ours left more
// open by an earlier version are narrowed without touching their content.
// Gives the file's identity, to tell that SQLite opened this very file.
std::optional<FileId> PrepareOwnDatabase(const QString& path)
{
    const std::optional<QString> target = platform::OwnLinkTarget(path);
    struct stat info = {};
    const platform::UniqueFd fd = platform::OpenOwnFile(path, O_RDONLY | O_CREAT | O_NONBLOCK, 0600, &info);
    if (!target || !fd.IsValid())
        return std::nullopt;
    // SQLite keeps its other files beside the end of the links.
    const QByteArray database = QFile::encodeName(*target);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QByteArray file = database + suffix;
        struct stat other = {};
        if (::lstat(file.constData(), &other) != 0)
            continue;
        if (!S_ISREG(other.st_mode) || other.st_uid != ::geteuid())
            return std::nullopt;
        if (other.st_mode & 077)
            ::chmod(file.constData(), other.st_mode & 0600);
    }
    if (info.st_mode & 077)
        ::fchmod(fd.Get(), info.st_mode & 0600);
    return FileId{info.st_dev, info.st_ino};
}

bool IsFile(const QString& path, const FileId& id)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_dev == id.device &&
           info.st_ino == id.inode;
}

} // namespace

void SQLiteWrapper::Report(std::int32_t stage, const QString& text, std::int32_t code,
                           std::uint32_t location) const
{
    if (m_errorCallback)
        m_errorCallback(kLevelError, stage, text, static_cast<std::uint32_t>(code), location);
}

bool SQLiteWrapper::Open(const QString& path)
{
    // An empty path would make SQLite open a private temporary database that
    // silently vanishes on close, so it counts as no path at all.
    if (path.isEmpty()) {
        Report(kStageOpen, {}, kMissingText, kOpenNoPath);
        return false;
    }
    if (m_connection)
        return true;

    const std::optional<FileId> own = PrepareOwnDatabase(path);
    if (!own) {
        Report(kStageOpen, path, SQLITE_CANTOPEN, kOpenFailed);
        return false;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open16(path.utf16(), &raw);
    Connection connection(raw);
    // Nobody else can change the folder, but a file swapped in meanwhile is not ours.
    if (rc == SQLITE_OK && !IsFile(path, *own))
        rc = SQLITE_CANTOPEN;
    if (rc != SQLITE_OK) {
        Report(kStageOpen, path, rc, kOpenFailed);
        return false;
    }
    m_connection = std::move(connection);
    m_writeAheadLog = false;
    // Another program briefly holding the file (a backup, a second reader)
    // is waited for rather than failing the change at once.
    sqlite3_busy_timeout(m_connection.get(), m_busyTimeoutMs);
    // Every change is a small transaction of its own. With write-ahead
    // logging (UseWriteAheadLog) NORMAL waits for the disk only at
    // checkpoints, yet a power loss cannot damage the file.
    sqlite3_exec(m_connection.get(), "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    return true;
}

void SQLiteWrapper::Close()
{
    // Back in rollback-journal mode the file at rest is what other readers
    // expect: one file, readable by a user who cannot write beside it (a
    // write-ahead-log file needs its -shm file for every reader).
    m_kept.clear();
    if (m_connection && m_writeAheadLog)
        sqlite3_exec(m_connection.get(), "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);
    m_writeAheadLog = false;
    m_connection.reset();
}

void SQLiteWrapper::SetBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    if (m_connection)
        sqlite3_busy_timeout(m_connection.get(), milliseconds);
}

int SQLiteWrapper::UseWriteAheadLog()
{
    if (!m_connection)
        return SQLITE_MISUSE;
    if (m_writeAheadLog)
        return SQLITE_OK;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_connection.get(), "PRAGMA journal_mode = WAL;", -1, &raw, nullptr);
    const SqlStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW)
        return rc;
    // The pragma answers with the mode in force: a file SQLite cannot write
    // keeps its rollback journal.
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    m_writeAheadLog = mode && std::strcmp(mode, "wal") == 0;
    return m_writeAheadLog ? SQLITE_OK : SQLITE_READONLY;
}

bool SQLiteWrapper::Execute(const QString& sql, const std::vector<SqlParam>& params)
{
    if (sql.isNull()) {
        Report(kStageExecutePrepare, {}, kMissingText, kExecuteNoSql);
        return false;
    }
    if (params.empty()) {
        Report(kStageExecutePrepare, {}, kNoParameters, kExecuteNoParameters);
        return false;
    }
    if (!m_connection) {
        Report(kStageExecutePrepare, sql, SQLITE_MISUSE, kExecutePrepare);
        return false;
    }

    SqlStatement statement;
    const int prepared = TakeStatement(sql, statement);
    if (prepared != SQLITE_OK) {
        Report(kStageExecutePrepare, sql, prepared, kExecutePrepare);
        return false;
    }

    int position = 1;
    for (const SqlParam& param : params) {
        if (param.type == SqlParam::kInteger) {
            sqlite3_bind_int(statement.get(), position, param.integer);
        } else if (param.type == SqlParam::kText) {
            // The explicit byte length keeps a text with an embedded U+0000 whole.
            sqlite3_bind_text16(statement.get(), position, param.text.utf16(),
                                static_cast<int>(param.text.size() * 2), SQLITE_TRANSIENT);
        }
        ++position;
    }

    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_DONE) {
        statement.reset();
        Report(kStageExecuteStep, sql, stepped, kExecuteStep);
        return false;
    }
    // Resetting a kept statement stands for finalising a fresh one: it ends
    // the statement's work, and a failure there is reported the same way.
    const int reset = sqlite3_reset(statement.get());
    if (reset != SQLITE_OK) {
        statement.reset();
        Report(kStageExecuteFinalize, sql, reset, kExecuteFinalize);
        return false;
    }
    KeepStatement(sql, std::move(statement));
    return true;
}

int SQLiteWrapper::TakeStatement(const QString& sql, SqlStatement& statement)
{
    const auto kept =
        std::find_if(m_kept.begin(), m_kept.end(), [&sql](const KeptStatement& k) { return k.sql == sql; });
    if (kept != m_kept.end()) {
        statement = std::move(kept->statement);
        m_kept.erase(kept);
        return SQLITE_OK;
    }
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare16_v3(m_connection.get(), sql.utf16(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    statement.reset(raw);
    return rc;
}

void SQLiteWrapper::KeepStatement(const QString& sql, SqlStatement statement)
{
    // Unbound parameters of the next run are null, as in a fresh statement,
    // and the texts bound this time are freed now.
    sqlite3_clear_bindings(statement.get());
    if (m_kept.size() == kKeptStatements)
        m_kept.erase(m_kept.begin()); // the least recently used
    m_kept.push_back({sql, std::move(statement)});
}

std::int64_t SQLiteWrapper::LastInsertId()
{
    const std::int64_t id = m_connection ? sqlite3_last_insert_rowid(m_connection.get()) : 0;
    if (id <= 0)
        Report(kStageLastInsertId, {}, 0, kLastInsertId);
    return id;
}

bool SQLiteWrapper::Prepare(const QString& sql, SqlStatement& statement)
{
    statement.reset();
    if (sql.isNull()) {
        Report(kStagePrepare, {}, kMissingText, kPrepareNoSql);
        return false;
    }
    if (!m_connection) {
        Report(kStagePrepare, sql, SQLITE_MISUSE, kPrepareFailed);
        return false;
    }
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare16_v2(m_connection.get(), sql.utf16(), -1, &raw, nullptr);
    SqlStatement prepared(raw);
    if (rc != SQLITE_OK) {
        Report(kStagePrepare, sql, rc, kPrepareFailed);
        return false;
    }
    statement = std::move(prepared);
    return true;
}

bool SQLiteWrapper::Begin()
{
    static const QString sql = QStringLiteral("BEGIN TRANSACTION;");
    return RunTransactionStatement(sql, kStageBegin, kBeginMessage, kBegin);
}

bool SQLiteWrapper::Commit()
{
    static const QString sql = QStringLiteral("COMMIT TRANSACTION;");
    return RunTransactionStatement(sql, kStageCommit, kCommitMessage, kCommit);
}

bool SQLiteWrapper::Rollback()
{
    static const QString sql = QStringLiteral("ROLLBACK TRANSACTION;");
    return RunTransactionStatement(sql, kStageRollback, kRollbackMessage, kRollback);
}

bool SQLiteWrapper::InTransaction() const
{
    return m_connection && sqlite3_get_autocommit(m_connection.get()) == 0;
}

bool SQLiteWrapper::RunTransactionStatement(const QString& sql, std::int32_t stage,
                                            std::uint32_t locationWithMessage,
                                            std::uint32_t locationWithoutMessage)
{
    if (!m_connection) {
        Report(stage, {}, SQLITE_MISUSE, locationWithoutMessage);
        return false;
    }
    // Kept prepared like Execute's statements: every change runs all three.
    SqlStatement statement;
    int rc = TakeStatement(sql, statement);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) {
            sqlite3_reset(statement.get());
            KeepStatement(sql, std::move(statement));
            return true;
        }
    }
    // SQLite's message for the failure, taken before the statement goes.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_connection.get()));
    statement.reset();
    if (!message.isEmpty())
        Report(stage, message, rc, locationWithMessage);
    else
        Report(stage, {}, rc, locationWithoutMessage);
    return false;
}
