#pragma once

#include "store/Records.h"

#include <QString>
#include <QStringView>

#include <cstdint>

class ImportSink;

// What a line of the import file means; equal to the import dialog's tab index.
enum ImportMode : std::int32_t
{
    ImportGroups = 0,  // a line without a space is a group name
    ImportServers = 1, // a line with a space is a server of the target group
    ImportMixed = 2,   // group lines, each followed by the server lines of that group
};

// Imports the file at `path` and returns how many groups and servers the
// sink created. `targetGroup` is used only by ImportServers. A missing or
// unreadable file creates nothing; lines that fit no rule are skipped, and
// a mode outside the three imports nothing. A server whose password field
// is kOmittedPasswordMark gets `omittedPassword` instead, and is skipped
// while that is empty: the mark is never stored as a password.
std::int64_t RunImport(ImportMode mode, const QString& path, const tagGroupItem& targetGroup,
                       ImportSink& sink, const QString& omittedPassword = {});

// The same over text already decoded.
std::int64_t RunImportText(ImportMode mode, QStringView text, const tagGroupItem& targetGroup,
                           ImportSink& sink, const QString& omittedPassword = {});

// How many server lines of `text` the mode reads carry kOmittedPasswordMark
// as their password: the servers an import asks a password for.
std::int64_t CountOmittedPasswords(ImportMode mode, QStringView text);
