#pragma once

#include <QString>

#include <cstdint>
#include <map>

// One column value of a query row: the integer is set for integer columns,
// the text for text columns; other types leave both empty.
struct DbValue
{
    std::int32_t integer = 0;
    QString text;
};

// A query row by column name; when two columns share a name the first wins.
using DbRow = std::map<QString, DbValue>;
