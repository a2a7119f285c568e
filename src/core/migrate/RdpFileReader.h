#pragma once

#include "migrate/MigrateResult.h"

#include <QString>

// Remote Desktop Connection's .rdp files: "key:type:value" lines, written as
// UTF-16 LE with a byte-order mark by Windows, or as UTF-8 by other tools.
class RdpFileReader
{
public:
    // The group of .rdp files that were not picked as a folder.
    static QString LooseFilesGroup();

    // Reads the decoded text of one file into `result` as a server of
    // `group`, named `name`; a file without a server address is skipped
    // with the reason.
    static void ReadText(const QString& text, const QString& name, const QString& group,
                         MigrateResult& result);
};
