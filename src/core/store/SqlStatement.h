#pragma once

#include <sqlite3.h>

#include <memory>

// A prepared statement that is finalised when it goes out of scope. Code that
// needs the result of finalising releases it and calls sqlite3_finalize.
struct SqlStatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqlStatement = std::unique_ptr<sqlite3_stmt, SqlStatementFinalizer>;
