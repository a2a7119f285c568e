#pragma once

#include "migrate/MigrateResult.h"

#include <QByteArray>
#include <QString>

// What a file chosen for the import from other programs holds: the bytes of
// a regular file no larger than `maxSize`, or why there are none. The file
// is opened without blocking and checked through its descriptor, so a pipe
// named *.xml cannot hang the reading and a device is never read.
struct MigrateFileBytes
{
    QByteArray bytes;
    MigrateProblem problem = MigrateProblem::None;
};

MigrateFileBytes ReadMigrateFile(const QString& path, qint64 maxSize);

// Whether the bytes hold nothing but white space (after a byte-order mark).
bool IsBlankFile(const QByteArray& bytes);
