/*
 * Keeps this user's credentials for team servers in a SQLite table. Every public call first runs
 * Ready: on first success it opens the file, makes the steps table and applies each entry of
 * kSteps once, recording its number. After that, m_ready skips the work. A failure leaves m_ready
 * false, so the next call tries again. Find and Keep pass both fields through the injected
 * Unprotect and Protect, so only protected text reaches the table.
 */
#include "store/TeamCredentials.h"

#include "store/StoreLog.h"

#include <sqlite3.h>

namespace {

// The steps that bring the table to what this program uses; a step is
// never changed once released, a later one is added instead.
const char* const kSteps[] = {
    "CREATE TABLE team_credentials (source TEXT NOT NULL, server INTEGER NOT NULL, "
    "account TEXT NOT NULL, password TEXT NOT NULL, PRIMARY KEY (source, server))",
};

QString ColumnText(sqlite3_stmt* statement, int column)
{
    // The text is read before the byte count, as SQLite requires. The count is in bytes, so it is
    // halved for UTF-16 units, and a NULL column gives a null QString.
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    return text ? QString::fromUtf16(text, sqlite3_column_bytes16(statement, column) / 2) : QString();
}

} // namespace

TeamCredentials::TeamCredentials(QString databasePath, Protect protect, Unprotect unprotect)
    : m_path(std::move(databasePath)), m_protect(std::move(protect)), m_unprotect(std::move(unprotect))
{}

bool TeamCredentials::Ready()
{
    if (m_ready)
        return true;
    // Failures are only logged at debug level; callers learn of them through the false returns.
    m_db.SetErrorCallback([](std::int32_t, std::int32_t stage, const QString& text, std::uint32_t code,
                             std::uint32_t location) {
        qCDebug(lcStore, "team credentials: SQLite failure: stage %d, code %u, at %u: %s", int(stage),
                unsigned(code), unsigned(location), qUtf8Printable(text));
    });
    if (!m_db.Open(m_path) ||
        !Run(QStringLiteral("CREATE TABLE IF NOT EXISTS deskloom_local_steps (step INTEGER PRIMARY KEY)")))
        return false;
    // Step n runs kSteps[n - 1], so the recorded numbers start at 1.
    for (int step = 1; step <= static_cast<int>(std::size(kSteps)); ++step) {
        if (!TakeStep(step, kSteps[step - 1]))
            return false;
    }
    m_ready = true;
    return true;
}

bool TeamCredentials::TakeStep(int step, const char* sql)
{
    if (!m_db.Begin())
        return false;
    SqlStatement taken;
    bool done = false;
    // A lookup that cannot be prepared counts as not done. The step and its record then run, and
    // any failure rolls the transaction back.
    if (m_db.Prepare(QStringLiteral("SELECT 1 FROM deskloom_local_steps WHERE step = ?"), taken)) {
        sqlite3_bind_int(taken.get(), 1, step);
        done = sqlite3_step(taken.get()) == SQLITE_ROW;
    }
    taken.reset();
    // The step's statement and its record commit together or not at all. A step already taken
    // commits an empty transaction.
    const bool ok =
        done || (Run(QString::fromLatin1(sql)) &&
                 m_db.Execute(QStringLiteral("INSERT INTO deskloom_local_steps (step) VALUES (?)"),
                              {SqlParam::Integer(step)}));
    if (ok && m_db.Commit())
        return true;
    qCWarning(lcStore) << "the team credentials' step" << step << "was not taken";
    // Rollback runs only while the transaction is still open, since a failed Commit may already
    // have ended it.
    if (m_db.InTransaction())
        m_db.Rollback();
    return false;
}

bool TeamCredentials::Run(const QString& sql)
{
    SqlStatement statement;
    // Only SQLITE_DONE counts as success, so a statement that returns a row fails here.
    return m_db.Prepare(sql, statement) && sqlite3_step(statement.get()) == SQLITE_DONE;
}

std::optional<TeamCredentials::Entry> TeamCredentials::Find(const QString& source, std::int64_t server)
{
    if (!Ready())
        return std::nullopt;
    SqlStatement row;
    if (!m_db.Prepare(
            QStringLiteral("SELECT account, password FROM team_credentials WHERE source = ? AND server = ?"),
            row))
        return std::nullopt;
    // The length is given in bytes. SQLITE_TRANSIENT makes SQLite copy the text, so the QString's
    // buffer need not outlive the bind.
    sqlite3_bind_text16(row.get(), 1, source.utf16(), static_cast<int>(source.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_int64(row.get(), 2, server);
    // No row and an error both give nullopt.
    if (sqlite3_step(row.get()) != SQLITE_ROW)
        return std::nullopt;
    Entry entry;
    // If either field fails to open, the whole entry is discarded.
    if (!m_unprotect(ColumnText(row.get(), 0), entry.account) ||
        !m_unprotect(ColumnText(row.get(), 1), entry.password))
        return std::nullopt;
    return entry;
}

bool TeamCredentials::Keep(const QString& source, std::int64_t server, const Entry& entry)
{
    QString account, password;
    // Both fields are protected before the database is touched, so a failure keeps nothing.
    if (!Ready() || !m_protect(entry.account, account) || !m_protect(entry.password, password))
        return false;
    SqlStatement row;
    // (source, server) is the primary key, so an existing entry for that server is replaced.
    if (!m_db.Prepare(
            QStringLiteral("INSERT OR REPLACE INTO team_credentials (source, server, account, password) "
                           "VALUES (?, ?, ?, ?)"),
            row))
        return false;
    const auto text = [&row](int position, const QString& value) {
        sqlite3_bind_text16(row.get(), position, value.utf16(), static_cast<int>(value.size() * 2),
                            SQLITE_TRANSIENT);
    };
    text(1, source);
    sqlite3_bind_int64(row.get(), 2, server);
    text(3, account);
    text(4, password);
    return sqlite3_step(row.get()) == SQLITE_DONE;
}
