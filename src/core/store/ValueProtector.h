#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Where a protected value is stored: its table, row id and column. Forms
// that bind a value to its place refuse it anywhere else.
struct ValueSlot
{
    const char* table = "";
    std::int64_t rowId = 0;
    const char* column = "";
};

// Turns accounts and passwords into the text kept in the database and back.
// Implementations are immutable once made, so any thread may use them.
class IValueProtector
{
public:
    virtual ~IValueProtector() = default;

    virtual bool Protect(QStringView plain, const ValueSlot& slot, QString& stored) const = 0;
    // Fails for a value this form did not produce for this slot; the caller
    // then keeps the value as it is.
    virtual bool Unprotect(QStringView stored, const ValueSlot& slot, QString& plain) const = 0;
};
