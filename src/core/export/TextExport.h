#pragma once

#include "import/ImportParser.h"
#include "store/Records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One group with its servers, in the order the tree shows them.
struct ExportGroupEntry
{
    tagGroupItem group;
    QList<tagServerItem> servers;
};

enum class PasswordChoice
{
    Include,
    LeaveOut,
};

// The field of a server line that kept it out of the file.
enum class ExportField
{
    GroupName,
    Name,
    Address,
    Account,
    Password,
};

// Why a server (or a whole group) is not in the file.
enum class ExportProblem
{
    Blank,   // a space, tab or line break: the import would split the field there
    Empty,   // the import would shift the following fields
    TooLong, // longer than the import takes
    Sealed,  // still sealed: the key that opens it is not at hand
};

struct LeftOutEntry
{
    QString groupName;
    // Empty for the entry of a group left out as a whole; its servers follow
    // it, each with the group's field and problem.
    tagServerItem server;
    bool wholeGroup = false;
    ExportField field = ExportField::Name;
    ExportProblem problem = ExportProblem::Blank;
};

struct TextExportResult
{
    QByteArray bytes;
    std::int64_t groupsWritten = 0;
    std::int64_t serversWritten = 0;
    QList<LeftOutEntry> leftOut;
};

// Written in place of a password that was left out: a server line without a
// fifth field would lose its account too, and the store takes no server
// without a password, so the import would bring back none of them. It is the
// mark the import recognises and asks the real password for.
inline constexpr const char16_t (&kOmittedPassword)[2] = kOmittedPasswordMark;

// Writes groups and servers in the import format that reads "groups and
// servers" (one group line, then its server lines: name, address, port,
// account, password separated by one space), as UTF-8 with a byte-order mark
// and CR LF line ends, so that the import's encoding detection reads it back
// unchanged on any system. A server whose field the import could not read
// back as it is, and a group whose name could not be a group line (with all
// its servers), are left out and listed.
TextExportResult ExportImportText(const QList<ExportGroupEntry>& groups, PasswordChoice passwords);
