#pragma once

#include "teamstore/TeamSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// libpq's handles, without its header: only this folder's sources see it.
struct pg_conn;
struct pg_result;

namespace teamstore {

// The values of a statement's $1, $2, …, always sent apart from its text.
class PgParams
{
public:
    PgParams& Text(const QString& value);
    PgParams& Int(std::int64_t value);
    PgParams& Bool(bool value);
    PgParams& Null();

    const std::vector<std::optional<QByteArray>>& Values() const { return m_values; }

private:
    std::vector<std::optional<QByteArray>> m_values;
};

// One statement's result (owns its PGresult).
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);

    // The statement ran (a command, or rows returned).
    bool Ok() const;
    int Rows() const;
    QString Text(int row, int column) const;
    bool IsNull(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    bool Bool(int row, int column) const;
    // A column selected as milliseconds since the epoch.
    QDateTime Time(int row, int column) const;
    // The server's five-character error code, empty when none.
    QByteArray SqlState() const;
    QString Error() const;

private:
    struct Clear
    {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Clear> m_result;
};

// A notification taken from a connection.
struct PgNotification
{
    QByteArray channel;
    QByteArray payload;
    int senderPid = 0;
};

// One connection to a team source (owns its PGconn). Statements go through
// PQexecParams only: a value is never part of a statement's text.
class PgConnection
{
public:
    PgConnection() = default;
    // Connects (blocking, up to the source's timeout per host). Check Ok().
    static PgConnection Open(const TeamSource& source);

    // Connecting without blocking: StartOpen, then wait for Socket() to be
    // readable or writable as the last step says and call ContinueOpen,
    // until Done or Failed. The caller keeps the time.
    enum class OpenStep
    {
        Read,
        Write,
        Done,
        Failed,
    };
    static PgConnection StartOpen(const TeamSource& source);
    // StartOpen could begin (the description was usable, memory was there).
    bool Started() const { return m_conn != nullptr; }
    OpenStep ContinueOpen();

    bool Ok() const;
    // Why the connection failed or a statement could not be sent.
    QString Error() const;
    PgResult Exec(const char* sql, const PgParams& params = {}) const;
    // Commands without values (BEGIN, COMMIT, LISTEN of a fixed channel).
    bool Run(const char* sql) const { return Exec(sql).Ok(); }

    int Socket() const;
    int BackendPid() const;
    // Reads what the server sent; false once the connection is lost.
    bool ConsumeInput();
    std::vector<PgNotification> TakeNotifications();

private:
    struct Finish
    {
        void operator()(pg_conn* conn) const;
    };
    static PgConnection Begin(const TeamSource& source, bool blocking);
    // Keeps libpq's reason and lets the connection go.
    void Failed();

    std::unique_ptr<pg_conn, Finish> m_conn;
    QString m_source; // for the log
    QString m_openError;
};

// BEGIN now, ROLLBACK on leaving the scope unless committed.
class PgTransaction
{
public:
    explicit PgTransaction(const PgConnection& conn);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    bool Begun() const { return m_open; }
    bool Commit();

private:
    const PgConnection& m_conn;
    bool m_open = false;
};

} // namespace teamstore
