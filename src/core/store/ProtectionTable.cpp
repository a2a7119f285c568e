/*
 * Keeps the protection mark in a one-row table (row id 1) that a migration adds, with SQLite's
 * user_version telling whether the migration has run. Migrate creates the table and raises the
 * version only while the version is below kVersion. Read takes a missing table or a missing row as
 * the default shared-key mark. Write replaces row 1, with each source stored by name.
 */
#include "store/ProtectionTable.h"

#include "store/SQLiteWrapper.h"

#include <sqlite3.h>

#include <array>

namespace protection_table {

namespace {

// The user_version this migration reaches; databases already at it or above are left untouched.
constexpr int kVersion = 1;

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE [Protection] ([id] INTEGER PRIMARY KEY, [source] TEXT NOT NULL, [kdf] TEXT DEFAULT '', "
    "[salt] TEXT DEFAULT '', [check] TEXT DEFAULT '');");
const QString kSelect =
    QStringLiteral("SELECT [source], [kdf], [salt], [check] FROM [Protection] WHERE [id] = 1;");
const QString kReplace = QStringLiteral(
    "INSERT OR REPLACE INTO [Protection] ([id], [source], [kdf], [salt], [check]) VALUES (1, ?, ?, ?, ?);");

// Indexed by the value of ProtectionMark::Source, so the order must follow the enum: SharedKey 0
// is "shared", Keyring 1, MasterPassword 2.
constexpr std::array<const char*, 3> kSourceNames = {"shared", "keyring", "master-password"};

// Prepares and steps once; true only when that first step gives `expected` (SQLITE_ROW for a
// query, SQLITE_DONE for a statement).
bool Step(SQLiteWrapper& db, const QString& sql, int expected)
{
    SqlStatement statement;
    return db.Prepare(sql, statement) && sqlite3_step(statement.get()) == expected;
}

// -1 on failure, so that Migrate can tell an unreadable version from a plain version 0.
int UserVersion(SQLiteWrapper& db)
{
    SqlStatement statement;
    if (!db.Prepare(QStringLiteral("PRAGMA user_version;"), statement) ||
        sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

bool HasTable(SQLiteWrapper& db)
{
    return Step(db,
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Protection';"),
                SQLITE_ROW);
}

QString TextAt(sqlite3_stmt* statement, int column)
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    // A NULL column gives a null QString.
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

bool Migrate(SQLiteWrapper& db)
{
    const int version = UserVersion(db);
    if (version < 0)
        return false;
    if (version >= kVersion)
        return true;
    return Step(db, kCreateTable, SQLITE_DONE) &&
           Step(db, QStringLiteral("PRAGMA user_version = %1;").arg(kVersion), SQLITE_DONE);
}

bool Read(SQLiteWrapper& db, ProtectionMark& mark)
{
    // Reset first, so a true return without a row leaves the shared-key default.
    mark = ProtectionMark();
    if (!HasTable(db))
        return true;
    SqlStatement statement;
    if (!db.Prepare(kSelect, statement))
        return false;
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return true;
    if (rc != SQLITE_ROW)
        return false;
    const QString source = TextAt(statement.get(), 0);
    bool known = false;
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
        if (source == QLatin1StringView(kSourceNames[i])) {
            // For example, "keyring" matches at i = 1, giving Source::Keyring.
            mark.source = static_cast<ProtectionMark::Source>(i);
            known = true;
        }
    }
    // A source written by a later version: better to open nothing than to
    // take its values for the shared form.
    if (!known)
        return false;
    mark.kdf = TextAt(statement.get(), 1);
    mark.salt = TextAt(statement.get(), 2);
    mark.check = TextAt(statement.get(), 3);
    return true;
}

bool Write(SQLiteWrapper& db, const ProtectionMark& mark)
{
    // The enum value picks the name, so MasterPassword (2) is written as "master-password".
    const auto source = QString::fromLatin1(kSourceNames[static_cast<std::size_t>(mark.source)]);
    return db.Execute(kReplace, {SqlParam::Text(source), SqlParam::Text(mark.kdf), SqlParam::Text(mark.salt),
                                 SqlParam::Text(mark.check)});
}

} // namespace protection_table
