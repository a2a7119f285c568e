/*
 * Wraps libpq. PgParams collects parameters as UTF-8 text or null. PgConnection opens a connection
 * either blocking or step by step, runs parameterised statements and drains notifications.
 * PgResult owns one result and reads its fields from their text form, and PgTransaction sends
 * BEGIN and rolls back in its destructor unless committed. An unusable connection is kept as a
 * null handle with its reason in m_openError, so every method checks the handle first.
 */
#include "teamstore/PgConnection.h"

#include "teamstore/TeamStoreLog.h"

#include <libpq-fe.h>

namespace teamstore {

PgParams& PgParams::Text(const QString& value)
{
    m_values.emplace_back(value.toUtf8());
    return *this;
}

PgParams& PgParams::Int(std::int64_t value)
{
    // Integers go out as decimal text, and the server infers the type.
    m_values.emplace_back(QByteArray::number(static_cast<qlonglong>(value)));
    return *this;
}

PgParams& PgParams::Bool(bool value)
{
    m_values.emplace_back(QByteArray(value ? "true" : "false"));
    return *this;
}

PgParams& PgParams::Null()
{
    // The empty entry becomes a null pointer in Exec, which libpq sends as SQL NULL.
    m_values.emplace_back(std::nullopt);
    return *this;
}

void PgResult::Clear::operator()(pg_result* result) const
{
    PQclear(result);
}

PgResult::PgResult(pg_result* result) : m_result(result) {}

bool PgResult::Ok() const
{
    // A missing result counts as failure. Only the command and tuples statuses count as success,
    // so an empty query or a copy status is false.
    if (!m_result)
        return false;
    const ExecStatusType status = PQresultStatus(m_result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int PgResult::Rows() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

QString PgResult::Text(int row, int column) const
{
    // libpq returns an empty string for SQL NULL, so NULL reads as empty text; IsNull tells the
    // two apart.
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column),
                             PQgetlength(m_result.get(), row, column));
}

bool PgResult::IsNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column) != 0;
}

std::int64_t PgResult::Int(int row, int column) const
{
    // Non-numeric text parses as 0.
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong();
}

bool PgResult::Bool(int row, int column) const
{
    // Booleans come back as 't' or 'f'. NULL's empty string reads as false.
    return PQgetvalue(m_result.get(), row, column)[0] == 't';
}

QDateTime PgResult::Time(int row, int column) const
{
    // The column holds milliseconds since the epoch. NULL gives an invalid QDateTime.
    return IsNull(row, column) ? QDateTime() : QDateTime::fromMSecsSinceEpoch(Int(row, column));
}

QByteArray PgResult::SqlState() const
{
    if (!m_result)
        return {};
    const char* state = PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE);
    return state ? QByteArray(state) : QByteArray();
}

QString PgResult::Error() const
{
    return m_result ? QString::fromUtf8(PQresultErrorMessage(m_result.get())).trimmed() : QString();
}

void PgConnection::Finish::operator()(pg_conn* conn) const
{
    PQfinish(conn);
}

namespace {

void LogNotice(void*, const char* message)
{
    qCDebug(lcTeamStore) << "server:" << QString::fromUtf8(message).trimmed();
}

} // namespace

PgConnection PgConnection::Begin(const TeamSource& source, bool blocking)
{
    PgConnection connection;
    connection.m_source = DescribeSource(source);
    // ConnectionParams writes its reason into m_openError. An empty list means no connection is
    // tried.
    const auto params = ConnectionParams(source, &connection.m_openError);
    if (params.empty())
        return connection;
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : params) {
        // The pointers borrow from params, which outlives the connect call.
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    // libpq expects both arrays to end in null. The last argument, 0, keeps dbname from being read
    // as a connection string.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    connection.m_conn.reset(blocking ? PQconnectdbParams(keywords.data(), values.data(), 0)
                                     : PQconnectStartParams(keywords.data(), values.data(), 0));
    if (!connection.m_conn) {
        connection.m_openError = QStringLiteral("out of memory");
        return connection;
    }
    // The server's notices (a connection ended by an administrator, …) go
    // to the log, not to stderr.
    PQsetNoticeProcessor(connection.m_conn.get(), LogNotice, nullptr);
    // A connection that cannot start fails at once, in either mode, and is released here.
    if (PQstatus(connection.m_conn.get()) == CONNECTION_BAD)
        connection.Failed();
    return connection;
}

void PgConnection::Failed()
{
    // The message is copied before reset(), because it lives inside the connection being freed.
    m_openError = QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed();
    qCInfo(lcTeamStore) << "connection to" << m_source << "failed:" << m_openError;
    m_conn.reset();
}

PgConnection PgConnection::Open(const TeamSource& source)
{
    return Begin(source, true);
}

PgConnection PgConnection::StartOpen(const TeamSource& source)
{
    return Begin(source, false);
}

// After StartOpen, the caller waits on Socket() for reading or writing as returned, then calls
// again until Done or Failed.
PgConnection::OpenStep PgConnection::ContinueOpen()
{
    if (!m_conn)
        return OpenStep::Failed;
    switch (PQconnectPoll(m_conn.get())) {
    case PGRES_POLLING_READING:
        return OpenStep::Read;
    case PGRES_POLLING_WRITING:
        return OpenStep::Write;
    case PGRES_POLLING_OK:
        return OpenStep::Done;
    default:
        // Any other poll result, including failure, releases the handle and keeps the message.
        Failed();
        return OpenStep::Failed;
    }
}

bool PgConnection::Ok() const
{
    return m_conn && PQstatus(m_conn.get()) == CONNECTION_OK;
}

QString PgConnection::Error() const
{
    if (!m_conn)
        return m_openError;
    return QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed();
}

PgResult PgConnection::Exec(const char* sql, const PgParams& params) const
{
    if (!m_conn)
        return PgResult();
    std::vector<const char*> values;
    values.reserve(params.Values().size());
    for (const auto& value : params.Values())
        values.push_back(value ? value->constData() : nullptr);
    // Text parameters, types inferred by the server, text results.
    return PgResult(PQexecParams(m_conn.get(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0));
}

int PgConnection::Socket() const
{
    // -1 means there is no connection.
    return m_conn ? PQsocket(m_conn.get()) : -1;
}

int PgConnection::BackendPid() const
{
    return m_conn ? PQbackendPID(m_conn.get()) : 0;
}

bool PgConnection::ConsumeInput()
{
    // A dropped connection also returns false, even when the read succeeded.
    return m_conn && PQconsumeInput(m_conn.get()) == 1 && PQstatus(m_conn.get()) == CONNECTION_OK;
}

std::vector<PgNotification> PgConnection::TakeNotifications()
{
    std::vector<PgNotification> taken;
    if (!m_conn)
        return taken;
    // Each queued notification is returned once. It is copied into QByteArrays before libpq's
    // memory is freed.
    while (PGnotify* notify = PQnotifies(m_conn.get())) {
        taken.push_back({QByteArray(notify->relname), QByteArray(notify->extra), notify->be_pid});
        PQfreemem(notify);
    }
    return taken;
}

// m_open follows whether BEGIN succeeded.
PgTransaction::PgTransaction(const PgConnection& conn) : m_conn(conn), m_open(conn.Run("BEGIN")) {}

PgTransaction::~PgTransaction()
{
    // A transaction that was neither committed nor failed to begin is rolled back here.
    if (m_open)
        m_conn.Run("ROLLBACK");
}

bool PgTransaction::Commit()
{
    if (!m_open)
        return false;
    // m_open is cleared before COMMIT, so the destructor never rolls back after a COMMIT attempt,
    // even a failed one.
    m_open = false;
    return m_conn.Run("COMMIT");
}

} // namespace teamstore
