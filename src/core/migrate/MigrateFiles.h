#pragma once

#include "migrate/MigrateResult.h"

#include <QString>
#include <QStringList>

// What the import from other programs reads, by file: .rdp files and
// folders of them, Remmina profiles (.remmina, or a folder of them),
// mRemoteNG's confCons.xml and RDCMan's .rdg. A folder's .rdp files form a
// group named after the folder.
class MigrateFiles
{
public:
    // Whether a dropped or chosen path is one of these (a folder counts).
    static bool IsMigratePath(const QString& path);

    // Reads every path into one result. A single file that cannot be read
    // at all sets the result's error; among several, it is listed as skipped.
    // `filePassword` opens a fully encrypted mRemoteNG file.
    static MigrateResult Read(const QStringList& paths, const QString& filePassword = {});
};
