/*
 * Wraps one SQLite connection: opening it from a path, running single statements that bind
 * parameters, preparing statements that callers step themselves, and issuing BEGIN, COMMIT and
 * ROLLBACK. Every failure returns false and goes to Report, which hands a stage, a text, a code
 * and a location number to the error callback when one is set. Open must succeed first; the other
 * calls report SQLITE_MISUSE while there is no connection. Connection and SqlStatement hold the
 * SQLite handles, so an early return releases them.
 */
#include "store/SQLiteWrapper.h"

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

// Lets a unique_ptr free a message from sqlite3_exec with sqlite3_free on every path.
struct SqliteFree
{
    void operator()(char* text) const { sqlite3_free(text); }
};

} // namespace

void SQLiteWrapper::Report(std::int32_t stage, const QString& text, std::int32_t code,
                           std::uint32_t location) const
{
    // Without a callback failures stay silent; the level is always kLevelError.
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
    // A second Open keeps the first connection and returns true, even for a different path.
    if (m_connection)
        return true;

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open16(path.utf16(), &raw);
    // Held before the result is checked because sqlite3_open16 can hand back a handle even when it
    // fails, and that handle must still be released.
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        Report(kStageOpen, path, rc, kOpenFailed);
        return false;
    }
    m_connection = std::move(connection);
    // Every change is a small transaction of its own; waiting for the disk on
    // each would make a bulk import crawl.
    sqlite3_exec(m_connection.get(), "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    return true;
}

bool SQLiteWrapper::Execute(const QString& sql, const std::vector<SqlParam>& params)
{
    // isNull, not isEmpty, so an empty but non-null string still reaches prepare.
    if (sql.isNull()) {
        Report(kStageExecutePrepare, {}, kMissingText, kExecuteNoSql);
        return false;
    }
    // Statements without parameters are refused here; CDbHelper steps those through Prepare
    // instead.
    if (params.empty()) {
        Report(kStageExecutePrepare, {}, kNoParameters, kExecuteNoParameters);
        return false;
    }
    if (!m_connection) {
        Report(kStageExecutePrepare, sql, SQLITE_MISUSE, kExecutePrepare);
        return false;
    }

    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare16_v2(m_connection.get(), sql.utf16(), -1, &raw, nullptr);
    SqlStatement statement(raw);
    if (prepared != SQLITE_OK) {
        Report(kStageExecutePrepare, sql, prepared, kExecutePrepare);
        return false;
    }

    // Parameters count from 1; a parameter of another type stays unbound, which SQLite treats as
    // NULL, but still uses up its position.
    int position = 1;
    for (const SqlParam& param : params) {
        if (param.type == SqlParam::kInteger) {
            // Binds 32 bits only.
            sqlite3_bind_int(statement.get(), position, param.integer);
        } else if (param.type == SqlParam::kText) {
            // The explicit byte length keeps a text with an embedded U+0000 whole.
            sqlite3_bind_text16(statement.get(), position, param.text.utf16(),
                                static_cast<int>(param.text.size() * 2), SQLITE_TRANSIENT);
        }
        ++position;
    }

    // Only SQLITE_DONE counts, so a statement that yields a row fails here with SQLITE_ROW.
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_DONE) {
        // The statement is freed before the report, and its own finalize result is not checked.
        statement.reset();
        Report(kStageExecuteStep, sql, stepped, kExecuteStep);
        return false;
    }
    // release hands the handle to sqlite3_finalize, so it is not freed twice.
    const int finalized = sqlite3_finalize(statement.release());
    if (finalized != SQLITE_OK) {
        Report(kStageExecuteFinalize, sql, finalized, kExecuteFinalize);
        return false;
    }
    return true;
}

std::int64_t SQLiteWrapper::LastInsertId()
{
    // 0 without a connection; a value of 0 or less is reported but still returned.
    const std::int64_t id = m_connection ? sqlite3_last_insert_rowid(m_connection.get()) : 0;
    if (id <= 0)
        Report(kStageLastInsertId, {}, 0, kLastInsertId);
    return id;
}

bool SQLiteWrapper::Prepare(const QString& sql, SqlStatement& statement)
{
    // Emptied first, so on failure the caller never keeps an older statement.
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
    return RunTransactionStatement("BEGIN TRANSACTION;", kStageBegin, kBeginMessage, kBegin);
}

bool SQLiteWrapper::Commit()
{
    return RunTransactionStatement("COMMIT TRANSACTION;", kStageCommit, kCommitMessage, kCommit);
}

bool SQLiteWrapper::Rollback()
{
    return RunTransactionStatement("ROLLBACK TRANSACTION;", kStageRollback, kRollbackMessage, kRollback);
}

bool SQLiteWrapper::InTransaction() const
{
    // Autocommit is off while a transaction is open, for example after a COMMIT that failed with
    // SQLITE_BUSY.
    return m_connection && sqlite3_get_autocommit(m_connection.get()) == 0;
}

bool SQLiteWrapper::RunTransactionStatement(const char* sql, std::int32_t stage,
                                            std::uint32_t locationWithMessage,
                                            std::uint32_t locationWithoutMessage)
{
    if (!m_connection) {
        Report(stage, {}, SQLITE_MISUSE, locationWithoutMessage);
        return false;
    }
    char* rawMessage = nullptr;
    const int rc = sqlite3_exec(m_connection.get(), sql, nullptr, nullptr, &rawMessage);
    // Owned at once, so the message is freed whether or not it is reported.
    const std::unique_ptr<char, SqliteFree> message(rawMessage);
    if (rc == SQLITE_OK)
        return true;
    if (message)
        Report(stage, QString::fromUtf8(message.get()), rc, locationWithMessage);
    else
        Report(stage, {}, rc, locationWithoutMessage);
    return false;
}
