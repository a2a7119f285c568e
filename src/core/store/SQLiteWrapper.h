#pragma once

#include "store/SqlParam.h"
#include "store/SqlStatement.h"

#include <QString>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One SQLite connection, opened on first use. Runs parameterised statements
// and transactions and reports every failure through one error callback
// (level, stage, text, code, location); the numbers identify the failure
// point for whoever reads the report. Not thread-safe: the owner serialises.
class SQLiteWrapper
{
public:
    using ErrorCallback = std::function<void(std::int32_t level, std::int32_t stage, const QString& text,
                                             std::uint32_t code, std::uint32_t location)>;

    static constexpr std::int32_t kLevelError = 4;
    static constexpr std::int32_t kMissingText = -999;
    static constexpr std::int32_t kNoParameters = -998;
    // How long a statement waits for another process's lock before it fails.
    static constexpr int kDefaultBusyTimeoutMs = 3000;

    SQLiteWrapper() = default;
    ~SQLiteWrapper() { Close(); }
    SQLiteWrapper(const SQLiteWrapper&) = delete;
    SQLiteWrapper& operator=(const SQLiteWrapper&) = delete;

    void SetErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // Opens `path` unless a connection is already open (the path is then not
    // compared). A failed open keeps no handle, so the next call retries. A
    // new file is made readable by its owner only before SQLite writes into
    // it, and an existing one of ours is narrowed to that; SQLite gives its
    // journal, -wal and -shm files the same mode.
    bool Open(const QString& path);
    bool IsOpen() const { return m_connection != nullptr; }
    // Leaves the file in rollback-journal mode (when this connection switched
    // it to write-ahead logging) and closes the connection; the next Open
    // opens it again.
    void Close();
    // Applies to the open connection and to later ones.
    void SetBusyTimeout(int milliseconds);

    // Switches the file to write-ahead logging before the first change of
    // this connection: commits wait for the disk only at checkpoints, and a
    // power loss keeps every committed transaction. SQLite's own code on
    // failure: the file stays in its mode (read-only, damaged) or, for
    // SQLITE_BUSY, another process holds it beyond the busy timeout.
    int UseWriteAheadLog();

    // Prepares, binds and steps one statement to completion. The prepared
    // statement is kept for the next call with the same text (the last few
    // texts only), so a statement run thousands of times in a row is parsed
    // once; a statement that fails is dropped.
    bool Execute(const QString& sql, const std::vector<SqlParam>& params);
    // Row id of the last successful insert on this connection.
    std::int64_t LastInsertId();
    // Hands out a statement for the caller to step and read.
    bool Prepare(const QString& sql, SqlStatement& statement);

    bool Begin();
    bool Commit();
    bool Rollback();
    // True while a transaction is open on the connection.
    bool InTransaction() const;

private:
    struct ConnectionCloser
    {
        // The _v2 form never leaves the handle open behind a forgotten statement.
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

    struct KeptStatement
    {
        QString sql;
        SqlStatement statement;
    };
    // How many prepared statements are kept: the store runs about a dozen.
    static constexpr std::size_t kKeptStatements = 12;

    // The kept statement for `sql` (taken out of the list), or a new one.
    int TakeStatement(const QString& sql, SqlStatement& statement);
    void KeepStatement(const QString& sql, SqlStatement statement);
    bool RunTransactionStatement(const QString& sql, std::int32_t stage, std::uint32_t locationWithMessage,
                                 std::uint32_t locationWithoutMessage);
    void Report(std::int32_t stage, const QString& text, std::int32_t code, std::uint32_t location) const;

    // Declared first so that it outlives the connection, which is closed first.
    ErrorCallback m_errorCallback;
    Connection m_connection;
    // Declared after the connection: its statements are finalised first.
    std::vector<KeptStatement> m_kept;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    bool m_writeAheadLog = false;
};
