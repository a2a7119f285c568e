#pragma once

#include "store/Records.h"

#include <QList>
#include <QStringView>

// Fields of an import line: maximal runs of characters other than space and
// tab. Leading, trailing and repeated separators make no empty fields.
class ImportFieldReader
{
public:
    explicit ImportFieldReader(QStringView line) : m_rest(line) {}

    // The next field as a view into the line; false when there is none left.
    bool Next(QStringView& field);

private:
    QStringView m_rest;
};

// All fields of `line`, as views into it.
QList<QStringView> SplitImportFields(QStringView line);

// Decimal digits after an optional '+' or '-'; a sign alone or an empty
// text is not integer text.
bool IsIntegerText(QStringView text);

// The port a server line's third field gives: its value when it is integer
// text that fits 32 bits, else the default remote-desktop port.
std::int32_t ImportPort(QStringView field);

inline constexpr std::int32_t kDefaultRdpPort = 3389;

// Longest texts an import takes, in UTF-16 code units: the sizes the
// database declares for their columns ([name] NVARCHAR(260); [ip],
// [account] NVARCHAR(100)). A line with a longer name, address or account is
// not imported: a stray giant line must not become a group or server that
// every later start loads. The password column is stored protected, so its
// declared size says nothing about the password; it is bounded by the
// longest password a Windows logon takes (256).
inline constexpr qsizetype kMaxImportNameLength = 260;
inline constexpr qsizetype kMaxImportFieldLength = 100;
inline constexpr qsizetype kMaxImportPasswordLength = 256;

// What the export writes in the password field of a server whose password
// it left out. It is never a password: the import asks for the real one.
inline constexpr char16_t kOmittedPasswordMark[] = u"*";

// Fills name, ip, port, account and password of `server` from a server line
// (name, address, port, account, password). Account and password are taken
// only when all five fields are there; further fields are ignored. False,
// and `server` untouched, when the line has fewer than two fields or a field
// it takes is longer than its column.
bool ParseServerLine(QStringView line, tagServerItem& server);
