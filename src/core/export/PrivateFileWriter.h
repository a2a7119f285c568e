#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

struct PrivateFileResult
{
    bool ok = false;
    QFileDevice::FileError error = QFileDevice::NoError;
    QString detail; // the system's words, for the log
    // The name is a symbolic link (dangling or not): nothing was written.
    bool symbolicLink = false;
};

// Whether something has the name `path`: a file, a folder or a symbolic
// link, also one that points nowhere.
bool IsPathNameTaken(const QString& path);

// Replaces the file at `path` with `bytes` atomically (a new temporary file
// beside it, renamed over the name at the end), readable and writable by the
// owner only (0600) from before the first byte is written; an existing file
// keeps its content when anything fails. A name that is a symbolic link,
// dangling or not, is refused: another user may have planted it in a shared
// folder to have the export overwrite or create a file of the user's.
PrivateFileResult WritePrivateFile(const QString& path, QByteArrayView bytes);
