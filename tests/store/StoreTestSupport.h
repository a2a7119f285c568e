/*
 * Lets store tests inspect a database file directly through SQLite, beside the helper under test.
 * Also provides the key the tests use and a builder for a fully filled server record.
 */
#pragma once

#include "store/Records.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <memory>

namespace storetest {

inline const QString kDefaultKey = QString::fromUtf16(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");

// A direct connection for looking at what the helper wrote.
struct RawCloser
{
    // sqlite3_close_v2 accepts a null handle, so an empty RawDb can be destroyed.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using RawDb = std::unique_ptr<sqlite3, RawCloser>;

inline RawDb OpenRaw(const QString& path)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is not created. On failure SQLite may still hand
    // back a handle, which RawDb then closes.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    return RawDb(db);
}

// First column of the first row as text; empty when there is none.
inline QString QueryText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    QString result;
    // A failed prepare or an empty result leaves the text empty, and finalize runs either way.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return result;
}

inline int QueryInt(sqlite3* db, const char* sql)
{
    // Empty or non-numeric text gives 0, so 0 cannot tell a missing row from a stored zero.
    return QueryText(db, sql).toInt();
}

inline tagServerItem MakeServer(std::int64_t gid, const QString& name, const QString& password)
{
    tagServerItem server;
    server.gid = gid;
    server.name = name;
    server.ip = QStringLiteral("10.0.0.1");
    server.port = 3389;
    server.account = QStringLiteral("administrator");
    server.password = password;
    server.width = 1024;
    server.height = 768;
    server.config = 0x70;
    return server;
}

} // namespace storetest
