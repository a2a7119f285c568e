#pragma once

#include "store/ProtectionMark.h"

class SQLiteWrapper;

// The table that holds the protection mark, added by the database's first
// versioned migration (SQLite's user_version 0 -> 1). Databases that never
// left the shared form do not have it. The caller holds the connection.
namespace protection_table {

// Runs the migrations that are missing; call inside a transaction.
bool Migrate(SQLiteWrapper& db);
// The mark; a database without the table is in the shared form. False when
// the table exists but cannot be read.
bool Read(SQLiteWrapper& db, ProtectionMark& mark);
// Replaces the mark; call inside a transaction, after Migrate.
bool Write(SQLiteWrapper& db, const ProtectionMark& mark);

} // namespace protection_table
