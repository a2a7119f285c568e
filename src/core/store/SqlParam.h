#pragma once

#include <QString>

#include <cstdint>

// One value bound to a `?` of a statement. Parameters bind in list order:
// the first one to the first `?`.
struct SqlParam
{
    static constexpr std::int32_t kInteger = 1; // SQLITE_INTEGER
    static constexpr std::int32_t kText = 3;    // SQLITE_TEXT
    static constexpr std::int32_t kNull = 5;    // SQLITE_NULL

    std::int32_t type = kNull;
    std::int32_t integer = 0;
    QString text;

    static SqlParam Integer(std::int32_t value) { return {kInteger, value, {}}; }
    static SqlParam Text(QString value) { return {kText, 0, std::move(value)}; }
};
